#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>

#include "support/EventLoopWait.h"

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

// A key pair and a self-signed certificate made by the openssl command, with the base64
// SHA-256 of the certificate's SubjectPublicKeyInfo as the same command computes it.
struct SelfSignedCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString keyHash;
};
bool makeSelfSignedCertificate(const QString& folder, SelfSignedCertificate* out, QString* error);

}  // namespace fl::test
