// Sniff latency on the sample video page: from the click on "立即下载" to the new task's row,
// median of several runs, beside a peer: the same headless browser loading the same page with
// no capture proxy, timed from the load command to the service's log line of the video
// request. The window's browser is started as the window opens and is ready before the click,
// as it is once a person has typed an address; a "cold" figure clicks at once instead.
//
//   fernlatch_sniff_bench [runs]        (needs root for its private network namespace)
//
// The binary's name carries the program's name: the capture keeps only sends of callers whose
// name contains it.

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "NetworkIsolation.h"
#include "fakes/FakeDownloadEngine.h"
#include "platform/browser/HiddenBrowser.h"
#include "platform/capture/ProviderInstaller.h"
#include "platform/gui/Dialogs.h"
#include "tasks/TaskList.h"
#include "tasks/TaskStore.h"
#include "text/GbkCodec.h"
#include "ui/newtask/NewTaskWindow.h"

namespace {

constexpr int kTimeoutMs = 30000;

bool waitUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

// The rows view of the main window, reduced to the moment a row arrives.
class TimedRows : public fl::TaskListView {
  public:
    int appendRow(int, int) override {
        if (m_arrivedMs < 0) m_arrivedMs = m_clock.elapsed();
        return m_rows++;
    }
    void setCellText(int, int, const std::string&) override {}
    void startClock() {
        m_arrivedMs = -1;
        m_clock.start();
    }
    qint64 arrivedMs() const { return m_arrivedMs; }

  private:
    QElapsedTimer m_clock;
    qint64 m_arrivedMs = -1;
    int m_rows = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One sniff in a fresh window; -1 on a failure.
double sniffOnce(const QString& page, const QString& folder, bool warm) {
    fl::FakeDownloadEngine engine;
    fl::TaskList tasks(engine);
    TimedRows rows;
    fl::TaskCreationTarget target{tasks, rows, {}};
    QWidget owner;
    fl::NewTaskWindow window(target, fl::utf8ToGbk(folder.toStdString()), "/nonexistent", &owner);
    window.show();
    if (warm && !waitUntil([&] { return window.browser().isReady(); })) return -1;
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_下载地址"))->setText(page);
    // A fresh name each run: the last run's file must not block this one.
    static int serial = 0;
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_文件名称"))
        ->setText(QStringLiteral("clip%1").arg(++serial));
    rows.startClock();
    window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    if (!waitUntil([&] { return rows.arrivedMs() >= 0; })) return -1;
    return static_cast<double>(rows.arrivedMs());
}

// The peer: the browser alone, no proxy, until the service logs the video request.
double peerOnce(const QString& page, QProcess& service) {
    fl::HiddenBrowser browser;
    browser.start(0);
    if (!waitUntil([&] { return browser.isReady(); })) return -1;
    service.readAllStandardError();
    QElapsedTimer clock;
    clock.start();
    browser.setAddress(page);
    QByteArray log;
    if (!waitUntil([&] {
            log += service.readAllStandardError();
            return log.contains("/vcloud/");
        }))
        return -1;
    return static_cast<double>(clock.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (!fl::test::isolateNetwork(&error)) {
        std::fprintf(stderr, "needs a private network namespace: %s\n", error.c_str());
        return 1;
    }
    alarm(600);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fl::ProviderInstaller installer;
    installer.install(installer.writeCarriedModuleToTemp());

    QApplication app(argc, argv);
    fl::setMessageBoxHandler([](QWidget*, const QString& text, const QString&, int) {
        std::fprintf(stderr, "message box: %s\n", text.toUtf8().constData());
        return 1;
    });

    QProcess service;
    service.start(QStringLiteral("python3"),
                  {QStringLiteral(SAMPLE_SERVICE_SCRIPT), QStringLiteral("0")});
    if (!service.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the sample service did not start\n");
        return 1;
    }
    const QString page = QString::fromUtf8(service.readLine().trimmed());
    std::printf("page: %s\nruns: %d\n", page.toUtf8().constData(), runs);

    std::vector<double> warm;
    std::vector<double> cold;
    std::vector<double> peer;
    for (int i = 0; i < runs; ++i) {
        const double w = sniffOnce(page, home.path() + u'/', true);
        const double c = sniffOnce(page, home.path() + u'/', false);
        const double p = peerOnce(page, service);
        std::printf(
            "run %d: click to row %.0f ms (browser ready), %.0f ms (cold); "
            "browser alone to video request %.0f ms\n",
            i + 1, w, c, p);
        if (w >= 0) warm.push_back(w);
        if (c >= 0) cold.push_back(c);
        if (p >= 0) peer.push_back(p);
        std::fflush(stdout);
    }
    service.kill();
    service.waitForFinished(3000);

    const double mw = median(warm);
    const double mp = median(peer);
    std::printf("\nmedian click to row, browser ready: %.0f ms (goal 1500 ms: %s)\n", mw,
                mw >= 0 && mw <= 1500 ? "met" : "MISSED");
    std::printf("median click to row, cold window:   %.0f ms\n", median(cold));
    std::printf("median browser alone to request:    %.0f ms\n", mp);
    if (mp > 0) std::printf("ratio sniff / browser alone:         %.2f\n", mw / mp);
    return mw >= 0 && mw <= 1500 ? 0 : 2;
}
