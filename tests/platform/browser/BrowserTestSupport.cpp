#include "BrowserTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include "platform/browser/HiddenBrowser.h"

namespace fl::test {

namespace {

// Runs a shell pipeline of the openssl command; its standard output, or an error.
bool runOpenssl(const QString& pipeline, QByteArray* output, QString* error) {
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline});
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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value after prefix of the first zero-separated entry of a /proc file that starts with it.
QString procEntry(qint64 pid, const char* file, const QByteArray& prefix) {
    const QByteArray all = readAll(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    for (const QByteArray& entry : all.split('\0'))
        if (entry.startsWith(prefix)) return QString::fromLocal8Bit(entry.mid(prefix.size()));
    return {};
}

}  // namespace

QString profileDirOf(qint64 pid) { return procEntry(pid, "cmdline", "--user-data-dir="); }

QString environmentOf(qint64 pid, const QByteArray& name) {
    return procEntry(pid, "environ", name + '=');
}

bool startAndWaitReady(HiddenBrowser& browser, quint16 proxyPort, const QString& trustedKeyHash) {
    QSignalSpy ready(&browser, &HiddenBrowser::ready);
    if (!browser.start(proxyPort, trustedKeyHash)) return false;
    return waitUntil([&] { return ready.count() > 0; }, kLoadTimeoutMs);
}

HiddenBrowser& sharedBrowser() {
    static HiddenBrowser* browser = new HiddenBrowser(QCoreApplication::instance());
    if (!browser->isReady()) {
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
    if (!runOpenssl(QStringLiteral("openssl x509 -in '%1' -pubkey -noout | openssl pkey -pubin "
                                   "-outform der | openssl dgst -sha256 -binary | base64")
                        .arg(certificate),
                    &output, error))
        return false;
    out->keyHash = QString::fromLatin1(output.trimmed());
    out->certificate = QSslCertificate(readAll(certificate), QSsl::Pem);
    out->key = QSslKey(readAll(key), QSsl::Ec, QSsl::Pem);
    if (out->certificate.isNull() || out->key.isNull()) {
        *error = QStringLiteral("the made certificate or key does not load");
        return false;
    }
    return true;
}

}  // namespace fl::test
