#pragma once

// TempFolder's paths as QString, for tests written in Qt's terms.

#include <QString>

#include "TempFolder.h"

namespace fl::test {

inline QString qtPath(const TempFolder& folder) {
    return QString::fromStdString(folder.path().string());
}

// The path of name inside the folder.
inline QString qtFilePath(const TempFolder& folder, const QString& name) {
    return qtPath(folder) + u'/' + name;
}

}  // namespace fl::test
