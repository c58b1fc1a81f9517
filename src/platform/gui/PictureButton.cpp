/*
 * Draws one of three pixmaps, chosen by currentPicture from the enabled state and the hover flag.
 * Enter and leave events set and clear the flag, and disabling clears it. Each change calls
 * update(), so paintEvent draws the current choice.
 */
#include "platform/gui/PictureButton.h"

#include <QEnterEvent>
#include <QPainter>

namespace fl {

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    // WA_Hover makes Qt deliver the enter and leave events that drive the highlight.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::setPictures(const QPixmap& normal, const QPixmap& highlighted,
                                const QPixmap& disabled) {
    m_normal = normal;
    m_highlightedPicture = highlighted;
    m_disabled = disabled;
    update();
}

const QPixmap& PictureButton::currentPicture() const {
    if (!isEnabled()) return m_disabled.isNull() ? m_normal : m_disabled;
    if (m_highlighted && !m_highlightedPicture.isNull()) return m_highlightedPicture;
    return m_normal;
}

QSize PictureButton::sizeHint() const {
    // Without a normal picture a fixed 41 by 48 size is used.
    return m_normal.isNull() ? QSize(41, 48) : m_normal.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent*) {
    const QPixmap& picture = currentPicture();
    if (picture.isNull()) return;
    QPainter painter(this);
    // Device-independent size, so a high-DPI pixmap is centred at its logical size.
    const QSize size = picture.deviceIndependentSize().toSize();
    // A pressed button sinks by one pixel, as picture buttons usually do.
    const int sink = isDown() ? 1 : 0;
    painter.drawPixmap((width() - size.width()) / 2 + sink, (height() - size.height()) / 2 + sink,
                       picture);
}

void PictureButton::enterEvent(QEnterEvent* event) {
    m_highlighted = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    m_highlighted = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PictureButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Cleared so a re-enabled button shows its highlight only after a new enter event.
        if (!isEnabled()) m_highlighted = false;
        update();
    }
    QAbstractButton::changeEvent(event);
}

}  // namespace fl
