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
    // Loading starts and continues in the background; a later address replaces it.
    void setAddress(const QString& url);
    void navigate(const QString& url);
    // For players that wait for the user: plays every media element of the page, muted.
    void startPlayback();
    // Presses the page's largest player element once, as a user's click would.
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
    // The page of the last address has fired its load event.
    void loaded(const QString& url);
    // The address could not be loaded (for instance the server refused the connection).
    void navigationFailed(const QString& url, const QString& error);
    // The browser is missing, died or stopped answering; it has been stopped. The reason is
    // a sentence for the user.
    void failed(const QString& reason);

  private:
    enum class Purpose { FindPage, CreatePage, Attach, EnablePage, Other, Navigate };

    int sendCommand(const QString& method, const QJsonObject& params, Purpose purpose, bool toPage);
    void onMessage(const QJsonObject& message);
    void onReply(Purpose purpose, const QJsonObject& message, const QString& url);
    void onChannelClosed();
    void attachTo(const QString& targetId);
    void becomeReady();
    void sendNavigate(const QString& url);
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
    QHash<int, Purpose> m_waiting;
    QHash<int, QString> m_navigations;
    QString m_sessionId;
    bool m_ready = false;
    QString m_pendingUrl;
    QString m_currentUrl;
};

}  // namespace fl
