#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "support/EventLoopWait.h"
#include "support/HttpTestServer.h"

namespace fl {
class HiddenBrowser;
}

namespace fl::test {

// The longest a browser test waits for one page or one request.
inline constexpr int kLoadTimeoutMs = 20000;

// Runs the event loop until done() holds; false when timeoutMs passed first.

// Starts the browser and runs the event loop until it is ready.
bool startAndWaitReady(HiddenBrowser& browser, quint16 proxyPort = 0,
                       const QString& trustedKeyHash = {});

// One ready browser for the tests that only navigate, as each launch costs a second or more;
// started again when a test left it stopped.
HiddenBrowser& sharedBrowser();

// The --user-data-dir of a running browser, from its command line.
QString profileDirOf(qint64 pid);
// One variable of a running process's environment; empty when it has none.
QString environmentOf(qint64 pid, const QByteArray& name);

// A key pair and a self-signed certificate made by the openssl command (PEM files), with the
// base64 SHA-256 of the certificate's SubjectPublicKeyInfo as the same command computes it.
struct SelfSignedCertificate {
    TlsFiles files;
    QString keyHash;
};
bool makeSelfSignedCertificate(const QString& folder, SelfSignedCertificate* out, QString* error);

// A page as the test server gives it to the browser: never cached, one answer per connection.
struct Page {
    QByteArray contentType;
    QByteArray body;
    int status = 200;
};
void servePage(HttpTestServer& server, const QByteArray& path, const Page& page);
// "http://127.0.0.1:port" ("https://..." with TLS).
QByteArray originOf(const HttpTestServer& server);
// Request lines received so far, in order ("GET /page.html HTTP/1.1").
QList<QByteArray> requestLinesOf(const HttpTestServer& server);
// True when some request's target ends with the path (origin or absolute form, as a proxy
// receives it).
bool receivedPath(const HttpTestServer& server, const QByteArray& path);

}  // namespace fl::test
