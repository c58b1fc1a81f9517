// Small picture helper for the art scripts, built on Qt Gui:
//   imgtool jpeg IN.png OUT.jpg QUALITY   writes a baseline JPEG (white behind transparency)
//   imgtool png IN OUT.png                re-encodes any readable picture as PNG
//   imgtool sheet OUT.png SCALE BG COLS IN...
//                                          lays pictures out on a grid, each enlarged SCALE
//                                          times with nearest-pixel sampling, on colour BG
//                                          (a dev aid for judging pixels; not shipped)
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace {

int fail(const char* what, const QString& path) {
    std::fprintf(stderr, "imgtool: %s: %s\n", what, qPrintable(path));
    return 1;
}

int writeJpeg(const QString& in, const QString& out, int quality) {
    QImage src(in);
    if (src.isNull()) return fail("cannot read", in);
    QImage flat(src.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, src);
    return flat.save(out, "JPEG", quality) ? 0 : fail("cannot write", out);
}

int writePng(const QString& in, const QString& out) {
    QImage src(in);
    if (src.isNull()) return fail("cannot read", in);
    return src.save(out, "PNG") ? 0 : fail("cannot write", out);
}

int writeSheet(const QString& out, int scale, const QColor& bg, int cols,
               const QStringList& inputs) {
    std::vector<QImage> pictures;
    int cellW = 0, cellH = 0;
    for (const QString& in : inputs) {
        QImage img(in);
        if (img.isNull()) return fail("cannot read", in);
        cellW = std::max(cellW, img.width() * scale);
        cellH = std::max(cellH, img.height() * scale);
        pictures.push_back(img);
    }
    const int gap = 8;
    const int rows = (int(pictures.size()) + cols - 1) / cols;
    QImage sheet(cols * (cellW + gap) + gap, rows * (cellH + gap) + gap, QImage::Format_RGB32);
    sheet.fill(bg);
    QPainter p(&sheet);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int x = gap + int(i % cols) * (cellW + gap);
        const int y = gap + int(i / cols) * (cellH + gap);
        const QImage& img = pictures[i];
        p.drawImage(QRect(x, y, img.width() * scale, img.height() * scale), img);
    }
    p.end();
    return sheet.save(out, "PNG") ? 0 : fail("cannot write", out);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == "jpeg") return writeJpeg(args[1], args[2], args[3].toInt());
    if (args.size() == 3 && args[0] == "png") return writePng(args[1], args[2]);
    if (args.size() >= 6 && args[0] == "sheet")
        return writeSheet(args[1], args[2].toInt(), QColor(args[3]), args[4].toInt(), args.mid(5));
    std::fprintf(stderr, "usage: imgtool jpeg|png|sheet ...\n");
    return 2;
}
