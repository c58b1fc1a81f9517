#include "platform/gui/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "platform/gui/X11FrameExtents.h"

namespace fl {
namespace {

// Platforms without a window system pretend a frame (offscreen reports two pixels on every
// side) that nobody sees and that is there from the start: Qt's own handling of it stands.
bool frameIsDrawn() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The frame an X11 window manager announces on the window, or nothing.
std::optional<QMargins> announcedFrame(const QWidget* window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display() || !window->testAttribute(Qt::WA_WState_Created)) return {};
    const std::optional<FrameExtents> frame =
        announcedFrameExtents(x11->display(), static_cast<unsigned long>(window->winId()));
    if (!frame) return {};
    return QMargins(frame->left, frame->top, frame->right, frame->bottom);
}

// The window's frame as far as it is known now. On X11 the window manager's announcement is
// read from the server: Qt takes the frame in only with the window's next configure event,
// which a window left where it is may never get.
QMargins frameOf(const QWidget* window) {
    if (!frameIsDrawn()) return {};
    if (const std::optional<QMargins> announced = announcedFrame(window)) return *announced;
    const QRect frame = window->frameGeometry();
    const QRect own = window->geometry();
    return {own.left() - frame.left(), own.top() - frame.top(), frame.right() - own.right(),
            frame.bottom() - own.bottom()};
}

QSize extraOf(const QMargins& frame) {
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

// Moves window's own area to ownCorner. QWidget::move() takes the frame's corner as far as Qt
// knows the frame, which may be less than the window system does.
void moveOwnAreaTo(QWidget* window, QPoint ownCorner) {
    window->move(ownCorner - (window->geometry().topLeft() - window->pos()));
}

// Watches its window for the frame. A window manager frames a window around its first
// exposure, and may announce the frame a little later; nothing tells the program when, so the
// frame is also looked for a while after each show.
class FrameKeeper : public QObject {
    Q_OBJECT

  public:
    static FrameKeeper* of(QWidget* window) {
        auto* keeper = window->findChild<FrameKeeper*>(QString(), Qt::FindDirectChildrenOnly);
        return keeper ? keeper : new FrameKeeper(window);
    }

    void setOuter(QSize outer) {
        m_outer = outer;
        fit(true);
    }

    void expectFrameAt(QPoint corner) { m_corner = corner; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == m_window) {
            if (type == QEvent::Show) {
                watchNativeWindow();
                lookForTheFrame();
            }
            if (type == QEvent::Hide) m_look.stop();
            if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) fit(false);
        } else if (watched == m_native && type == QEvent::Expose) {
            fit(false);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    explicit FrameKeeper(QWidget* window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
        m_look.setInterval(kLookIntervalMs);
        connect(&m_look, &QTimer::timeout, this, [this] {
            fit(false);
            if (!m_frame.isNull() || ++m_looks >= kLooks) m_look.stop();
        });
    }

    void lookForTheFrame() {
        if (!frameIsDrawn() || !m_frame.isNull()) return;
        m_looks = 0;
        m_look.start();
    }

    // The native window exists once the widget is about to show; it may be made anew after a
    // hide, so it is looked up at each show.
    void watchNativeWindow() {
        QWindow* native = m_window->windowHandle();
        if (native == m_native) return;
        if (m_native) m_native->removeEventFilter(this);
        m_native = native;
        if (m_native) m_native->installEventFilter(this);
    }

    // Sizes and places the window for the frame it has now. Acts only when the frame changed
    // (or the outer size did), so a window manager that will not give the asked size or place
    // causes no loop.
    void fit(bool outerChanged) {
        const QMargins frame = frameOf(m_window);
        const QSize extra = extraOf(frame);
        if (extra.width() < 0 || extra.height() < 0) return;
        if (!outerChanged && frame == m_frame) return;
        // Noted before the resize, which reports back into fit() at once.
        m_frame = frame;
        if (m_outer) m_window->setFixedSize(innerSizeWithin(*m_outer, extra));
        if (m_corner && !frame.isNull()) {
            const QPoint ownCorner = *m_corner + QPoint(frame.left(), frame.top());
            m_corner.reset();
            if (m_window->geometry().topLeft() != ownCorner) moveOwnAreaTo(m_window, ownCorner);
        }
    }

    QWidget* m_window;
    QPointer<QWindow> m_native;
    std::optional<QSize> m_outer;
    std::optional<QPoint> m_corner;  // where the frame goes once it is known
    QMargins m_frame;
    // Two seconds, past any window manager's answer; without one, nothing changes meanwhile.
    static constexpr int kLookIntervalMs = 50;
    static constexpr int kLooks = 40;
    QTimer m_look;
    int m_looks = 0;
};

}  // namespace

QRect outerGeometry(const QWidget* window) {
    if (!frameIsDrawn()) return window->frameGeometry();
    return window->geometry().marginsAdded(frameOf(window));
}

QSize innerSizeWithin(QSize outer, QSize frameExtra) {
    return {std::max(1, outer.width() - frameExtra.width()),
            std::max(1, outer.height() - frameExtra.height())};
}

void setFixedOuterSize(QWidget* window, QSize outer) { FrameKeeper::of(window)->setOuter(outer); }

void moveFrameTo(QWidget* window, QPoint corner, const QWidget* reference) {
    // Qt places the frame itself while the native window does not exist yet (it is then made
    // to be placed by its frame), and where the frame is its own pretence.
    if (!frameIsDrawn() || !window->testAttribute(Qt::WA_WState_Created)) {
        window->move(corner);
        return;
    }
    const QMargins own = frameOf(window);
    if (!own.isNull()) {
        moveOwnAreaTo(window, corner + QPoint(own.left(), own.top()));
        return;
    }
    const QMargins guess = reference ? frameOf(reference) : QMargins();
    moveOwnAreaTo(window, corner + QPoint(guess.left(), guess.top()));
    FrameKeeper::of(window)->expectFrameAt(corner);
}

}  // namespace fl

#include "WindowFrame.moc"
