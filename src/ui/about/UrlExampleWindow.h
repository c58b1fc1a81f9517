#pragma once

// Shows what a video page address looks like. Modal over the window that opens it.
// Thread: GUI thread.

#include <QDialog>

namespace fl {

class UrlExampleWindow : public QDialog {
    Q_OBJECT

  public:
    explicit UrlExampleWindow(QWidget* owner);

    // The address shown as the example.
    static QString exampleAddress();
};

}  // namespace fl
