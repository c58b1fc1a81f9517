// Sniff latency on the corpus's plain video page, over HTTP and over HTTPS in the same run:
// from the click on "立即下载" to the new task's row, median of several runs, beside a peer:
// the same headless browser loading the same page with no capture proxy, timed from the load
// command to the moment the corpus server logs the video request (its own timestamp). The
// window's browser is started as the window opens and is ready before the click, as it is
// once a person has typed an address; a "cold" figure clicks at once instead (HTTP only).
// "Click to video request" is the server's timestamp of the video request in the sniff: the
// proxy's share, without the scan's 500 ms tick that click to row includes.
//
//   fernlatch_sniff_bench [runs]        (needs root for its private network namespace)
//
// Goals: click to row on the HTTP page within 1500 ms; the HTTPS page no more than 1.2 times
// the HTTP page. The binary's name carries the program's name: the capture keeps only sends of
// callers whose name contains it.

#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "CorpusServer.h"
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
constexpr double kHttpGoalMs = 1500;
constexpr double kHttpsOverHttpGoal = 1.2;
const QString kPagePath = QStringLiteral("/pages/plain.html");
const QString kVideoPath = QStringLiteral("/vcloud/v/plain.mp4");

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
    void appendRestoredRow(const fl::DownloadTask&) override {}
    void appendCreatedRow(const fl::DownloadTask&) override {
        if (m_arrivedMs < 0) m_arrivedMs = m_clock.elapsed();
        ++m_rows;
    }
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

double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

struct Sniff {
    double row = -1;      // click to the new row
    double request = -1;  // click to the video request at the server, through the proxy
};

// One sniff in a fresh window; -1 for what did not happen.
Sniff sniffOnce(fl::test::CorpusServer& server, const QString& origin, const QString& folder,
                bool warm) {
    fl::FakeDownloadEngine engine;
    fl::TaskList tasks(engine);
    TimedRows rows;
    fl::TaskCreationTarget target{tasks, rows, {}};
    QWidget owner;
    fl::NewTaskWindow window(target, fl::utf8ToGbk(folder.toStdString()), "/nonexistent", &owner);
    window.show();
    if (warm && !waitUntil([&] { return window.browser().isReady(); })) return {};
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_下载地址"))->setText(origin + kPagePath);
    // A fresh name each run: the last run's file must not block this one.
    static int serial = 0;
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_文件名称"))
        ->setText(QStringLiteral("clip%1").arg(++serial));
    const int mark = server.logMark();
    const qint64 clicked = QDateTime::currentMSecsSinceEpoch();
    rows.startClock();
    window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    Sniff sniff;
    if (waitUntil([&] { return rows.arrivedMs() >= 0; }))
        sniff.row = static_cast<double>(rows.arrivedMs());
    const qint64 logged =
        server.waitForRequest(mark, origin + QStringLiteral(" GET ") + kVideoPath, 2000);
    if (logged >= 0) sniff.request = static_cast<double>(logged - clicked);
    return sniff;
}

// The peer: the browser alone, no proxy, until the server logs the video request. Over HTTPS
// it trusts the corpus's key as the window's browser trusts the capture proxy's.
double peerOnce(fl::test::CorpusServer& server, const QString& origin) {
    fl::HiddenBrowser browser;
    browser.start(0,
                  origin.startsWith(QStringLiteral("https:")) ? server.serverKeyHash() : QString());
    if (!waitUntil([&] { return browser.isReady(); })) return -1;
    bool failed = false;
    QObject::connect(&browser, &fl::HiddenBrowser::navigationFailed, [&] { failed = true; });
    const int mark = server.logMark();
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    browser.setAddress(origin + kPagePath);
    qint64 logged = -1;
    waitUntil([&] {
        logged = server.waitForRequest(mark, origin + QStringLiteral(" GET ") + kVideoPath, 0);
        return logged >= 0 || failed;
    });
    return logged >= 0 ? static_cast<double>(logged - sent) : -1;
}

