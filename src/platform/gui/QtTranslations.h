#pragma once

// Qt's own texts (standard buttons, the folder picker, context menus of edit boxes) in
// Simplified Chinese, whatever the system's locale: the program's own texts are Chinese already,
// so an English "OK" or "Look in:" beside them would be the odd one out.
// Thread: GUI thread, after the application object exists and before any window is built.

class QCoreApplication;

namespace fl {

// Installs the Simplified Chinese catalogue of Qt's base module from Qt's translations folder.
// False when the catalogue is not there (the package is missing): Qt's texts then stay English
// and nothing else changes.
bool installQtChineseTranslations(QCoreApplication& app);

}  // namespace fl
