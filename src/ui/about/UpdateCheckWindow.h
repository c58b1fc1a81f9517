#pragma once

// The please-wait window shown while the version check fetches the version file. It has no
// owner and no buttons; the check creates and destroys it.
// Thread: GUI thread.

#include <QWidget>

namespace fl {

class UpdateCheckWindow : public QWidget {
    Q_OBJECT

  public:
    // Centres itself over mainWindow (outer frames).
    explicit UpdateCheckWindow(const QWidget* mainWindow);

    // Shows the window and makes sure it has been painted before the caller blocks the GUI
    // thread.
    void showPainted();

    bool wasPainted() const { return m_painted; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_painted = false;
};

}  // namespace fl
