/*
 * Builds the fixed-layout main window and ties it to the download engine through an
 * EngineEventRelay created in the constructor, whose applier calls applyEngineEvent on the GUI
 * thread. Toolbar and bottom-bar buttons forward either to the selected-task actions or to
 * callback members that do nothing while unset. A timer refreshes progress every kRefreshPeriodMs.
 * Persistence runs through a TaskListKeeper: loadTasks or keepTasks creates it and tasksChanged
 * asks it to write. saveTasks stops it, writes the final list while letting ending transfers
 * deliver their events, and then closes the relay.
 */
#include "ui/main/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <vector>

#include "platform/gui/PictureButton.h"
#include "platform/gui/WindowFrame.h"
#include "platform/system/CompletionSound.h"
#include "ui/main/TaskTableView.h"

namespace fl {
namespace {

// One toolbar button: object name, picture stem, x position, and whether a disabled-look picture
// exists.
struct ToolbarDesign {
    const char16_t* name;
    const char* picture;  // file stem under :/toolbar/
    int x;
    bool hasDisabledPicture;
};

constexpr ToolbarDesign kToolbar[] = {
    {u"图形按钮_新建", "new", 1, false},     {u"图形按钮_开始", "start", 42, true},
    {u"图形按钮_暂停", "pause", 83, true},   {u"图形按钮_删除", "delete", 124, true},
    {u"图形按钮_目录", "folder", 165, true},
};

// For example, toolbarPicture("start", "hover") loads ":/toolbar/start-hover.png".
QPixmap toolbarPicture(const char* stem, const char* look) {
    return QPixmap(
        QStringLiteral(":/toolbar/%1-%2.png").arg(QLatin1String(stem), QLatin1String(look)));
}

QFont listFont() {
    QFont font;
    // The designed face first; the CJK face the setup installs when it is missing.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    // A pixel size rather than a point size, so the text has the same pixel height at any screen
    // DPI.
    font.setPixelSize(12);
    return font;
}

}  // namespace

MainWindow::MainWindow(DownloadEngine& engine, TaskList& tasks, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_tasks(tasks) {
    // The applier captures this raw; the destructor closes the relay, so that no event reaches
    // applyEngineEvent after the window is gone.
    m_relay = EngineEventRelay::create(
        engine, [this](const EngineEventRecord& record, EngineTaskPtr& release) {
            applyEngineEvent(record, release);
        });
    auto* sound =
        new CompletionSound(QUrl(QString::fromUtf16(CompletionSound::kDefaultSource)), this);
    // The sound is a child of the window, so the captured pointer lives exactly as long as the
    // window does.
    m_playSound = [sound] { sound->play(); };
    buildControls();
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("时钟1"));
    connect(m_timer, &QTimer::timeout, this, &MainWindow::refreshProgress);
    m_timer->start(kRefreshPeriodMs);
}

MainWindow::~MainWindow() {
    // Engine threads may still call in until the task list is released after the window.
    m_relay->close();
    // Without a clean close's save (a test, a failed start) the last snapshot still lands.
    m_keeper.reset();
}

EngineEventCallback MainWindow::engineEventCallback() const {
    // Each returned callback holds its own shared_ptr, so the relay outlives the window for as
    // long as the engine keeps the callback; after close() those calls just return 0.
    std::shared_ptr<EngineEventRelay> relay = m_relay;
    return [relay](int32_t event, int32_t connection, int32_t value3, int32_t value4,
                   int32_t identity) {
        return relay->onEngineEvent({event, connection, value3, value4, identity});
    };
}

void MainWindow::buildControls() {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Fernlatch v2.0  (Quillmoor)"));
    setWindowIcon(QIcon(QStringLiteral(":/icon/fernlatch.png")));
    // The designed size is the outer one: a window manager's frame comes out of the own area.
    setFixedOuterSize(this, {kWidth, kHeight});
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xEE, 0xF1, 0xF5));
    setPalette(pal);

    buildToolbar();

    m_list = new TaskTableView(this);
    m_list->setObjectName(QStringLiteral("超级列表框1"));
    m_list->setGeometry(0, 50, 456, 150);
    m_list->setFont(listFont());
    connect(m_list, &TaskTableView::listClicked, this, &MainWindow::refreshButtons);
    connect(m_list, &TaskTableView::listRightClicked, this, &MainWindow::refreshButtons);
    connect(m_list, &TaskTableView::listDoubleClicked, this, &MainWindow::doubleClickList);
    connect(m_list, &TaskTableView::deleteKeyPressed, this, &MainWindow::deleteSelectedTask);

    buildBottomBar();
}

