// The page side of HiddenBrowser: navigations and how they end, and the actions for players
// that wait for the user. Everything here runs on the GUI thread.

#include <QJsonObject>

#include "platform/browser/HiddenBrowser.h"
#include "platform/browser/PageScripts.h"

namespace fl {

namespace {

// The browser's own error for a document whose status is 400 or more and whose body is
// empty; it shows an error page instead of the document.
constexpr QLatin1StringView kStatusFailure("net::ERR_HTTP_RESPONSE_CODE_FAILURE");
constexpr int kFirstFailingStatus = 400;

}  // namespace

void HiddenBrowser::setAddress(const QString& url) { navigate(url); }

void HiddenBrowser::navigate(const QString& url) {
    if (!isRunning()) {
        failLater(QStringLiteral(u"浏览器没有运行。"));
        return;
    }
    if (!m_ready) {
        m_pendingUrl = url;
        return;
    }
    sendNavigate(url);
}

void HiddenBrowser::sendNavigate(const QString& url) {
    Navigation next;
    next.serial = m_navigation.serial + 1;
    next.url = url;
    m_navigation = std::move(next);
    sendCommand(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, Purpose::Navigate,
                true);
}

void HiddenBrowser::evaluate(const QString& expression, Purpose purpose, bool userGesture) {
    sendCommand(QStringLiteral("Runtime.evaluate"),
                {{QStringLiteral("expression"), expression},
                 {QStringLiteral("returnByValue"), true},
                 {QStringLiteral("userGesture"), userGesture}},
                purpose, true);
}

void HiddenBrowser::onPageReply(Purpose purpose, const QJsonObject& message) {
    if (purpose == Purpose::Navigate) {
        onNavigateReply(message);
        return;
    }
    // Runtime.evaluate: {result: {result: {type, value}}}; an exception leaves no value.
    const QJsonValue value = message.value(QStringLiteral("result"))
                                 .toObject()
                                 .value(QStringLiteral("result"))
                                 .toObject()
                                 .value(QStringLiteral("value"));
    if (purpose == Purpose::CheckStatus) {
        onDocumentStatus(value.toObject());
    } else if (purpose == Purpose::FindPlayer && value.isObject()) {
        const QJsonObject point = value.toObject();
        clickAt(point.value(QStringLiteral("x")).toDouble(),
                point.value(QStringLiteral("y")).toDouble());
    }
}

void HiddenBrowser::onNavigateReply(const QJsonObject& message) {
    QString error = message.value(QStringLiteral("result"))
                        .toObject()
                        .value(QStringLiteral("errorText"))
                        .toString();
    if (error.isEmpty())
        error = message.value(QStringLiteral("error"))
                    .toObject()
                    .value(QStringLiteral("message"))
                    .toString();
    if (error.isEmpty()) return;
    if (error == kStatusFailure && !m_navigation.errorPageLoaded) {
        m_navigation.statusFailure = error;
        return;
    }
    reportNavigationFailure(error);
}

void HiddenBrowser::onDocumentStatus(const QJsonObject& value) {
    if (m_navigation.failureReported) return;
    const int status = value.value(QStringLiteral("status")).toInt();
    if (status >= kFirstFailingStatus) {
        reportNavigationFailure(QStringLiteral("HTTP %1").arg(status));
    } else if (value.value(QStringLiteral("errorPage")).toBool()) {
        // The answer to Page.navigate reports the error, unless it has done so already.
        if (!m_navigation.statusFailure.isEmpty()) {
            reportNavigationFailure(m_navigation.statusFailure);
        } else {
            m_navigation.errorPageLoaded = true;
        }
    } else {
        emit loaded(m_navigation.url);
    }
}

void HiddenBrowser::reportNavigationFailure(const QString& error) {
    if (m_navigation.failureReported) return;
    m_navigation.failureReported = true;
    emit navigationFailed(m_navigation.url, error);
}

void HiddenBrowser::startPlayback() {
    if (!m_ready || m_navigation.url.isEmpty()) return;
    evaluate(playbackScript(), Purpose::Other, true);
}

void HiddenBrowser::pressLargestPlayer() {
    if (!m_ready || m_navigation.url.isEmpty()) return;
    evaluate(largestPlayerScript(), Purpose::FindPlayer);
}

void HiddenBrowser::clickAt(double x, double y) {
    // Input events are trusted and carry a user activation, as a user's click does.
    const QJsonObject at{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
    auto event = [&](const char* type, int buttons) {
        QJsonObject params = at;
        params.insert(QStringLiteral("type"), QLatin1String(type));
        if (QLatin1StringView(type) != QLatin1StringView("mouseMoved")) {
            params.insert(QStringLiteral("button"), QStringLiteral("left"));
            params.insert(QStringLiteral("buttons"), buttons);
            params.insert(QStringLiteral("clickCount"), 1);
        }
        sendCommand(QStringLiteral("Input.dispatchMouseEvent"), params, Purpose::Other, true);
    };
    event("mouseMoved", 0);
    event("mousePressed", 1);
    event("mouseReleased", 0);
}

}  // namespace fl
