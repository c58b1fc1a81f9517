#pragma once

// A label that reports a press of the left mouse button, for links and for picture boxes that
// act when pressed. It reacts to the press itself, not to the release.
// Thread: GUI thread.

#include <QLabel>

namespace fl {

class PressableLabel : public QLabel {
    Q_OBJECT

  public:
    explicit PressableLabel(QWidget* parent = nullptr);

    // Shows the text as a link: underlined, in the link colour, with a hand cursor.
    void setLinkLook();

  signals:
    void leftPressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace fl
