/*
 * Builds the fixed-size about dialog from absolute geometry: a banner picture, version and link
 * labels, a read-only text box filled from aboutTextLines(), and a default close button that
 * accepts the dialog. Each link is a PressableLabel whose left press opens its address through
 * shellOpen. The address is converted to a QString once, when the window is built. Centring over
 * the main window happens only in the first showEvent, guarded by m_centred, so later shows keep
 * wherever the user moved the window.
 */
#include "ui/about/AboutWindow.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/gui/Dialogs.h"
#include "platform/gui/PressableLabel.h"
#include "platform/gui/WindowFrame.h"
#include "platform/system/ShellOpen.h"
#include "ui/about/ProjectSite.h"

namespace fl {
namespace {

// The name of the author's site as its link shows it.
const QString kAuthorSiteName = QStringLiteral("羽岸小站");

// Creates a child label at a fixed place; the parent owns it, so the returned pointer serves only
// for further setup such as the banner's pixmap.
QLabel* addLabel(QWidget* parent, const QString& objectName, const QString& text,
                 const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setGeometry(place);
    return label;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* mainWindow) : QDialog(mainWindow), m_mainWindow(mainWindow) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("关于本程序/作者"));
    setModal(true);
    setFixedOuterSize(this, {318, 293});

    // A label with no text that shows only the pixmap; its y of -3 crops the top three pixels of
    // the picture.
    QLabel* banner = addLabel(this, QStringLiteral("图形按钮1"), {}, QRect(3, -3, 312, 56));
    banner->setPixmap(QPixmap(QStringLiteral(":/banner/about.png")));

    addLabel(this, QStringLiteral("标签1"), QStringLiteral("版本：2.0.1029"), QRect(9, 45, 96, 24));
    addLabel(this, QStringLiteral("标签2"), QStringLiteral("作者主页："), QRect(9, 66, 55, 24));
    addLink(QStringLiteral("标签3"), kAuthorSiteName, QRect(73, 66, 69, 24),
            authorHomePageAddress());
    addLink(QStringLiteral("标签4"), QStringLiteral("项目主页"), QRect(255, 46, 48, 24),
            projectPageAddress());
    addLink(QStringLiteral("标签5"), QStringLiteral("程序报错"), QRect(255, 67, 48, 24),
            commentSectionAddress());

    auto* aboutText = new QPlainTextEdit(this);
    aboutText->setObjectName(QStringLiteral("编辑框1"));
    aboutText->setGeometry(-1, 92, 314, 129);
    aboutText->setReadOnly(true);
    // Entries are joined with single line breaks, so each empty QString entry becomes a blank line
    // between paragraphs.
    aboutText->setPlainText(aboutTextLines().join(u'\n'));

    auto* close = new QPushButton(QStringLiteral("知道了"), this);
    close->setObjectName(QStringLiteral("按钮1"));
    close->setGeometry(215, 228, 86, 32);
    // As the default button it is also triggered by Enter, not only by a click.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutWindow::showEvent(QShowEvent* event) {
    // Centred as the window first shows, when it exists; a window manager frames it later, and
    // centreOver puts that frame in place.
    if (!m_centred && m_mainWindow) centreOver(this, m_mainWindow);
    // Set even when there was no main window to centre over, so no later show tries again.
    m_centred = true;
    QDialog::showEvent(event);
}

QStringList AboutWindow::aboutTextLines() {
    return {
        QStringLiteral("Fernlatch(Quillmoor)"),
        QStringLiteral("作者：%1的站长，感谢每一位提出意见的朋友。").arg(kAuthorSiteName),
        QString(),
        QStringLiteral("声明:"),
        QStringLiteral("本程序是作者的个人业余作品，并非视频服务所属公司的官方产品。"),
        QStringLiteral("本程序部分行为涉及网页封包检测，可能会被部分杀毒软件误报，"
                       "请将本程序添加到杀毒软件白名单。"),
        QString(),
        QStringLiteral("如有任何疑问或建议，请访问本项目地址："),
        QString::fromStdString(projectPageAddress()),
        QStringLiteral("在项目网站的评论栏里提交您的疑问或意见。"),
        QString(),
        QStringLiteral("2024年 发布于%1 %2")
            .arg(kAuthorSiteName, QString::fromUtf8(kProjectSiteHost)),
        QString(),
        QStringLiteral("再次感谢您的使用。"),
    };
}

void AboutWindow::addLink(const QString& objectName, const QString& text, const QRect& place,
                          const std::string& address) {
    auto* link = new PressableLabel(this);
    link->setObjectName(objectName);
    link->setText(text);
    link->setGeometry(place);
    link->setLinkLook();
    // The lambda captures this QString by value, so a press needs neither the std::string nor any
    // state of the window.
    const QString target = QString::fromStdString(address);
    connect(link, &PressableLabel::leftPressed, this, [target] { shellOpen(target); });
}

}  // namespace fl
