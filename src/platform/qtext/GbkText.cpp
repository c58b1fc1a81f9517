#include "platform/qtext/GbkText.h"

#include "text/GbkCodec.h"

namespace fl {

// Converts between GBK bytes and QString by way of UTF-8, using the core codec.
QString fromGbk(std::string_view gbk) { return QString::fromUtf8(gbkToUtf8(gbk)); }

std::string toGbk(const QString& text) { return utf8ToGbk(text.toUtf8().toStdString()); }

}  // namespace fl
