/*
 * Helpers shared by the browser tests. They read a running browser's command line and environment
 * from /proc, start a HiddenBrowser and wait for its ready signal, and keep one shared browser
 * alive across tests. They also make a throwaway TLS certificate with the openssl command, serve
 * pages on an HttpTestServer and inspect the requests it received. The shared browser is created
 * once and parented to the QCoreApplication instance, so the application object must exist before
 * the first call to sharedBrowser.
 */
#include "BrowserTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>

#include "platform/browser/HiddenBrowser.h"

namespace fl::test {

namespace {

// Runs a shell pipeline of the openssl command; its standard output, or an error.
bool runOpenssl(const QString& pipeline, QByteArray* output, QString* error) {
    QProcess shell;
    // Goes through /bin/sh -c so that the pipes and quoting inside the pipeline work.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline});
    // Not finishing within 20 seconds counts as failure just like a nonzero exit status; the error
    // then names the pipeline and carries its standard error.
    if (!shell.waitForFinished(20000) || shell.exitCode() != 0) {
        *error =
            pipeline + QStringLiteral(": ") + QString::fromLocal8Bit(shell.readAllStandardError());
        return false;
    }
    *output = shell.readAllStandardOutput();
    return true;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, which the callers see as a file with no
    // matching entry.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value after prefix of the first zero-separated entry of a /proc file that starts with it.
QString procEntry(qint64 pid, const char* file, const QByteArray& prefix) {
    const QByteArray all = readAll(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    // Both cmdline and environ separate entries with a zero byte: for
    // "browser\0--user-data-dir=/tmp/p\0" and the prefix "--user-data-dir=" the result is
    // "/tmp/p". An empty file still splits into one empty entry, which matches no nonempty prefix,
    // so the result is empty.
    for (const QByteArray& entry : all.split('\0'))
        if (entry.startsWith(prefix)) return QString::fromLocal8Bit(entry.mid(prefix.size()));
    return {};
}

}  // namespace

QString profileDirOf(qint64 pid) { return procEntry(pid, "cmdline", "--user-data-dir="); }

QString environmentOf(qint64 pid, const QByteArray& name) {
    // Appending '=' makes the name match exactly, so asking for TMPDIR does not pick up
    // TMPDIR_OLD=/x.
    return procEntry(pid, "environ", name + '=');
}

bool startAndWaitReady(HiddenBrowser& browser, quint16 proxyPort, const QString& trustedKeyHash) {
    // The spy is attached before start, so a ready emitted while start is still running is
    // counted.
    QSignalSpy ready(&browser, &HiddenBrowser::ready);
    if (!browser.start(proxyPort, trustedKeyHash)) return false;
    return waitUntil([&] { return ready.count() > 0; }, kLoadTimeoutMs);
}

HiddenBrowser& sharedBrowser() {
    // Made once for the whole binary and owned by the application object, so it lives on across
    // tests until the application ends.
    static HiddenBrowser* browser = new HiddenBrowser(QCoreApplication::instance());
    if (!browser->isReady()) {
        // EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
        // void; a failed start still returns the browser, and the callers' own isReady check stops
        // them.
        EXPECT_TRUE(startAndWaitReady(*browser));
    }
    return *browser;
}

bool makeSelfSignedCertificate(const QString& folder, SelfSignedCertificate* out, QString* error) {
    const QString key = folder + QStringLiteral("/key.pem");
    const QString certificate = folder + QStringLiteral("/certificate.pem");
    QByteArray output;
    // No subjectAltName: the name check fails as well, and the trusted key must cover that too.
    if (!runOpenssl(QStringLiteral("openssl req -x509 -newkey ec -pkeyopt "
                                   "ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                   "-subj /CN=fernlatch-test -keyout '%1' -out '%2'")
                        .arg(key, certificate),
                    &output, error))
        return false;
    // Takes the public key from the certificate, writes it in DER form, hashes that with SHA-256
    // and base64-encodes the digest; the output of the first command is not used.
    if (!runOpenssl(QStringLiteral("openssl x509 -in '%1' -pubkey -noout | openssl pkey -pubin "
                                   "-outform der | openssl dgst -sha256 -binary | base64")
                        .arg(certificate),
                    &output, error))
        return false;
    // trimmed drops the newline that base64 ends its output with.
    out->keyHash = QString::fromLatin1(output.trimmed());
    out->files = {certificate.toStdString(), key.toStdString()};
    // Checks that Qt can parse both files as PEM, the key as an EC key.
    if (QSslCertificate(readAll(certificate), QSsl::Pem).isNull() ||
        QSslKey(readAll(key), QSsl::Ec, QSsl::Pem).isNull()) {
        *error = QStringLiteral("the made certificate or key does not load");
        return false;
    }
    return true;
}

void servePage(HttpTestServer& server, const QByteArray& path, const Page& page) {
    server.reply(path.toStdString(), {.status = page.status,
                                      .headers = {"Content-Type: " + page.contentType.toStdString(),
                                                  "Cache-Control: no-store"},
                                      .body = page.body.toStdString(),
                                      .close = true});
}

QByteArray originOf(const HttpTestServer& server) {
    return QByteArray::fromStdString(server.url(""));
}

QList<QByteArray> requestLinesOf(const HttpTestServer& server) {
    QList<QByteArray> lines;
    for (const HttpRequestRecord& request : server.requests())
        lines.append(QByteArray::fromStdString(request.requestLine()));
    return lines;
}

bool receivedPath(const HttpTestServer& server, const QByteArray& path) {
    for (const HttpRequestRecord& request : server.requests()) {
        // A suffix match, so the target may be a plain path or an absolute URL as a proxy receives
        // it; a longer path ending the same way matches too.
        if (request.target.ends_with(path.toStdString())) return true;
    }
    return false;
}

}  // namespace fl::test
