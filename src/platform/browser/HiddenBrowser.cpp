/*
 * Drives a headless browser process over its DevTools pipe through a chain of answers. start
 * spawns the process in fresh folders and sends Target.getTargets; each answer leads to the next
 * step: attach to an existing or new page, enable its events, then becomeReady, which sends any
 * address queued before then. sendCommand records every id in m_waiting with its Purpose and the
 * current navigation serial. onMessage matches answers by id, drops page answers from a replaced
 * navigation and routes the rest through onReply; id-less events report loads and detachment. The
 * watchdog turns silence before readiness into fail, which logs, stops and emits failed.
 */
#include "platform/browser/HiddenBrowser.h"

#include <unistd.h>

#include <QFile>
#include <QJsonArray>

#include "platform/browser/ChromiumCommandLine.h"
#include "platform/browser/DevToolsChannel.h"
#include "platform/browser/PageScripts.h"

extern char** environ;

namespace fl {

namespace {

// Base64 of exactly one SHA-256 digest: anything else would be dropped by the browser without
// a word, and every page behind the proxy's TLS would then fail.
bool isKeyHash(const QString& text) {
    constexpr qsizetype kDigestBytes = 32;
    // AbortOnBase64DecodingErrors rejects any character outside the alphabet. The re-encoding
    // comparison then demands the canonical form: 32 bytes encode to exactly 44 characters ending
    // in one '=', so text without that padding decodes but does not match.
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == kDigestBytes &&
           decoded.decoded.toBase64() == text.toLatin1();
}

}  // namespace

HiddenBrowser::HiddenBrowser(QObject* parent) : QObject(parent) {
    // Single-shot because it only guards the launch: start arms it and becomeReady or stop disarms
    // it.
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this,
            [this] { fail(QStringLiteral(u"浏览器没有响应，已将其关闭。")); });
}

HiddenBrowser::~HiddenBrowser() { stop(); }

bool HiddenBrowser::start(quint16 proxyPort, const QString& trustedKeyHash) {
    // Stopping first means a second start leaves no earlier process, folders, channel or waiting
    // commands behind.
    stop();
    if (!trustedKeyHash.isEmpty() && !isKeyHash(trustedKeyHash)) {
        failLater(QStringLiteral(u"浏览器收到的证书密钥摘要无效：%1").arg(trustedKeyHash));
        return false;
    }
    QString folderError;
    if (!m_folders.create(&folderError)) {
        failLater(folderError);
        return false;
    }
    ChromiumOptions options;
    options.binary = QFile::encodeName(m_binary).toStdString();
    options.profileDir = QFile::encodeName(m_folders.profileDir()).toStdString();
    options.proxyPort = proxyPort;
    options.runningAsRoot = geteuid() == 0;
    options.trustedKeyHash = trustedKeyHash.toStdString();
    const std::string output = QFile::encodeName(m_folders.outputLog()).toStdString();
    const std::vector<std::string> environment =
        chromiumEnvironment(environ, QFile::encodeName(m_folders.childTempDir()).toStdString());

    // Started before the spawn, so startupMilliseconds includes the launch itself.
    m_startClock.start();
    std::string error;
    if (!m_process.spawn(options.binary, chromiumArguments(options), environment, output, &error)) {
        // No channel exists yet for a later stop to tear down, so the folders just created are
        // removed here.
        m_folders.remove();
        failLater(QStringLiteral(u"无法启动浏览器 %1（%2）。请安装 chromium。")
                      .arg(m_binary, QString::fromLocal8Bit(error.c_str())));
        return false;
    }
    // The channel is a child of this object but does not own the descriptors; m_process keeps
    // them.
    m_channel = new DevToolsChannel(m_process.commandFd(), m_process.replyFd(), this);
    connect(m_channel, &DevToolsChannel::messageReceived, this, &HiddenBrowser::onMessage);
    connect(m_channel, &DevToolsChannel::closed, this, &HiddenBrowser::onChannelClosed);
    // The browser reads the pipe once it is up; this first answer is the sign of life.
    sendCommand(QStringLiteral("Target.getTargets"), {}, Purpose::FindPage, false);
    m_watchdog.start(m_answerTimeoutMs);
    return true;
}

void HiddenBrowser::stop() {
    m_watchdog.stop();
    if (m_channel) {
        // Disconnecting first means nothing the channel still emits reaches this object.
        m_channel->disconnect(this);
        m_channel->detach();
        // It may be the sender of the signal being handled right now.
        m_channel->deleteLater();
        m_channel = nullptr;
    }
    // The process is killed only after the channel has stopped watching its descriptors.
    m_process.kill();
    m_folders.remove();
    m_waiting.clear();
    m_sessionId.clear();
    m_ready = false;
    m_pendingUrl.clear();
    // The serial keeps counting, so that no answer for an earlier run matches a later one.
    const int serial = m_navigation.serial;
    m_navigation = Navigation();
    m_navigation.serial = serial;
}

int HiddenBrowser::sendCommand(const QString& method, const QJsonObject& params, Purpose purpose,
                               bool toPage) {
    // m_nextId is never reset, so ids stay unique across runs and an answer from a stopped run
    // finds no entry in m_waiting.
    int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (toPage) message.insert(QStringLiteral("sessionId"), m_sessionId);
    m_waiting.insert(id, Pending{purpose, m_navigation.serial});
    m_channel->send(message);
    return id;
}