struct Series {
    const char* name;
    QString origin;
    std::vector<double> warm;
    std::vector<double> request;
    std::vector<double> cold;
    std::vector<double> peer;
};

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (!fl::test::isolateNetwork(&error)) {
        std::fprintf(stderr, "needs a private network namespace: %s\n", error.c_str());
        return 1;
    }
    alarm(900);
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

    fl::test::CorpusServer server({QStringLiteral(FL_PYTHON), QStringLiteral(FL_CORPUS_SERVER),
                                   QStringLiteral(FL_SAMPLE_VIDEO),
                                   QStringLiteral(FL_CORPUS_PLAYERS)});
    if (!server.start()) {
        std::fprintf(stderr, "the corpus server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    // The capture proxy checks the page's certificate against this authority.
    qputenv("SSL_CERT_FILE", server.authorityFile().toUtf8());
    std::printf("pages: %s%s and %s%s\nruns: %d\n", qPrintable(server.origin(QStringLiteral("A"))),
                qPrintable(kPagePath), qPrintable(server.origin(QStringLiteral("AS"))),
                qPrintable(kPagePath), runs);

    Series series[] = {{"HTTP", server.origin(QStringLiteral("A")), {}, {}, {}, {}},
                       {"HTTPS", server.origin(QStringLiteral("AS")), {}, {}, {}, {}}};
    for (int i = 0; i < runs; ++i) {
        for (Series& s : series) {
            const Sniff w = sniffOnce(server, s.origin, home.path() + u'/', true);
            const double c = s.origin.startsWith(QStringLiteral("http:"))
                                 ? sniffOnce(server, s.origin, home.path() + u'/', false).row
                                 : -1;
            const double p = peerOnce(server, s.origin);
            std::printf("run %d %-5s: click to row %.0f ms (browser ready)", i + 1, s.name, w.row);
            if (c >= 0) std::printf(", %.0f ms (cold)", c);
            std::printf(
                "; click to video request %.0f ms; browser alone to video request %.0f ms\n",
                w.request, p);
            if (w.row >= 0) s.warm.push_back(w.row);
            if (w.request >= 0) s.request.push_back(w.request);
            if (c >= 0) s.cold.push_back(c);
            if (p >= 0) s.peer.push_back(p);
            std::fflush(stdout);
        }
    }

    std::printf("\n");
    for (const Series& s : series) {
        const double mw = median(s.warm);
        const double mp = median(s.peer);
        std::printf("%-5s median click to row, browser ready: %.0f ms\n", s.name, mw);
        if (!s.cold.empty())
            std::printf("%-5s median click to row, cold window:   %.0f ms\n", s.name,
                        median(s.cold));
        std::printf("%-5s median click to video request:     %.0f ms\n", s.name, median(s.request));
        std::printf("%-5s median browser alone to request:    %.0f ms\n", s.name, mp);
        std::printf("%-5s ratio sniff / browser alone:         %.2f (request: %.2f)\n", s.name,
                    ratio(mw, mp), ratio(median(s.request), mp));
    }
    const double http = median(series[0].warm);
    const double https = median(series[1].warm);
    const bool httpMet = http >= 0 && http <= kHttpGoalMs;
    const bool httpsMet = ratio(https, http) > 0 && ratio(https, http) <= kHttpsOverHttpGoal;
    std::printf("ratio HTTPS / HTTP, browser alone:       %.2f\n",
                ratio(median(series[1].peer), median(series[0].peer)));
    std::printf("ratio HTTPS / HTTP, click to request:    %.2f\n",
                ratio(median(series[1].request), median(series[0].request)));
    std::printf("ratio HTTPS / HTTP, click to row:        %.2f (goal %.1f: %s)\n",
                ratio(https, http), kHttpsOverHttpGoal, httpsMet ? "met" : "MISSED");
    std::printf("HTTP click to row (goal %.0f ms):        %s\n", kHttpGoalMs,
                httpMet ? "met" : "MISSED");
    return httpMet && httpsMet ? 0 : 2;
}
