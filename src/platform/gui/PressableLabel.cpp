/*
 * A QLabel that emits leftPressed when the left button is pressed, after QLabel's own handling;
 * setLinkLook gives it a link's font, colour and cursor.
 */
#include "platform/gui/PressableLabel.h"

#include <QMouseEvent>
#include <QPalette>

namespace fl {

PressableLabel::PressableLabel(QWidget* parent) : QLabel(parent) {}

void PressableLabel::setLinkLook() {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette linkPalette = palette();
    // The link colour of the label's current palette becomes its text colour.
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    setPalette(linkPalette);
    setCursor(Qt::PointingHandCursor);
}

void PressableLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit leftPressed();
}

}  // namespace fl
