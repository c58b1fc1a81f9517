#include "app/ProcessEntry.h"

#include <QApplication>

#include "app/CloseOnSignal.h"
#include "app/NewTaskOpener.h"
#include "app/StartUp.h"
#include "app/TestHooks.h"
#include "engine/CurlDownloadEngine.h"
#include "platform/capture/ProviderInstaller.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtTranslations.h"
#include "resources/Resources.h"
#include "tasks/TaskList.h"
#include "ui/about/AboutActions.h"
#include "ui/about/VersionCheck.h"
#include "ui/main/MainWindow.h"

namespace fl {
namespace {

void prepareProvider(const ProviderInstaller& installer) {
    if (installer.isInstalled()) return;
    // The result is not looked at: without the provider, new tasks are refused later.
    const std::filesystem::path module = installer.writeCarriedModuleToTemp();
    if (!module.empty()) installer.install(module);
}

// 图形按钮_新建: new tasks need the capture provider.
void openNewTask(MainWindow& window, const ProviderInstaller& installer) {
    if (!installer.isInstalled()) {
        showMessageBox(&window, QStringLiteral("您的视频嗅探模块已损坏！无法新建任务！"),
                       QStringLiteral("提示"), kMessageBoxInformation);
        return;
    }
    openNewTaskWindow(window, QCoreApplication::applicationDirPath());
}

void wireWindow(MainWindow& window, SingleInstance& instance, const ProviderInstaller& installer) {
    window.setNewTaskHandler([&window, &installer] { openNewTask(window, installer); });
    window.setAboutHandler([&window] { openAboutWindow(&window); });
    window.setVersionCheckHandler([&window] { checkForNewVersion(&window); });
    window.setBannerHandler([] { openAuthorHomePage(); });
    // The registration goes with the window; the close itself is never refused.
    window.setCloseRequestHandler([&installer] { installer.uninstall(); });
    QObject::connect(
        &instance, &SingleInstance::showWindowRequested, &window,
        [&window](quint64 handle, int command) { answerShowRequest(window, handle, command); });
}

}  // namespace

int runFernlatch(int argc, char** argv) {
    QApplication app(argc, argv);
    // Before any window: a widget takes Qt's texts when it is built.
    installQtChineseTranslations(app);
    initResources();
    installTestHooks();

    // Destroyed in reverse order at the end (the exit clean-up): the installer, then every
    // task with its engine object, then the engine.
    CurlDownloadEngine engine;
    TaskList tasks(engine);
    ProviderInstaller installer;

    prepareProvider(installer);

    SingleInstance instance(QString::fromUtf16(kInstanceName));
    MainWindow window(engine, tasks);
    StartUpPaths paths;
    paths.runDir = QCoreApplication::applicationDirPath();
    if (runCreationHandler(window, instance, engine, paths) != StartOutcome::Run) return 0;

    wireWindow(window, instance, installer);
    closeOnTerminationSignals(window);
    window.show();
    testLog(QStringLiteral("ready %1").arg(static_cast<qulonglong>(window.winId())));
    app.exec();

    // The window's destroy handler: running transfers are stopped and the list is saved.
    window.saveTasks();
    testLog(QStringLiteral("saved"));
    return 0;
}

}  // namespace fl
