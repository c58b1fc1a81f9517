#pragma once

// The main window: the task list, the toolbar, the banner, the completion-sound switch, the
// about and version buttons, and the one-second progress timer 时钟1.
//
// Threads: everything here runs on the GUI thread. The engine calls the window's
// EngineEventRelay::onEngineEvent on its own threads; it hands the events that change tasks,
// rows or buttons to the GUI thread and answers the others at once.
//
// The window neither owns TaskList nor the engine: start-up creates both before the window and
// releases them after it (the exit clean-up).

#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "tasks/DownloadEngine.h"
#include "tasks/TaskList.h"
#include "tasks/TaskListKeeper.h"
#include "tasks/TaskStore.h"
#include "ui/main/EngineEventRelay.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace fl {

class PictureButton;
class TaskTableView;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 459;
    static constexpr int kHeight = 264;
    static constexpr int kRefreshPeriodMs = 1000;

    MainWindow(DownloadEngine& engine, TaskList& tasks, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the other windows and start-up work with.
    TaskList& taskList() { return m_tasks; }
    DownloadEngine& engine() { return m_engine; }
    TaskTableView& listView() { return *m_list; }
    // The relay's onEngineEvent, for EngineParams::eventCallback. Safe to call on any
    // thread, also after the window is gone (it then answers 0 and does nothing).
    EngineEventCallback engineEventCallback() const;
    const std::string& downloadFolder() const { return m_downloadFolder; }
    void setDownloadFolder(const std::string& gbkFolder) { m_downloadFolder = gbkFolder; }

    // Handlers of the buttons whose windows live elsewhere; each replaces the previous one.
    void setNewTaskHandler(std::function<void()> handler) { m_onNewTask = std::move(handler); }
    void setAboutHandler(std::function<void()> handler) { m_onAbout = std::move(handler); }
    void setVersionCheckHandler(std::function<void()> handler) {
        m_onVersionCheck = std::move(handler);
    }
    void setBannerHandler(std::function<void()> handler) { m_onBanner = std::move(handler); }
    // The close request (before the window goes); it cannot refuse the close.
    void setCloseRequestHandler(std::function<void()> handler) {
        m_onCloseRequest = std::move(handler);
    }
    // Plays the completion sound once; the default plays the program's WAV.
    void setCompletionSoundPlayer(std::function<void()> player) { m_playSound = std::move(player); }

    // Task list persistence with this window's rows and event handler. From the load on, the
    // list on disk is kept up to date during the run (TaskListKeeper), until saveTasks.
    void loadTasks(const StorePaths& paths = {});
    // Without a list to load (none on disk): the list on disk is kept from now on all the same.
    void keepTasks(const StorePaths& paths = {});
    // A task was created, changed state, finished, failed or was deleted: the list on disk
    // follows at once (on the keeper's thread). Nothing before loadTasks or keepTasks, or after
    // saveTasks.
    void tasksChanged();
    // Saves the list, applying between two tasks the engine events that arrive meanwhile (a
    // transfer that ends while others are stopped is saved Finished, its file renamed), and
    // then stops taking engine events. A transfer that fails meanwhile is saved as it stands.
    void saveTasks(const StorePaths& paths = {});

    // Selection and buttons.
    int currentTaskIndex() const { return m_currentTaskIndex; }
    void refreshButtons();

    // Commands.
    void startSelectedTask();
    void pauseSelectedTask();
    void deleteSelectedTask();
    void openSelectedFolder();
    void doubleClickList();

    // Engine events, as EngineEventRelay hands them over. GUI thread.
    int findTaskByEngineObject(int32_t identity);

    // The work of one tick of 时钟1.
    void refreshProgress();

    QTimer& progressTimer() { return *m_timer; }
    PictureButton& button(const QString& name) const;
    QCheckBox& soundCheckBox() const { return *m_soundCheck; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void buildToolbar();
    void buildBottomBar();
    void applyEngineEvent(const EngineEventRecord& record, EngineTaskPtr& release);
    void applySizeKnown(int d, int32_t size, int32_t identity);
    void applyTaskEnded(int d, int32_t count);
    void applyConnectionFailed(int d);
    // The engine writes task d's download (identity) under a numbered name when its own was
    // taken (FileExists): the task takes that name, so that its row, the rename at the end, the
    // task-list file and the control record a restart looks for all name the file really
    // written. True when the name changed.
    bool adoptWrittenFile(int d, int32_t identity);
    // Sets task d's state and its row's picture.
    void setTaskState(int d, int32_t state);
    int selectionToTaskIndex();

    DownloadEngine& m_engine;
    TaskList& m_tasks;
    std::shared_ptr<EngineEventRelay> m_relay;
    std::unique_ptr<TaskListKeeper> m_keeper;
    // Progress ticks since the list on disk was last brought up to date.
    int m_ticksSinceKept = 0;
    // During saveTasks: the identities whose transfer failed or ended meanwhile.
    bool m_saving = false;
    std::set<int32_t> m_failedWhileSaving;
    std::set<int32_t> m_endedWhileSaving;
    std::string m_downloadFolder;
    int m_currentTaskIndex = 0;

    TaskTableView* m_list = nullptr;
    PictureButton* m_newButton = nullptr;
    PictureButton* m_startButton = nullptr;
    PictureButton* m_pauseButton = nullptr;
    PictureButton* m_deleteButton = nullptr;
    PictureButton* m_folderButton = nullptr;
    PictureButton* m_banner = nullptr;
    QCheckBox* m_soundCheck = nullptr;
    QPushButton* m_aboutButton = nullptr;
    QPushButton* m_versionButton = nullptr;
    QTimer* m_timer = nullptr;

    std::function<void()> m_onNewTask;
    std::function<void()> m_onAbout;
    std::function<void()> m_onVersionCheck;
    std::function<void()> m_onBanner;
    std::function<void()> m_onCloseRequest;
    std::function<void()> m_playSound;
};

}  // namespace fl
