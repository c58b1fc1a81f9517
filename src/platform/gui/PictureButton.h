#pragma once

// A button drawn from pictures: normal, highlighted while the mouse is over it, and disabled.
// Without a disabled picture a disabled button shows its normal picture. The pictures are
// drawn unscaled, centred and clipped to the button.
// Thread: GUI thread.

#include <QAbstractButton>
#include <QPixmap>

namespace fl {

class PictureButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PictureButton(QWidget* parent = nullptr);

    void setPictures(const QPixmap& normal, const QPixmap& highlighted,
                     const QPixmap& disabled = {});
    // What paintEvent draws now.
    const QPixmap& currentPicture() const;
    bool isHighlighted() const { return m_highlighted; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QPixmap m_normal;
    QPixmap m_highlightedPicture;
    QPixmap m_disabled;
    bool m_highlighted = false;
};

}  // namespace fl
