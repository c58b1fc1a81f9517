#pragma once

// The new-task window: page address, file name and save folder, their checks, the sniffing
// of the direct video address through the hidden browser and the capture layer, and the
// creation of the task. Modal over the main window; a fresh window for every new task.
//
// Hidden machinery (children that the user never sees): 网截1 (the capture component), 时钟3
// (the 500 ms scan), 超文本浏览框1 (the headless browser), 超级列表框1 (one row per captured
// send of this process, the text in column 2), 编辑框1 (the chosen request text), 地址 (the
// direct address; setting it creates the task), 按钮_立即下载 (creation without sniffing),
// 时钟_懒播放 (plays or presses a player that waits for the user) and 时钟_超时 (gives up).
//
// The capture list (CaptureList) keeps each request with its scheme, socket, capture time and
// answer; every tick of 时钟3 runs the choice of the video request over it. The sniffing ends
// with a task (for a video file or for a stream's manifest alike: the file is always the
// typed name + ".mp4"), or back in editing with a message box: when the page cannot be
// opened, when only segments of a stream show and no manifest, or when no video request
// comes after the page's load.
// Players that wait for the user are started after the load (play, then a press).
//
// Threads: everything runs on the GUI thread. The capture component hands each send of the
// proxy threads over as a queued signal, so the send handler, the scan and the extraction
// never overlap and the capture list needs no lock.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "net/VideoRequestChoice.h"
#include "ui/newtask/TaskCreation.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace fl {

class CaptureList;
class HiddenBrowser;
class InterceptorComponent;
class PressableLabel;

struct NewTaskWindowOptions {
    // Start the capture proxy and the browser as the window opens, so that a click only has
    // to load the page; otherwise they start at the first click.
    bool startSniffingAtOpen = true;
    // Empty: the system Chromium.
    QString browserBinary;
    // What the help links open, modal over the new-task window (the program passes its
    // example and how-to windows); empty: nothing.
    std::function<void(QWidget* owner)> openUrlExample;
    std::function<void(QWidget* owner)> openHowTo;
    // Sniffing timings in milliseconds; tests shorten them.
    int answerWaitMs = 3000;        // how long a candidate's answer is waited for
    int playbackDelayMs = 1500;     // after the load, no candidate yet: play the page's media
    int pressDelayMs = 3000;        // after that, still none: press the largest player
    int noVideoTimeoutMs = 30000;   // after the load, no video request: give up
    int pageLoadTimeoutMs = 60000;  // after the click, when the page never finishes loading
};

class NewTaskWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 383;
    static constexpr int kHeight = 175;

    // downloadFolder and runDir are GBK; the settings file lies under runDir.
    NewTaskWindow(TaskCreationTarget target, std::string downloadFolder, std::string runDir,
                  QWidget* owner, NewTaskWindowOptions options = {});
    // Closes the interception; the browser and the proxy end with their objects.
    ~NewTaskWindow() override;

    // The checks; each writes the message line and tells whether it passed.
    bool checkUrl(const QString& address);
    bool checkFileName(const QString& address, const QString& name);
    QString messageLine() const;

    InterceptorComponent& interceptor() { return *m_interceptor; }
    HiddenBrowser& browser() { return *m_browser; }

  signals:
    // A task was appended by this window (after its row and the engine's start).
    void taskCreated();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildVisibleControls();
    void buildHiddenControls();
    void setMessage(const QString& text);
    void changeFolder();
    void openHelp(const std::function<void(QWidget*)>& opener);

    // Sniffing.
    bool startSniffingParts();
    void startSniffing();
    void stopSniffing();
    void onSendCaptured(const QString& processName, qintptr socket, const QByteArray& dataText,
                        bool overTls);
    void onResponseCaptured(qintptr socket, const QByteArray& head);
    VideoRequestChoice currentChoice() const;
    void scanCaptures();
    void extractAddress(int row);
    void onPageLoaded(const QString& url);
    void onNavigationFailed(const QString& url, const QString& error);
    void onBrowserFailed(const QString& reason);
    void nudgeLazyPlayer();
    void giveUpWithoutVideo();
    void backToEditing(const QString& why);

    // Creation.
    void createFromSniffedAddress();
    void createDirectly();
    void createTask(const QString& address, const VideoRequestHeaders& headers);
    void closeLater();

    TaskCreationTarget m_target;
    std::string m_downloadFolder;
    std::string m_runDir;
    NewTaskWindowOptions m_options;
    QWidget* m_owner = nullptr;
    bool m_centred = false;
    bool m_sniffing = false;
    // The page being sniffed; the browser's events about other addresses are stale.
    QString m_pageAddress;
    bool m_pageLoaded = false;
    int m_lazyStep = 0;     // 0: nothing done, 1: playback started, 2: player pressed
    QElapsedTimer m_clock;  // capture times of the rows
    VideoRequestHeaders m_sniffedHeaders;  // of the row extracted last

    QLineEdit* m_addressBox = nullptr;     // 编辑框_下载地址
    QLineEdit* m_nameBox = nullptr;        // 编辑框_文件名称
    QLineEdit* m_folderBox = nullptr;      // 编辑框_储存路径
    QLabel* m_messageLine = nullptr;       // 标签_错误提示
    QPushButton* m_startButton = nullptr;  // 按钮1

    InterceptorComponent* m_interceptor = nullptr;  // 网截1
    QTimer* m_scanTimer = nullptr;                  // 时钟3
    HiddenBrowser* m_browser = nullptr;             // 超文本浏览框1
    QTableWidget* m_captureList = nullptr;          // 超级列表框1
    std::unique_ptr<CaptureList> m_captures;        // its rows and their data
    QTimer* m_lazyTimer = nullptr;                  // the lazy player's play and press
    QTimer* m_giveUpTimer = nullptr;                // no video after the load
    QLineEdit* m_requestBox = nullptr;              // 编辑框1
    QLineEdit* m_directAddress = nullptr;           // 地址
};

}  // namespace fl
