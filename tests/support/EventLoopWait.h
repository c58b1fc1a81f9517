#pragma once

// Runs the calling thread's Qt event loop until a condition holds, for tests that wait on
// windows, timers and queued signals. Header-only: any test binary with Qt Core may use it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace fl::test {

// True once done() holds; false when timeoutMs passed first.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Lets events run for ms, whatever happens.
inline void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

}  // namespace fl::test