void HiddenBrowser::onMessage(const QJsonObject& message) {
    auto idValue = message.value(QStringLiteral("id"));
    if (!idValue.isUndefined()) {
        // A non-numeric id gives 0, which is never issued because ids start at 1, so such a
        // message is dropped.
        auto found = m_waiting.find(idValue.toInt());
        if (found == m_waiting.end()) return;
        const Pending pending = found.value();
        m_waiting.erase(found);
        // Only page commands are checked against the serial; startup answers stay valid whatever
        // navigation follows. Example: CheckStatus sent under serial 3, then navigate makes it 4,
        // so the answer is dropped.
        const bool aboutPage = pending.purpose == Purpose::Navigate ||
                               pending.purpose == Purpose::CheckStatus ||
                               pending.purpose == Purpose::FindPlayer;
        // Answers about a page that a later address has replaced are stale.
        if (aboutPage && pending.navigation != m_navigation.serial) return;
        onReply(pending.purpose, message);
        return;
    }
    QString method = message.value(QStringLiteral("method")).toString();
    // Requiring a session keeps events that carry no sessionId from matching an empty m_sessionId.
    bool fromPage = !m_sessionId.isEmpty() &&
                    message.value(QStringLiteral("sessionId")).toString() == m_sessionId;
    if (method == QLatin1String("Page.loadEventFired") && fromPage) {
        // Whether the document is worth a loaded() depends on its status.
        if (!m_navigation.url.isEmpty()) evaluate(documentStatusScript(), Purpose::CheckStatus);
    } else if (method == QLatin1String("Target.detachedFromTarget") &&
               message.value(QStringLiteral("params"))
                       .toObject()
                       .value(QStringLiteral("sessionId"))
                       .toString() == m_sessionId) {
        fail(QStringLiteral(u"浏览器的页面意外关闭。"));
    }
}

void HiddenBrowser::onReply(Purpose purpose, const QJsonObject& message) {
    // A missing result gives an empty object and a missing error an empty string, which the cases
    // below read as success.
    QJsonObject result = message.value(QStringLiteral("result")).toObject();
    QString error = message.value(QStringLiteral("error"))
                        .toObject()
                        .value(QStringLiteral("message"))
                        .toString();
    switch (purpose) {
        case Purpose::FindPage: {
            // The first target of type page is reused; with none, a blank one is created. Errors
            // here are not checked: an error answer has no targets and leads to creation.
            const QJsonArray targets = result.value(QStringLiteral("targetInfos")).toArray();
            for (const QJsonValue& target : targets) {
                QJsonObject info = target.toObject();
                if (info.value(QStringLiteral("type")).toString() == QLatin1String("page")) {
                    attachTo(info.value(QStringLiteral("targetId")).toString());
                    return;
                }
            }
            sendCommand(QStringLiteral("Target.createTarget"),
                        {{QStringLiteral("url"), QStringLiteral("about:blank")}},
                        Purpose::CreatePage, false);
            return;
        }
        case Purpose::CreatePage:
            // Each break reaches the fail at the end with the browser's own message.
            if (!error.isEmpty()) break;
            attachTo(result.value(QStringLiteral("targetId")).toString());
            return;
        case Purpose::Attach:
            if (!error.isEmpty()) break;
            m_sessionId = result.value(QStringLiteral("sessionId")).toString();
            // The page reports its loads only once this has been answered: a navigation sent
            // behind it, but carried out first, can move the page to a new renderer that
            // never reports.
            sendCommand(QStringLiteral("Page.enable"), {}, Purpose::EnablePage, true);
            return;
        case Purpose::EnablePage:
            if (!error.isEmpty()) break;
            becomeReady();
            return;
        case Purpose::Navigate:
        case Purpose::CheckStatus:
        case Purpose::FindPlayer:
            onPageReply(purpose, message);
            return;
        // Answers to clicks and playback are ignored, errors included.
        case Purpose::Other:
            return;
    }
    fail(QStringLiteral(u"浏览器无法打开页面（%1）。").arg(error));
}

void HiddenBrowser::attachTo(const QString& targetId) {
    sendCommand(QStringLiteral("Target.attachToTarget"),
                {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}},
                Purpose::Attach, false);
}

void HiddenBrowser::becomeReady() {
    // Once ready, nothing times out any more.
    m_watchdog.stop();
    m_ready = true;
    m_startupMs = m_startClock.elapsed();
    // std::exchange empties m_pendingUrl as it sends it, so the queued address is navigated before
    // ready() is emitted, and receivers already see isReady() true.
    if (!m_pendingUrl.isEmpty()) sendNavigate(std::exchange(m_pendingUrl, QString()));
    emit ready();
}

void HiddenBrowser::onChannelClosed() {
    // The browser closes its end only when it exits.
    fail(QStringLiteral(u"浏览器意外退出。"));
}

void HiddenBrowser::fail(const QString& reason) {
    // Logged before stop, because stop removes the folders that hold the log.
    logBrowserOutput();
    stop();
    emit failed(reason);
}

void HiddenBrowser::failLater(const QString& reason) {
    // Queued so that failed arrives after start has already returned false.
    QMetaObject::invokeMethod(
        this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
}

void HiddenBrowser::logBrowserOutput() const {
    if (!m_folders.isValid()) return;
    QFile log(m_folders.outputLog());
    if (!log.open(QIODevice::ReadOnly)) return;
    constexpr qint64 kTail = 2000;
    // Only the last 2000 bytes are read: a 5000-byte log is read from offset 3000.
    if (log.size() > kTail) log.seek(log.size() - kTail);
    qWarning("hidden browser failed; its last output:\n%s", log.readAll().constData());
}

}  // namespace fl
