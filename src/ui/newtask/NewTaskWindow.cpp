/*
 * Builds the modal new-task dialog and wires its checks, sniffing and task creation together. The
 * constructor lays out the visible controls and then the hidden children, which sit beyond the
 * fixed width: the capture component, three timers, the headless browser, the capture table and
 * two unbounded line edits. Each hidden child is connected to a sniffing handler, and the object
 * names are the ones the header uses for them. Creation has two ways in: writing the sniffed
 * address into 地址 creates a task with the sniffed headers, and the hidden 按钮_立即下载 creates one from
 * the typed address with no headers. Both go through createTask, which appends ".mp4", emits
 * taskCreated and closes the window through a queued call.
 */
#include "ui/newtask/NewTaskWindow.h"

#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <limits>

#include "platform/browser/HiddenBrowser.h"
#include "platform/capture/InterceptorComponent.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/PressableLabel.h"
#include "platform/gui/WindowFrame.h"
#include "platform/qtext/GbkText.h"
#include "tasks/TaskStore.h"
#include "text/Text.h"
#include "ui/newtask/CaptureList.h"
#include "ui/newtask/NewTaskTexts.h"
#include "ui/newtask/SaveFolder.h"

namespace fl {
namespace {

// Gives a child its object name and geometry in one step and returns it with its own type, so the
// add helpers and the hidden-control code can chain on it.
template <typename W>
W* place(W* widget, const QString& name, const QRect& rect) {
    widget->setObjectName(name);
    widget->setGeometry(rect);
    return widget;
}

QLabel* addLabel(QWidget* parent, const QString& name, const QString& text, const QRect& rect) {
    return place(new QLabel(text, parent), name, rect);
}

QLineEdit* addEdit(QWidget* parent, const QString& name, const QRect& rect) {
    return place(new QLineEdit(parent), name, rect);
}

QPushButton* addButton(QWidget* parent, const QString& name, const QString& text,
                       const QRect& rect) {
    return place(new QPushButton(text, parent), name, rect);
}

// Starts the folder picker on the desktop when the platform reports one that exists; otherwise it
// starts in the home folder. writableLocation can return an empty string, and that case also falls
// back to home.
QString pickerStartFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists()) return desktop;
    return QDir::homePath();
}

}  // namespace

// The owner is kept for centring in showEvent. The controls must exist before the folder box is
// filled and before sniffing can start, which is why those steps come last.
NewTaskWindow::NewTaskWindow(TaskCreationTarget target, std::string downloadFolder,
                             std::string runDir, QWidget* owner, NewTaskWindowOptions options)
    : QDialog(owner),
      m_target(std::move(target)),
      m_downloadFolder(std::move(downloadFolder)),
      m_runDir(std::move(runDir)),
      m_options(std::move(options)),
      m_owner(owner) {
    setObjectName(QStringLiteral("NewTaskWindow"));
    setWindowTitle(QStringLiteral("新建任务"));
    setModal(true);
    // The window has a fixed size of kWidth × kHeight (383 × 175), and the hidden controls are
    // placed from x = 400 on, so they stay outside it.
    setFixedOuterSize(this, {kWidth, kHeight});
    buildVisibleControls();
    buildHiddenControls();
    m_folderBox->setText(fromGbk(m_downloadFolder));
    // The clock runs from the window's opening, and the rows' capture times are measured against
    // it.
    m_clock.start();
    if (m_options.startSniffingAtOpen) startSniffingParts();
}

// The destructor body runs before QObject deletes the children, so m_interceptor still exists here
// and the interception can be closed while the component is alive.
NewTaskWindow::~NewTaskWindow() { m_interceptor->closeInterception(); }