void MainWindow::buildToolbar() {
    auto* strip = new QLabel(this);
    strip->setObjectName(QStringLiteral("标签1"));
    strip->setGeometry(0, 0, 456, 50);
    strip->setStyleSheet(QStringLiteral(
        "QLabel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, "
        "stop:1 #e3eaf2); border-bottom: 1px solid #c5cfdb; }"));

    // Filled by position: the i-th kToolbar entry becomes the i-th member here, so reordering one
    // list without the other mixes up the buttons.
    PictureButton** targets[] = {&m_newButton, &m_startButton, &m_pauseButton, &m_deleteButton,
                                 &m_folderButton};
    int i = 0;
    for (const ToolbarDesign& design : kToolbar) {
        auto* b = new PictureButton(this);
        b->setObjectName(QString::fromUtf16(design.name));
        b->setGeometry(design.x, 1, 41, 48);
        b->setCursor(Qt::PointingHandCursor);
        b->setPictures(
            toolbarPicture(design.picture, "normal"), toolbarPicture(design.picture, "hover"),
            design.hasDisabledPicture ? toolbarPicture(design.picture, "disabled") : QPixmap());
        *targets[i++] = b;
    }
    // The callback members may be empty, in which case a click does nothing.
    connect(m_newButton, &QAbstractButton::clicked, this, [this] {
        if (m_onNewTask) m_onNewTask();
    });
    connect(m_startButton, &QAbstractButton::clicked, this, &MainWindow::startSelectedTask);
    connect(m_pauseButton, &QAbstractButton::clicked, this, &MainWindow::pauseSelectedTask);
    connect(m_deleteButton, &QAbstractButton::clicked, this, &MainWindow::deleteSelectedTask);
    connect(m_folderButton, &QAbstractButton::clicked, this, &MainWindow::openSelectedFolder);

    m_banner = new PictureButton(this);
    m_banner->setObjectName(QStringLiteral("图形按钮1"));
    m_banner->setGeometry(225, 7, 213, 40);
    m_banner->setCursor(Qt::PointingHandCursor);
    const QPixmap banner(QStringLiteral(":/banner/main.png"));
    // The banner looks the same whether hovered or not.
    m_banner->setPictures(banner, banner);
    connect(m_banner, &QAbstractButton::clicked, this, [this] {
        if (m_onBanner) m_onBanner();
    });
}

void MainWindow::buildBottomBar() {
    auto* strip = new QLabel(this);
    strip->setObjectName(QStringLiteral("标签2"));
    strip->setGeometry(-8, 200, 464, 56);
    strip->setStyleSheet(
        QStringLiteral("QLabel { background: #eef1f5; border-top: 1px solid #d3dae3; }"));

    m_soundCheck = new QCheckBox(QStringLiteral("下载完毕后播放提示音"), this);
    m_soundCheck->setObjectName(QStringLiteral("选择框1"));
    m_soundCheck->setGeometry(9, 206, 143, 23);
    m_soundCheck->setChecked(true);

    m_aboutButton = new QPushButton(QStringLiteral("关于/报错"), this);
    m_aboutButton->setObjectName(QStringLiteral("超级按钮1"));
    m_aboutButton->setGeometry(277, 208, 79, 22);
    m_aboutButton->setCursor(Qt::PointingHandCursor);
    connect(m_aboutButton, &QPushButton::clicked, this, [this] {
        if (m_onAbout) m_onAbout();
    });

    m_versionButton = new QPushButton(QStringLiteral("检查新版本"), this);
    m_versionButton->setObjectName(QStringLiteral("超级按钮2"));
    m_versionButton->setGeometry(360, 208, 86, 22);
    m_versionButton->setCursor(Qt::PointingHandCursor);
    connect(m_versionButton, &QPushButton::clicked, this, [this] {
        if (m_onVersionCheck) m_onVersionCheck();
    });
}

