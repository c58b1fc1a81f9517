#pragma once

// The about window: version, about text, and links to the author's home page, the project page
// and its comment section. Modal over MainWindow, which owns it.
// Thread: GUI thread.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <string>

namespace fl {

class AboutWindow : public QDialog {
    Q_OBJECT

  public:
    // Owned by mainWindow; centres itself over it (outer frames) when first shown.
    explicit AboutWindow(QWidget* mainWindow);

    // The about text, one entry per line.
    static QStringList aboutTextLines();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void addLink(const QString& objectName, const QString& text, const QRect& place,
                 const std::string& address);

    QPointer<QWidget> m_mainWindow;
    bool m_centred = false;
};

}  // namespace fl
