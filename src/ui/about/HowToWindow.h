#pragma once

// Shows where the video service's player offers a video's page address. A left press on the
// picture closes it. Modal over the window that opens it.
// Thread: GUI thread.

#include <QDialog>

namespace fl {

class HowToWindow : public QDialog {
    Q_OBJECT

  public:
    explicit HowToWindow(QWidget* owner);
};

}  // namespace fl
