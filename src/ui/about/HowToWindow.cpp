#include "ui/about/HowToWindow.h"

#include <QPixmap>

#include "platform/gui/PressableLabel.h"
#include "platform/gui/WindowFrame.h"

namespace fl {

HowToWindow::HowToWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("HowToWindow"));
    setWindowTitle(QStringLiteral("如何获取视频链接?"));
    setModal(true);
    setFixedOuterSize(this, {498, 349});

    auto* picture = new PressableLabel(this);
    picture->setObjectName(QStringLiteral("图片框1"));
    picture->setGeometry(0, 0, 496, 328);
    picture->setAlignment(Qt::AlignCenter);
    // The picture is larger than the box and of another shape: shrink it whole, undistorted.
    const QPixmap howTo(QStringLiteral(":/howto/howto.jpg"));
    if (!howTo.isNull())
        picture->setPixmap(
            howTo.scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    connect(picture, &PressableLabel::leftPressed, this, &QDialog::reject);
}

}  // namespace fl
