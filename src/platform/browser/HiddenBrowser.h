#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/browser/BrowserFolders.h"
#include "platform/browser/BrowserProcess.h"

namespace fl {

class DevToolsChannel;

// The invisible browser that loads a video page so that its player sends its requests: a
// headless system Chromium with a fresh profile, driven over the DevTools pipe. Start it
// early (it takes about a second to be ready); addresses given before it is ready are
// loaded as soon as it is. Lives on the GUI thread and emits every signal from its event
// loop. Ends the browser when destroyed.
class HiddenBrowser : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kDefaultBinary = "/usr/lib/chromium/chromium";
    static constexpr int kDefaultAnswerTimeoutMs = 20000;

    explicit HiddenBrowser(QObject* parent = nullptr);
    ~HiddenBrowser() override;

    void setBinaryPath(const QString& path) { m_binary = path; }
    // How long the browser may take from its launch to answering for its page.
    void setAnswerTimeout(int milliseconds) { m_answerTimeoutMs = milliseconds; }

    // Launches the browser; with a non-zero port every request, loopback included, goes
    // through the HTTP proxy at 127.0.0.1:proxyPort. A running browser is stopped first.
    // False when it cannot even be launched; failed() follows from the event loop.
    // A non-empty trustedKeyHash (base64 SHA-256 of a SubjectPublicKeyInfo) is a key whose
    // certificates the browser accepts although nobody vouches for them: the capture proxy's.
    // One that is not base64 of 32 bytes is refused like a browser that cannot be launched.
    bool start(quint16 proxyPort = 0, const QString& trustedKeyHash = {});
    // Loading starts and continues in the background; a later address replaces it, and a
    // replaced address reports nothing more.
    void setAddress(const QString& url);
    void navigate(const QString& url);
    // For players that wait for the user: every video and audio element of the page is
    // muted, set to load all its data and asked to play. Nothing happens before the browser
    // is ready and an address has been given.
    void startPlayback();
    // Presses the page's largest player element once, with a real click at the centre of its
    // visible part after scrolling it into view (which element counts as a player:
    // PageScripts.h). Nothing happens before the browser is ready and an address has been
    // given, nor when the page shows no player.
    void pressLargestPlayer();
    // Ends the browser and its helpers, reaps it and removes its profile. No signal.
    void stop();

    bool isRunning() const { return m_process.isRunning(); }
    bool isReady() const { return m_ready; }
    // The browser's process id (-1 when not running); its helpers are its descendants.
    qint64 pid() const { return m_process.isRunning() ? m_process.pid() : -1; }
    // From the launch to the moment it was ready; -1 until then.
    qint64 startupMilliseconds() const { return m_startupMs; }

  signals:
    void ready();
    // The page of the last address has fired its load event and its document came with a
    // status below 400.
    void loaded(const QString& url);
    // The address could not be loaded: the browser's error ("net::ERR_CONNECTION_REFUSED",
    // "net::ERR_CERT_AUTHORITY_INVALID"), or "HTTP <status>" when the document itself came
    // with a status of 400 or more. At most once per address, and never with loaded().
    void navigationFailed(const QString& url, const QString& error);
    // The browser is missing, died or stopped answering; it has been stopped. The reason is
    // a sentence for the user.
    void failed(const QString& reason);

  private:
    enum class Purpose {
        FindPage,
        CreatePage,
        Attach,
        EnablePage,
        Navigate,
        CheckStatus,
        FindPlayer,
        Other,
    };
    // A command waiting for its answer, with the navigation that was current when it was sent.
    struct Pending {
        Purpose purpose;
        int navigation;
    };
    // What is known about the navigation to the last address.
    struct Navigation {
        int serial = 0;
        QString url;
        bool failureReported = false;
        // The browser's error for a document with a failing status: the status check of the
        // error page that follows names the status instead.
        QString statusFailure;
        bool errorPageLoaded = false;
    };

    int sendCommand(const QString& method, const QJsonObject& params, Purpose purpose, bool toPage);
    void evaluate(const QString& expression, Purpose purpose, bool userGesture = false);
    void onMessage(const QJsonObject& message);
    void onReply(Purpose purpose, const QJsonObject& message);
    void onPageReply(Purpose purpose, const QJsonObject& message);
    void onChannelClosed();
    void attachTo(const QString& targetId);
    void becomeReady();
    void sendNavigate(const QString& url);
    void onNavigateReply(const QJsonObject& message);
    void onDocumentStatus(const QJsonObject& value);
    void reportNavigationFailure(const QString& error);
    void clickAt(double x, double y);
    void fail(const QString& reason);
    void failLater(const QString& reason);
    void logBrowserOutput() const;

    QString m_binary = QString::fromLatin1(kDefaultBinary);
    int m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
    BrowserProcess m_process;
    DevToolsChannel* m_channel = nullptr;
    BrowserFolders m_folders;
    QTimer m_watchdog;
    QElapsedTimer m_startClock;
    qint64 m_startupMs = -1;
    int m_nextId = 1;
    QHash<int, Pending> m_waiting;
    QString m_sessionId;
    bool m_ready = false;
    QString m_pendingUrl;
    Navigation m_navigation;
};

}  // namespace fl
