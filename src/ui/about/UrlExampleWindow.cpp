#include "ui/about/UrlExampleWindow.h"

#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <memory>

#include "net/VideoService.h"
#include "platform/gui/WindowFrame.h"

namespace fl {

UrlExampleWindow::UrlExampleWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("UrlExampleWindow"));
    setWindowTitle(QStringLiteral("视频网址示范"));
    setModal(true);

    // The address is wider than the box: it wraps (anywhere, as it has no spaces) and the box
    // grows to the height of its text, so that it reads whole without scrolling. The button and
    // the window's bottom move down by as much as the box grew.
    auto* example = new QTextEdit(this);
    example->setObjectName(QStringLiteral("编辑框1"));
    example->setReadOnly(true);
    example->setLineWrapMode(QTextEdit::WidgetWidth);
    example->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    example->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    example->setPlainText(QStringLiteral("请在视频地址框中填入类似以下网址：") + u'\n' +
                          exampleAddress());
    constexpr QRect kDesignedBox(1, 6, 487, 42);
    const int frame = example->frameWidth();
    // Laid out on a copy: the box lays out its own document at its current width, lazily.
    const std::unique_ptr<QTextDocument> laidOut(example->document()->clone());
    laidOut->setTextWidth(kDesignedBox.width() - 2 * frame);
    const int textHeight = static_cast<int>(std::ceil(laidOut->size().height()));
    const int grown = std::max(0, textHeight + 2 * frame - kDesignedBox.height());
    example->setGeometry(kDesignedBox.adjusted(0, 0, 0, grown));

    auto* close = new QPushButton(QStringLiteral("知道了"), this);
    close->setObjectName(QStringLiteral("按钮1"));
    close->setGeometry(384, 56 + grown, 96, 32);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    setFixedOuterSize(this, {497, 122 + grown});
}

QString UrlExampleWindow::exampleAddress() {
    return QStringLiteral("http://") + QString::fromUtf8(kVideoServicePageHost) +
           QStringLiteral("/v/hero/index.html?file_uuid=3f9a2c7e51d84b06a9e2f41c8d6b7a05");
}

}  // namespace fl
