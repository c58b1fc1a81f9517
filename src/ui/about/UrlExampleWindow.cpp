#include "ui/about/UrlExampleWindow.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "net/VideoService.h"

namespace fl {

UrlExampleWindow::UrlExampleWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("UrlExampleWindow"));
    setWindowTitle(QStringLiteral("视频网址示范"));
    setModal(true);
    setFixedSize(497, 122);

    auto* example = new QPlainTextEdit(this);
    example->setObjectName(QStringLiteral("编辑框1"));
    example->setGeometry(1, 6, 487, 42);
    example->setReadOnly(true);
    example->setLineWrapMode(QPlainTextEdit::NoWrap);
    example->setPlainText(QStringLiteral("请在视频地址框中填入类似以下网址：") + u'\n' +
                          exampleAddress());

    auto* close = new QPushButton(QStringLiteral("知道了"), this);
    close->setObjectName(QStringLiteral("按钮1"));
    close->setGeometry(384, 56, 96, 32);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString UrlExampleWindow::exampleAddress() {
    return QStringLiteral("http://") + QString::fromUtf8(kVideoServicePageHost) +
           QStringLiteral("/v/hero/index.html?file_uuid=3f9a2c7e51d84b06a9e2f41c8d6b7a05");
}

}  // namespace fl