PictureButton& MainWindow::button(const QString& name) const {
    // Searches direct children only, by object name, so the names to pass are those in kToolbar's
    // design entries.
    auto* b = findChild<PictureButton*>(name, Qt::FindDirectChildrenOnly);
    Q_ASSERT(b);
    return *b;
}

void MainWindow::loadTasks(const StorePaths& paths) {
    LoadReport report;
    loadTaskList(m_tasks, *m_list, engineEventCallback(), paths, &report);
    // The resume files the load took over are handed to the keeper, along with whether the list
    // file could be read.
    m_keeper = std::make_unique<TaskListKeeper>(paths, std::move(report.takenResumeFiles),
                                                !report.listUnreadable);
    // The list as loaded (a task found downloading is Paused now) replaces the file at once.
    tasksChanged();
}

void MainWindow::keepTasks(const StorePaths& paths) {
    // Unlike loadTasks, this reads nothing, and it writes nothing until the next tasksChanged.
    m_keeper = std::make_unique<TaskListKeeper>(paths, std::set<int32_t>{});
}

void MainWindow::tasksChanged() {
    m_ticksSinceKept = 0;
    // Held back during saveTasks, so events applied inside settle cannot make the stopped keeper
    // write over the close's save.
    if (m_keeper && !m_saving) m_keeper->keep(m_tasks);
}

void MainWindow::saveTasks(const StorePaths& paths) {
    // How long a transfer that the save found ending may take to deliver its end.
    static constexpr std::chrono::milliseconds kEndWait{2000};
    // The close's save replaces whatever the keeper wrote; the keeper's last write lands first.
    if (m_keeper) m_keeper->stop();
    m_saving = true;
    // Cleared for each save, so entries left from an earlier save cannot make a task look ended.
    m_failedWhileSaving.clear();
    m_endedWhileSaving.clear();
    // Each transfer's identity before the save stops it: its file's number is asked by it.
    std::vector<int32_t> identities(static_cast<size_t>(m_tasks.length()) + 1, -1);
    for (int i = 1; i <= m_tasks.length(); ++i) {
        if (m_tasks.at(i).engineTask)
            identities[static_cast<size_t>(i)] = m_engine.getObjectInfo(*m_tasks.at(i).engineTask);
    }
    saveTaskList(m_tasks, paths, [this, &identities](int index) {
        // Uses the identity taken before the stop, which is the one the relay counted FileExists
        // under.
        adoptWrittenFile(index, identities[static_cast<size_t>(index)]);
        // A stop refused because the transfer is ending leaves it Downloading while the engine
        // still answers its identity: its end is on the way and decides what is saved.
        DownloadTask& task = m_tasks.at(index);
        // Read again after the stop; -1 when the task has no engine object.
        const int32_t identity = task.engineTask ? m_engine.getObjectInfo(*task.engineTask) : -1;
        // True while the transfer still looks as if it is ending: it has an identity, is
        // Downloading, its identity is not in m_endedWhileSaving, and the engine still reports the
        // same identity for its object.
        auto ending = [this, &task, identity] {
            return identity != -1 && task.state == kStateDownloading &&
                   !m_endedWhileSaving.contains(identity) &&
                   m_engine.getObjectInfo(*task.engineTask) == identity;
        };
        // Applies the queued events and keeps waiting, for at most kEndWait, only while ending
        // holds; for a task that is not ending it drains once.
        m_relay->settle(ending, kEndWait);
    });
    // Closed after the save, so engine events from here on are answered 0 and no longer touch the
    // saved list.
    m_relay->close();
    m_saving = false;
    if (m_keeper) {
        // Runs after the close, so the list it checks can no longer change under it.
        m_keeper->removeUnneededResumeFiles(m_tasks);
        m_keeper.reset();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window always accepts the close; what else happens then is left to m_onCloseRequest.
    if (m_onCloseRequest) m_onCloseRequest();
    event->accept();
}

}  // namespace fl
