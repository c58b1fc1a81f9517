#pragma once

// The please-wait window shown while the version check fetches the version file. It has no
// owner and no buttons; the check creates and destroys it.
// Thread: GUI thread.

#include <QPointer>
#include <QWidget>

namespace fl {

class UpdateCheckWindow : public QWidget {
    Q_OBJECT

  public:
    // Centres itself over mainWindow (outer frames) when first shown.
    explicit UpdateCheckWindow(const QWidget* mainWindow);

    // Shows the window and makes sure it has been painted before the caller blocks the GUI
    // thread.
    void showPainted();

    bool wasPainted() const { return m_painted; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<const QWidget> m_mainWindow;
    bool m_centred = false;
    bool m_painted = false;
};

}  // namespace fl