void NewTaskWindow::buildVisibleControls() {
    addLabel(this, QStringLiteral("标签1"), QStringLiteral("视频网址："), {5, 10, 55, 20});
    m_addressBox = addEdit(this, QStringLiteral("编辑框_下载地址"), {70, 10, 295, 20});
    // The window itself filters the address box's events, so eventFilter can run the domain check
    // when the box loses focus.
    m_addressBox->installEventFilter(this);

    auto* example = place(new PressableLabel(this), QStringLiteral("透明标签2"), {253, 28, 51, 24});
    example->setText(QStringLiteral("网址示例"));
    example->setLinkLook();
    connect(example, &PressableLabel::leftPressed, this,
            [this] { openHelp(m_options.openUrlExample); });
    auto* howTo = place(new PressableLabel(this), QStringLiteral("透明标签3"), {310, 28, 57, 24});
    howTo->setText(QStringLiteral("如何获取?"));
    howTo->setLinkLook();
    connect(howTo, &PressableLabel::leftPressed, this, [this] { openHelp(m_options.openHowTo); });

    addLabel(this, QStringLiteral("标签2"), QStringLiteral("文件名称："), {5, 45, 55, 20});
    m_nameBox = addEdit(this, QStringLiteral("编辑框_文件名称"), {70, 45, 130, 20});
    // The checks run on every change to the name. A passing name then re-checks the address, so
    // the message line always shows the state of both boxes.
    connect(m_nameBox, &QLineEdit::textChanged, this,
            [this] { checkFileName(m_addressBox->text(), m_nameBox->text()); });
    // Shows the extension that createTask appends to the typed name.
    addLabel(this, QStringLiteral("标签4"), QStringLiteral(".mp4"), {203, 46, 30, 20});

    addLabel(this, QStringLiteral("标签3"), QStringLiteral("存储路径："), {5, 80, 55, 20});
    m_folderBox = addEdit(this, QStringLiteral("编辑框_储存路径"), {70, 80, 226, 20});
    QPushButton* change =
        addButton(this, QStringLiteral("按钮_更改目录"), QStringLiteral("更改"), {300, 78, 65, 24});
    // Like the other buttons here, it is not an auto-default button, so Enter in a box does not
    // trigger it.
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, &NewTaskWindow::changeFolder);

    // Starts empty; the checks write their problem here or clear it.
    m_messageLine = addLabel(this, QStringLiteral("标签_错误提示"), {}, {8, 112, 180, 24});
    m_startButton =
        addButton(this, QStringLiteral("按钮1"), QStringLiteral("立即下载"), {193, 114, 90, 24});
    // Enter in a box must not reach a default button: only a click starts.
    m_startButton->setAutoDefault(false);
    connect(m_startButton, &QPushButton::clicked, this, &NewTaskWindow::startSniffing);
    QPushButton* cancel =
        addButton(this, QStringLiteral("按钮_取消"), QStringLiteral("取消"), {295, 114, 70, 24});
    cancel->setAutoDefault(false);
    // Cancel only closes the dialog; no task is created.
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

void NewTaskWindow::buildHiddenControls() {
    // Beyond the right edge, where the fixed-size window never shows them; out of the tab
    // order so the keyboard cannot land on something invisible.
    m_interceptor = new InterceptorComponent(this);
    m_interceptor->setObjectName(QStringLiteral("网截1"));
    // The capture signal carries an int argument that the send handler does not take, so the
    // lambda drops it and passes the rest through.
    connect(m_interceptor, &InterceptorComponent::sendCaptured, this,
            [this](const QString& processName, qintptr socket, const QByteArray& dataText, int,
                   bool overTls) { onSendCaptured(processName, socket, dataText, overTls); });
    connect(m_interceptor, &InterceptorComponent::responseCaptured, this,
            &NewTaskWindow::onResponseCaptured);

    m_scanTimer = new QTimer(this);
    m_scanTimer->setObjectName(QStringLiteral("时钟3"));
    connect(m_scanTimer, &QTimer::timeout, this, &NewTaskWindow::scanCaptures);
    m_lazyTimer = new QTimer(this);
    m_lazyTimer->setObjectName(QStringLiteral("时钟_懒播放"));
    // Both the lazy-player timer and the give-up timer are single-shot. Each one fires once per
    // arming, and its handler decides what happens next.
    m_lazyTimer->setSingleShot(true);
    connect(m_lazyTimer, &QTimer::timeout, this, &NewTaskWindow::nudgeLazyPlayer);
    m_giveUpTimer = new QTimer(this);
    m_giveUpTimer->setObjectName(QStringLiteral("时钟_超时"));
    m_giveUpTimer->setSingleShot(true);
    connect(m_giveUpTimer, &QTimer::timeout, this, &NewTaskWindow::giveUpWithoutVideo);

    m_browser = new HiddenBrowser(this);
    m_browser->setObjectName(QStringLiteral("超文本浏览框1"));
    // An empty option leaves the browser on its own default binary.
    if (!m_options.browserBinary.isEmpty()) m_browser->setBinaryPath(m_options.browserBinary);
    connect(m_browser, &HiddenBrowser::failed, this, &NewTaskWindow::onBrowserFailed);
    connect(m_browser, &HiddenBrowser::loaded, this, &NewTaskWindow::onPageLoaded);
    connect(m_browser, &HiddenBrowser::navigationFailed, this, &NewTaskWindow::onNavigationFailed);

    // The table starts with 0 rows and 3 columns. It cannot take focus, so the keyboard never
    // lands on it.
    m_captureList =
        place(new QTableWidget(0, 3, this), QStringLiteral("超级列表框1"), {400, 0, 200, 60});
    m_captureList->setFocusPolicy(Qt::NoFocus);
    m_captures = std::make_unique<CaptureList>(m_captureList);
    // Only the new current row is taken from the signal. Moving the current cell to another row
    // extracts that row's request.
    connect(m_captureList, &QTableWidget::currentCellChanged, this,
            [this](int row) { extractAddress(row); });

    // The captured request and the address taken from it pass through these two boxes whole: a
    // line edit cuts its text at 32767 characters, and a video address signed with long tokens
    // can be longer than that.
    m_requestBox = addEdit(this, QStringLiteral("编辑框1"), {400, 70, 40, 20});
    m_requestBox->setFocusPolicy(Qt::NoFocus);
    m_requestBox->setMaxLength(std::numeric_limits<int>::max());
    m_directAddress = addEdit(this, QStringLiteral("地址"), {400, 100, 40, 20});
    m_directAddress->setFocusPolicy(Qt::NoFocus);
    m_directAddress->setMaxLength(std::numeric_limits<int>::max());
    // Every change to this hidden box creates a task. Writing the extracted address into it is
    // therefore the step that finishes a sniff.
    connect(m_directAddress, &QLineEdit::textChanged, this,
            &NewTaskWindow::createFromSniffedAddress);

    QPushButton* direct = addButton(this, QStringLiteral("按钮_立即下载"),
                                    QStringLiteral("立即下载"), {446, 70, 90, 24});
    direct->setFocusPolicy(Qt::NoFocus);
    direct->setAutoDefault(false);
    // This button creates the task from the typed address without sniffing or sniffed headers, and
    // it skips the save-folder step that createFromSniffedAddress runs.
    connect(direct, &QPushButton::clicked, this, &NewTaskWindow::createDirectly);
}

