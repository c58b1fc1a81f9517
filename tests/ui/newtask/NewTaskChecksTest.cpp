#include <QFocusEvent>

#include "NewTaskFixture.h"
#include "net/CapturedAddress.h"
#include "ui/newtask/NewTaskTexts.h"

namespace fl::test {
namespace {

using Checks = NewTaskFixture;

const QString kGood = QStringLiteral("http://v.lumenreel.test/v/hero/index.html?file_uuid=1");

// Typing the name runs checkFileName on both boxes; the line shows its verdict.
TEST_F(Checks, NameEditShowsTheVerdictOfNameAndAddress) {
    struct Case {
        const char* what;
        QString address;
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {"plain name, good address", kGood, QStringLiteral("集锦"), QString()},
        {"name of half-width spaces", kGood, QStringLiteral("   "),
         QStringLiteral("请输入文件名称！")},
        {"name of full-width spaces", kGood, QStringLiteral("\u3000\u3000"),
         QStringLiteral("请输入文件名称！")},
        {"mixed spaces only", kGood, QStringLiteral(" \u3000 "),
         QStringLiteral("请输入文件名称！")},
        {"leading and trailing spaces pass", kGood, QStringLiteral(" a b "), QString()},
        {"slash", kGood, QStringLiteral("a/b"), QStringLiteral("非法文件名称！")},
        {"backslash", kGood, QStringLiteral("a\\b"), QStringLiteral("非法文件名称！")},
        {"colon", kGood, QStringLiteral("a:b"), QStringLiteral("非法文件名称！")},
        {"asterisk", kGood, QStringLiteral("*"), QStringLiteral("非法文件名称！")},
        {"question mark", kGood, QStringLiteral("a?"), QStringLiteral("非法文件名称！")},
        {"double quote", kGood, QStringLiteral("\"a"), QStringLiteral("非法文件名称！")},
        {"less-than", kGood, QStringLiteral("<"), QStringLiteral("非法文件名称！")},
        {"just a greater-than", kGood, QStringLiteral(">"), QStringLiteral("非法文件名称！")},
        {"bar between letters", kGood, QStringLiteral("a|b"), QStringLiteral("非法文件名称！")},
        // 0x5C and 0x7C as second bytes of double-byte characters are no forbidden characters.
        {"double-byte with 0x5C trail", kGood, QStringLiteral("乗"), QString()},
        {"double-byte with 0x7C trail", kGood, QStringLiteral("亅"), QString()},
        {"empty address", QString(), QStringLiteral("a"), QStringLiteral("请输入URL地址！")},
        {"ftp", QStringLiteral("ftp://x"), QStringLiteral("a"), QString()},
        {"https", QStringLiteral("https://x"), QStringLiteral("a"), QString()},
        {"capital scheme", QStringLiteral("HTTP://v.lumenreel.test/"), QStringLiteral("a"),
         QStringLiteral("错误URL地址！")},
        {"no scheme", QStringLiteral("v.lumenreel.test/v"), QStringLiteral("a"),
         QStringLiteral("错误URL地址！")},
        {"scheme cut short", QStringLiteral("http:/"), QStringLiteral("a"),
         QStringLiteral("错误URL地址！")},
        {"name checked before address", QString(), QStringLiteral(":"),
         QStringLiteral("非法文件名称！")},
    };
    openQuiet();
    for (const Case& c : cases) {
        edit(u"编辑框_下载地址")->setText(c.address);
        edit(u"编辑框_文件名称")->setText(QStringLiteral("x"));
        edit(u"编辑框_文件名称")->clear();
        edit(u"编辑框_文件名称")->setText(c.name);
        EXPECT_EQ(message(), c.expected) << c.what;
        EXPECT_EQ(m_window->checkFileName(c.address, c.name), c.expected.isEmpty()) << c.what;
        EXPECT_EQ(edit(u"编辑框_文件名称")->text(), c.name) << c.what << ": the box keeps it";
    }
}

TEST_F(Checks, CheckUrlAcceptsOnlyTheThreeLowerCaseSchemes) {
    struct Case {
        QString address;
        QString expected;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("请输入URL地址！")},
        {QStringLiteral("ftp://"), QString()},
        {QStringLiteral("http://"), QString()},
        {QStringLiteral("https://"), QString()},
        {QStringLiteral("Https://a"), QStringLiteral("错误URL地址！")},
        {QStringLiteral("FTP://a"), QStringLiteral("错误URL地址！")},
        {QStringLiteral(" http://a"), QStringLiteral("错误URL地址！")},
        {QStringLiteral("file:///etc"), QStringLiteral("错误URL地址！")},
    };
    openQuiet();
    for (const Case& c : cases) {
        EXPECT_EQ(m_window->checkUrl(c.address), c.expected.isEmpty()) << c.address.toStdString();
        EXPECT_EQ(message(), c.expected) << c.address.toStdString();
    }
}

TEST_F(Checks, LeavingTheAddressBoxChecksTheDomainAlone) {
    struct Case {
        QString address;
        QString expected;
    };
    const Case cases[] = {
        {kGood, QString()},
        {QStringLiteral("HTTP://v.lumenreel.test/x"), QString()},  // the scheme is not looked at
        {QStringLiteral("lumenreel.test"), QString()},
        {QStringLiteral("http://v.LUMENREEL.test/x"), QStringLiteral("请输入正确的视频url！")},
        {QStringLiteral("http://example.org/"), QStringLiteral("请输入正确的视频url！")},
        {QString(), QStringLiteral("请输入正确的视频url！")},
    };
    openQuiet();
    for (const Case& c : cases) {
        edit(u"编辑框_文件名称")->setText(QStringLiteral("a|b"));  // a name problem first
        edit(u"编辑框_下载地址")->setText(c.address);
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
    EXPECT_EQ(message(), QStringLiteral("请输入URL地址！"));
    address->setText(QStringLiteral("HTTP://v.lumenreel.test/v"));
    EXPECT_EQ(message(), QStringLiteral("请输入URL地址！")) << "typing the address checks nothing";
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(address, &out);
    EXPECT_EQ(message(), QString()) << "the domain check replaces the line";
    name->setText(QStringLiteral("clip2"));
    EXPECT_EQ(message(), QStringLiteral("错误URL地址！")) << "the name edit checks the scheme";
}

TEST(ExtractAddress, BuildsSchemeHostAndPathFromTheRequestText) {
    struct Case {
        const char* what;
        std::string request;
        std::string expected;
        bool overTls = false;
    };
    const Case cases[] = {
        {"origin-form request",
         "GET /a/vcloud/b.mp4?k=1 HTTP/1.1\r\nHost: h.test:81\r\n"
         "Connection: keep-alive\r\n\r\n",
         "http://h.test:81/a/vcloud/b.mp4?k=1"},
        {"markers in any case", "get /p HTTP/1.1\r\nhost: h\r\nconnection: close\r\n\r\n",
         "http://h/p"},
        {"other headers after Host",
         "GET /p HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\n"
         "Connection: keep-alive\r\n\r\n",
         "http://h/p"},
        {"no request at all", "vcloud", "http://"},
        {"no Connection header", "GET /p HTTP/1.1\r\nHost: h\r\n\r\n", "http:///p"},
        {"sent inside TLS", "GET /v.mp4 HTTP/1.1\r\nHost: h:8443\r\nConnection: close\r\n\r\n",
         "https://h:8443/v.mp4", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(directAddressFromRequest(c.request, c.overTls), c.expected) << c.what;
}

}  // namespace
}  // namespace fl::test
