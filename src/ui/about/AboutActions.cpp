/*
 * Each help action either runs a modal window on the stack and returns once exec() ends, or hands
 * the author's home-page address to shellOpen as a QString.
 */
#include "ui/about/AboutActions.h"

#include "platform/system/ShellOpen.h"
#include "ui/about/AboutWindow.h"
#include "ui/about/HowToWindow.h"
#include "ui/about/ProjectSite.h"
#include "ui/about/UrlExampleWindow.h"

namespace fl {

void openAboutWindow(QWidget* mainWindow) {
    AboutWindow window(mainWindow);
    window.exec();
}

void openAuthorHomePage() { shellOpen(QString::fromStdString(authorHomePageAddress())); }

void openUrlExampleWindow(QWidget* owner) {
    UrlExampleWindow window(owner);
    window.exec();
}

void openHowToWindow(QWidget* owner) {
    HowToWindow window(owner);
    window.exec();
}

}  // namespace fl
