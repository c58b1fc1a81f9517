/*
 * Tests how HiddenBrowser starts: which key hash lets it load a page served with a self-signed
 * certificate, which malformed hashes make start() fail, and where its temporary and profile
 * folders go for short and long TMPDIR values. Each case builds its own HiddenBrowser, so nothing
 * carries between cases. Cases come from std::array tables run under SCOPED_TRACE, so a failure
 * names its case.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <array>

#include "BrowserTestSupport.h"
#include "NetworkIsolation.h"
#include "platform/browser/BrowserFolders.h"
#include "platform/browser/HiddenBrowser.h"
#include "support/QtTempFolder.h"

namespace fl {
namespace {

using test::kLoadTimeoutMs;
using test::waitUntil;

// Base64 of the SHA-256 digest: 32 bytes always encode to 44 characters ending in one '=', the
// shape the malformed cases below depart from.
QString hashOf(const QByteArray& bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

TEST(HiddenBrowserStart, OnlyTheTrustedKeyMakesASelfSignedPageLoad) {
    ASSERT_TRUE(test::networkIsolated()) << test::networkIsolationError();
    test::TempFolder dir;
    test::SelfSignedCertificate made;
    QString error;
    ASSERT_TRUE(test::makeSelfSignedCertificate(test::qtPath(dir), &made, &error))
        << error.toStdString();
    test::HttpTestServer server(test::HttpServerOptions{.tls = made.files});
    test::servePage(server, "/secure.html", {"text/html", "<!doctype html><title>s</title>"});
    const QString url = QString::fromLatin1(test::originOf(server) + "/secure.html");

    struct Case {
        const char* name;
        QString keyHash;
        bool loads;
    };
    // Only the certificate's own key hash may load the page; an empty hash and the hash of
    // unrelated bytes must both end in a navigation failure.
    const std::array<Case, 3> cases{{
        {"the certificate's key", made.keyHash, true},
        {"no key", QString(), false},
        {"another key", hashOf("another key"), false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HiddenBrowser browser;
        // The case's key hash goes to start; 0 sits where the proxy test passes the proxy's port.
        ASSERT_TRUE(test::startAndWaitReady(browser, 0, c.keyHash));
        QSignalSpy loaded(&browser, &HiddenBrowser::loaded);
        QSignalSpy navigationFailed(&browser, &HiddenBrowser::navigationFailed);
        browser.navigate(url);
        // Waits for whichever outcome comes first, then checks that exactly the expected one
        // fired, once.
        ASSERT_TRUE(waitUntil([&] { return loaded.count() + navigationFailed.count() > 0; },
                              kLoadTimeoutMs));
        EXPECT_EQ(loaded.count(), c.loads ? 1 : 0);
        EXPECT_EQ(navigationFailed.count(), c.loads ? 0 : 1);
        if (c.loads) {
            EXPECT_EQ(loaded.first().first().toString(), url);
        } else {
            EXPECT_EQ(navigationFailed.first().at(0).toString(), url);
            // The second signal argument is the error text, which must name a certificate problem
            // so that a failure for another reason does not pass.
            EXPECT_TRUE(navigationFailed.first().at(1).toString().contains(QLatin1String("CERT")))
                << navigationFailed.first().at(1).toString().toStdString();
        }
    }
    EXPECT_TRUE(test::receivedPath(server, "/secure.html"));
}

TEST(HiddenBrowserStart, MalformedKeyHashIsRefusedBeforeLaunch) {
    const QString good = hashOf("key");
    struct Case {
        const char* name;
        QString keyHash;
    };
    // Each hash is wrong in one way: not base64; valid base64 of 16 bytes (24 characters) instead
    // of 32; two good hashes joined by a comma; a good hash with its trailing '=' removed, leaving
    // 43 characters.
    const std::array<Case, 4> cases{{
        {"not base64", QStringLiteral("not a hash")},
        {"half a digest", QString::fromLatin1(QByteArray(16, 'k').toBase64())},
        {"two hashes", good + QLatin1Char(',') + good},
        {"no padding", good.chopped(1)},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HiddenBrowser browser;
        QSignalSpy failed(&browser, &HiddenBrowser::failed);
        EXPECT_FALSE(browser.start(0, c.keyHash));
        EXPECT_FALSE(browser.isRunning());
        // failed may arrive after start() returns, so the test waits up to 1 s for it, then
        // requires exactly one emission.
        ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }, 1000));
        EXPECT_EQ(failed.count(), 1);
    }
}

// Sets TMPDIR for the scope, so that the browser's folders go where the test says.
class TempDirVariable {
  public:
    explicit TempDirVariable(const QString& value)
        : m_had(qEnvironmentVariableIsSet("TMPDIR")), m_old(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(value));
    }
    ~TempDirVariable() {
        if (m_had) {
            qputenv("TMPDIR", m_old);
        } else {
            qunsetenv("TMPDIR");
        }
    }

  private:
    // Tells an unset TMPDIR from one set to an empty value, so the destructor unsets it rather
    // than restoring an empty string.
    bool m_had;
    QByteArray m_old;
};

TEST(HiddenBrowserStart, StartsUnderAnyTempDirAndLeavesNothingThere) {
    ASSERT_TRUE(test::networkIsolated()) << test::networkIsolationError();
    // Short enough for the browser's temporary folder to live inside its work folder.
    test::TempFolder top("/tmp");
    test::HttpTestServer server;
    test::servePage(server, "/page.html", {"text/html", "<!doctype html><title>p</title>"});
    struct Case {
        const char* name;
        QString tempDir;
        bool childTempInside;
    };
    // The 150-character name makes the path too long for the child's limit, so that case expects
    // the child's temporary folder outside the given folder.
    const std::array<Case, 2> cases{{
        {"short", test::qtFilePath(top, QStringLiteral("s")), true},
        {"long", test::qtFilePath(top, QStringLiteral("l/") + QString(150, QLatin1Char('x'))),
         false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(c.tempDir));
        // Declared before the browser, so the browser is destroyed first and TMPDIR is restored
        // only after it at the end of each iteration.
        TempDirVariable variable(c.tempDir);
        HiddenBrowser browser;
        ASSERT_TRUE(test::startAndWaitReady(browser));
        const qint64 pid = browser.pid();
        const QString childTemp = test::environmentOf(pid, "TMPDIR");
        // The child's TMPDIR, read from the running process, must fit in
        // BrowserFolders::kLongestChildTempDir bytes and exist as a folder in both cases.
        EXPECT_LE(QFile::encodeName(childTemp).size(), BrowserFolders::kLongestChildTempDir);
        EXPECT_TRUE(QFileInfo(childTemp).isDir()) << childTemp.toStdString();
        EXPECT_EQ(childTemp.startsWith(c.tempDir + QLatin1Char('/')), c.childTempInside);
        // The profile stays under the user's temporary folder, however long it is.
        EXPECT_TRUE(test::profileDirOf(pid).startsWith(c.tempDir + QLatin1Char('/')));
        QSignalSpy loaded(&browser, &HiddenBrowser::loaded);
        browser.navigate(QString::fromLatin1(test::originOf(server) + "/page.html"));
        EXPECT_TRUE(waitUntil([&] { return loaded.count() > 0; }, kLoadTimeoutMs));
        // After stop() the child's temporary folder and everything under the given folder must be
        // gone; the message lists leftovers, hidden ones included.
        browser.stop();
        EXPECT_FALSE(QFileInfo::exists(childTemp));
        EXPECT_TRUE(QDir(c.tempDir).isEmpty())
            << QDir(c.tempDir)
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                   .join(QLatin1Char(' '))
                   .toStdString();
    }
}

}  // namespace
}  // namespace fl
