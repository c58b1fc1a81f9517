#pragma once

// The about window: version, about text, and links to the author's home page, the project page
// and its comment section. Modal over MainWindow, which owns it.
// Thread: GUI thread.

#include <QDialog>
#include <QStringList>
#include <string>

namespace fl {

class AboutWindow : public QDialog {
    Q_OBJECT

  public:
    // Centres itself over mainWindow (outer frames).
    explicit AboutWindow(QWidget* mainWindow);

    // The about text, one entry per line.
    static QStringList aboutTextLines();

  private:
    void addLink(const QString& objectName, const QString& text, const QRect& place,
                 const std::string& address);
};

}  // namespace fl