void NewTaskWindow::showEvent(QShowEvent* event) {
    // Centred as the window first shows, when it exists; a window manager frames it later, and
    // centreOver puts that frame in place.
    if (!m_centred && m_owner) centreOver(this, m_owner);
    // The flag is set even without an owner, so a hidden and reshown window is never re-centred.
    m_centred = true;
    QDialog::showEvent(event);
}

bool NewTaskWindow::eventFilter(QObject* watched, QEvent* event) {
    // When the address box loses focus, the domain check's result is written to the message line.
    // An empty result clears any earlier message. The event is passed on unchanged.
    if (watched == m_addressBox && event->type() == QEvent::FocusOut)
        setMessage(videoDomainProblem(toGbk(m_addressBox->text())));
    return QDialog::eventFilter(watched, event);
}

void NewTaskWindow::setMessage(const QString& text) { m_messageLine->setText(text); }

QString NewTaskWindow::messageLine() const { return m_messageLine->text(); }

// The address is converted to GBK before the check because the rules in NewTaskTexts work on the
// core's encoding.
bool NewTaskWindow::checkUrl(const QString& address) {
    const QString problem = urlProblem(toGbk(address));
    setMessage(problem);
    return problem.isEmpty();
}

// A failing name leaves its own message and stops there. A passing name falls through to the
// address check, whose message (or the empty text) replaces it. The address parameter is ignored.
bool NewTaskWindow::checkFileName([[maybe_unused]] const QString& address, const QString& name) {
    const QString problem = fileNameProblem(toGbk(name));
    if (!problem.isEmpty()) {
        setMessage(problem);
        return false;
    }
    // The address box is read again: it is the text as it stands now that counts.
    return checkUrl(m_addressBox->text());
}

// An empty path means the picker was cancelled, and the current folder stays as it is.
void NewTaskWindow::changeFolder() {
    QString path = pickFolder(this, NewTaskMessages::pickFolderTitle(), pickerStartFolder());
    if (path.isEmpty()) return;
    // Paths are kept in GBK; one that does not come back unchanged would send the downloads
    // to a folder of another name.
    if (fromGbk(toGbk(path)) != path) {
        showMessageBox(this, NewTaskMessages::folderNotUsable(), NewTaskMessages::noticeTitle(),
                       kMessageBoxInformation);
        return;
    }
    // New tasks need a folder that ends in "/", so the separator is added before the folder is
    // shown and saved.
    if (!path.endsWith(u'/')) path += u'/';
    m_folderBox->setText(path);
    // The chosen folder is also persisted through writeDownloadFolder under runDir, so it is the
    // one offered the next time.
    writeDownloadFolder(m_runDir, toGbk(m_folderBox->text()));
}

void NewTaskWindow::openHelp(const std::function<void(QWidget*)>& opener) {
    if (opener) opener(this);
}

void NewTaskWindow::createFromSniffedAddress() {
    // When the folder can be neither made nor found as a taken name, no task is created and the
    // window stays open, with no message.
    if (!saveFolderReady(toGbk(m_folderBox->text()))) return;
    createTask(m_directAddress->text(), m_sniffedHeaders);
}

// Empty headers leave each request header at the engine's default.
void NewTaskWindow::createDirectly() { createTask(m_addressBox->text(), {}); }

void NewTaskWindow::createTask(const QString& address, const VideoRequestHeaders& headers) {
    // The separator is added in the box itself, so the folder passed to addDownloadTask and what
    // the user sees agree. For example, "D:/video" becomes "D:/video/".
    if (!m_folderBox->text().endsWith(u'/')) m_folderBox->setText(m_folderBox->text() + u'/');
    // For example, the name "clip" becomes "clip.mp4"; the same name is used for a video file and
    // for a stream's manifest.
    const std::string fileName = toGbk(m_nameBox->text()) + ".mp4";
    addDownloadTask(m_target, toGbk(address), toGbk(m_folderBox->text()), fileName, headers);
    // This is emitted only after addDownloadTask returns, so listeners find the task's row already
    // added.
    emit taskCreated();
    closeLater();
}

// The close is queued to the event loop. The handler that created the task, often inside 地址's
// textChanged emission, therefore finishes before the dialog closes.
void NewTaskWindow::closeLater() {
    QMetaObject::invokeMethod(this, &QDialog::close, Qt::QueuedConnection);
}

}  // namespace fl
