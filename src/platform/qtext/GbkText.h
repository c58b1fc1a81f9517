#pragma once

// The one bridge between the core's GBK texts and Qt's QString, for windows and for paths
// handed to Qt. A byte that is no GBK becomes U+FFFD; a character GBK cannot hold becomes
// one "?" (text/GbkCodec.h), so toGbk(fromGbk(x)) == x only for texts GBK can hold.
// Thread: any (the codec keeps its descriptors per thread).

#include <QString>
#include <string>
#include <string_view>

namespace fl {

QString fromGbk(std::string_view gbk);
std::string toGbk(const QString& text);

}  // namespace fl
