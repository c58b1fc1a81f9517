/*
 * Tests the new-task window's input checks and the rebuilding of an address from captured request
 * text. Editing the name box runs checkFileName over both boxes, name before address, and writes
 * the first failure, or nothing, to the message line; typing in the address box checks nothing.
 * Losing focus in the address box runs the domain check alone, and whichever check ran last owns
 * the line. checkUrl accepts only the lower-case ftp, http and https prefixes, and
 * directAddressFromRequest turns a request head into scheme, host and path.
 */
#include <QFocusEvent>

#include "NewTaskFixture.h"
#include "net/CapturedAddress.h"
#include "ui/newtask/NewTaskTexts.h"

namespace fl::test {
namespace {

using Checks = NewTaskFixture;

// Passes every check: lower-case http and the domain the domain check expects.
const QString kGood = QStringLiteral("http://v.lumenreel.test/v/hero/index.html?file_uuid=1");

// Typing the name runs checkFileName on both boxes; the line shows its verdict.
TEST_F(Checks, NameEditShowsTheVerdictOfNameAndAddress) {
    // An empty expected text means the check passes and the message line stays empty.
    struct Case {
        const char* what;
        QString address;
        QString name;
        QString expected;
    };
    // A name of only half- or full-width spaces counts as empty, but spaces around other
    // characters pass; each of the nine characters slash, backslash, colon, asterisk, question
    // mark, double quote, less-than, greater-than and bar is refused. A capital scheme fails here,
    // though the domain check lets it pass.
    const Case cases[] = {
        {.what = "plain name, good address",
         .address = kGood,
         .name = QStringLiteral("集锦"),
         .expected = QString()},
        {.what = "name of half-width spaces",
         .address = kGood,
         .name = QStringLiteral("   "),
         .expected = QStringLiteral("请输入文件名称！")},
        {.what = "name of full-width spaces",
         .address = kGood,
         .name = QStringLiteral("\u3000\u3000"),
         .expected = QStringLiteral("请输入文件名称！")},
        {.what = "mixed spaces only",
         .address = kGood,
         .name = QStringLiteral(" \u3000 "),
         .expected = QStringLiteral("请输入文件名称！")},
        {.what = "leading and trailing spaces pass",
         .address = kGood,
         .name = QStringLiteral(" a b "),
         .expected = QString()},
        {.what = "slash",
         .address = kGood,
         .name = QStringLiteral("a/b"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "backslash",
         .address = kGood,
         .name = QStringLiteral("a\\b"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "colon",
         .address = kGood,
         .name = QStringLiteral("a:b"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "asterisk",
         .address = kGood,
         .name = QStringLiteral("*"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "question mark",
         .address = kGood,
         .name = QStringLiteral("a?"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "double quote",
         .address = kGood,
         .name = QStringLiteral("\"a"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "less-than",
         .address = kGood,
         .name = QStringLiteral("<"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "just a greater-than",
         .address = kGood,
         .name = QStringLiteral(">"),
         .expected = QStringLiteral("非法文件名称！")},
        {.what = "bar between letters",
         .address = kGood,
         .name = QStringLiteral("a|b"),
         .expected = QStringLiteral("非法文件名称！")},
        // 0x5C and 0x7C as second bytes of double-byte characters are no forbidden characters.
        {.what = "double-byte with 0x5C trail",
         .address = kGood,
         .name = QStringLiteral("乗"),
         .expected = QString()},
        {.what = "double-byte with 0x7C trail",
         .address = kGood,
         .name = QStringLiteral("亅"),
         .expected = QString()},
        {.what = "empty address",
         .address = QString(),
         .name = QStringLiteral("a"),
         .expected = QStringLiteral("请输入URL地址！")},
        {.what = "ftp",
         .address = QStringLiteral("ftp://x"),
         .name = QStringLiteral("a"),
         .expected = QString()},
        {.what = "https",
         .address = QStringLiteral("https://x"),
         .name = QStringLiteral("a"),
         .expected = QString()},
        {.what = "capital scheme",
         .address = QStringLiteral("HTTP://v.lumenreel.test/"),
         .name = QStringLiteral("a"),
         .expected = QStringLiteral("错误URL地址！")},
        {.what = "no scheme",
         .address = QStringLiteral("v.lumenreel.test/v"),
         .name = QStringLiteral("a"),
         .expected = QStringLiteral("错误URL地址！")},
        {.what = "scheme cut short",
         .address = QStringLiteral("http:/"),
         .name = QStringLiteral("a"),
         .expected = QStringLiteral("错误URL地址！")},
        {.what = "name checked before address",
         .address = QString(),
         .name = QStringLiteral(":"),
         .expected = QStringLiteral("非法文件名称！")},
    };
    openQuiet();
    for (const Case& c : cases) {
        // The address is set first: typing in it runs no check, so only the name edit below
        // decides the line.
        edit(u"编辑框_下载地址")->setText(c.address);
        // Going through x and an empty box makes the last setText a real change, since Qt signals
        // a text change only when the text differs, so the check runs even when a case repeats the
        // previous name.
        edit(u"编辑框_文件名称")->setText(QStringLiteral("x"));
        edit(u"编辑框_文件名称")->clear();
        edit(u"编辑框_文件名称")->setText(c.name);
        EXPECT_EQ(message(), c.expected) << c.what;
        // Calling checkFileName directly must agree: it returns true exactly when the case expects
        // no message.
        EXPECT_EQ(m_window->checkFileName(c.address, c.name), c.expected.isEmpty()) << c.what;
        // The check neither trims nor rewrites the name, spaces included.
        EXPECT_EQ(edit(u"编辑框_文件名称")->text(), c.name) << c.what << ": the box keeps it";
    }
}

TEST_F(Checks, CheckUrlAcceptsOnlyTheThreeLowerCaseSchemes) {
    struct Case {
        QString address;
        QString expected;
    };
    const Case cases[] = {
        {.address = QString(), .expected = QStringLiteral("请输入URL地址！")},
        {.address = QStringLiteral("ftp://"), .expected = QString()},
        {.address = QStringLiteral("http://"), .expected = QString()},
        {.address = QStringLiteral("https://"), .expected = QString()},
        {.address = QStringLiteral("Https://a"), .expected = QStringLiteral("错误URL地址！")},
        {.address = QStringLiteral("FTP://a"), .expected = QStringLiteral("错误URL地址！")},
        {.address = QStringLiteral(" http://a"), .expected = QStringLiteral("错误URL地址！")},
        {.address = QStringLiteral("file:///etc"), .expected = QStringLiteral("错误URL地址！")},
    };
    openQuiet();
    for (const Case& c : cases) {
        EXPECT_EQ(m_window->checkUrl(c.address), c.expected.isEmpty()) << c.address.toStdString();
        // checkUrl writes its verdict to the message line as well as returning it.
        EXPECT_EQ(message(), c.expected) << c.address.toStdString();
    }
}

TEST_F(Checks, LeavingTheAddressBoxChecksTheDomainAlone) {
    struct Case {
        QString address;
        QString expected;
    };
    const Case cases[] = {
        {.address = kGood, .expected = QString()},
        {.address = QStringLiteral("HTTP://v.lumenreel.test/x"),
         .expected = QString()},  // the scheme is not looked at
        {.address = QStringLiteral("lumenreel.test"), .expected = QString()},
        {.address = QStringLiteral("http://v.LUMENREEL.test/x"),
         .expected = QStringLiteral("请输入正确的视频url！")},
        {.address = QStringLiteral("http://example.org/"),
         .expected = QStringLiteral("请输入正确的视频url！")},
        {.address = QString(), .expected = QStringLiteral("请输入正确的视频url！")},
    };
    openQuiet();
    for (const Case& c : cases) {
        // With a name error already on the line, the passing cases show that the domain check
        // clears it rather than adding to it.
        edit(u"编辑框_文件名称")->setText(QStringLiteral("a|b"));  // a name problem first
        // A bare domain with no scheme passes, but capitals in the domain and an empty address
        // fail.
        edit(u"编辑框_下载地址")->setText(c.address);
        // A focus-out sent straight to the box stands in for tabbing away from it.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit(u"编辑框_下载地址"), &out);
        EXPECT_EQ(message(), c.expected) << c.address.toStdString();
    }
}

TEST_F(Checks, TheLineAlwaysShowsTheLatestCheckWhicheverBoxItWasAbout) {
    openQuiet();
    QLineEdit* address = edit(u"编辑框_下载地址");
    QLineEdit* name = edit(u"编辑框_文件名称");
    name->setText(QStringLiteral("clip"));
    // The first name edit already reports the empty address.
    EXPECT_EQ(message(), QStringLiteral("请输入URL地址！"));
    address->setText(QStringLiteral("HTTP://v.lumenreel.test/v"));
    EXPECT_EQ(message(), QStringLiteral("请输入URL地址！")) << "typing the address checks nothing";
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(address, &out);
    // The domain check passes despite the capital scheme, and so empties the line.
    EXPECT_EQ(message(), QString()) << "the domain check replaces the line";
    name->setText(QStringLiteral("clip2"));
    // Editing the name reruns the scheme check, which refuses HTTP in capitals.
    EXPECT_EQ(message(), QStringLiteral("错误URL地址！")) << "the name edit checks the scheme";
}

TEST(ExtractAddress, BuildsSchemeHostAndPathFromTheRequestText) {
    struct Case {
        const char* what;
        std::string request;
        std::string expected;
        // Picks https instead of http for a request read inside TLS.
        bool overTls = false;
    };
    const Case cases[] = {
        {.what = "origin-form request",
         .request = "GET /a/vcloud/b.mp4?k=1 HTTP/1.1\r\nHost: h.test:81\r\n"
                    "Connection: keep-alive\r\n\r\n",
         .expected = "http://h.test:81/a/vcloud/b.mp4?k=1"},
        {.what = "markers in any case",
         .request = "get /p HTTP/1.1\r\nhost: h\r\nconnection: close\r\n\r\n",
         .expected = "http://h/p"},
        {.what = "other headers after Host",
         .request = "GET /p HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\n"
                    "Connection: keep-alive\r\n\r\n",
         .expected = "http://h/p"},
        {.what = "no request at all", .request = "vcloud", .expected = "http://"},
        {.what = "no Connection header",
         .request = "GET /p HTTP/1.1\r\nHost: h\r\n\r\n",
         .expected = "http:///p"},
        {.what = "sent inside TLS",
         .request = "GET /v.mp4 HTTP/1.1\r\nHost: h:8443\r\nConnection: close\r\n\r\n",
         .expected = "https://h:8443/v.mp4",
         .overTls = true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(directAddressFromRequest(c.request, c.overTls), c.expected) << c.what;
}

}  // namespace
}  // namespace fl::test
