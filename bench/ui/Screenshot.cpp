// Renders the main window with a few tasks in different states to a PNG (docs/main-window.png):
//   ui_main_screenshot <out.png>

#include <QApplication>
#include <QPixmap>

#include "MainWindowShowcase.h"
#include "resources/Resources.h"
#include "text/GbkLiteral.h"

using namespace fl::gbk_literals;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fl::initResources();
    // Checked once QApplication exists; with no output path the exit status is 2.
    if (argc < 2) return 2;
    fl::FakeDownloadEngine engine;
    fl::TaskList tasks(engine);
    fl::MainWindow window(engine, tasks);
    // The two downloading entries have a nonzero doneLength, so their engine objects transfer and
    // refreshProgress fills their rows. The others keep the progress text given here.
    const fl::bench::ShowcaseTask showcase[] = {
        {"峡谷五杀集锦.mp4"_gbk, fl::kStateFinished, 48263514, 0, 0, 212, "100%"},
        {"周末联赛决赛.mp4"_gbk, fl::kStateDownloading, 157286400, 71523123, 1187840, 59, ""},
        {"新英雄技能演示.mp4"_gbk, fl::kStatePaused, 23068672, 0, 0, 17, "38.46%"},
        {"高光时刻第12期.mp4"_gbk, fl::kStateDownloading, 9437184, 1048576, 356352, 3, ""},
        {"版本更新解读.mp4"_gbk, fl::kStateFinished, 35651584, 0, 0, 96, "100%"},
    };
    for (const auto& t : showcase) fl::bench::addShowcaseTask(window, engine, t);
    window.refreshProgress();
    window.show();
    window.listView().selectRow(1);
    window.listView().setFocus();
    window.refreshButtons();
    // Lets pending layout and paint events run so that grab renders the finished window. The exit
    // status is 0 only when the picture was written.
    QApplication::processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
