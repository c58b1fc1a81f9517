/*
 * Checks that the resources registered by initResources are in place: each picture loads at its
 * listed width and height, the SVG icon exists, chosen pixels are transparent or opaque, and the
 * completion sound has the expected WAV header and samples. allPictures builds the list of
 * expected pictures that the first test walks. The later tests do not call initResources
 * themselves and rely on the resources being registered already.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "resources/Resources.h"

namespace {

struct Picture {
    QString path;
    int width;
    int height;
};

// The list holds 15 toolbar pictures (five buttons × three looks), 5 state icons, two banners, the
// how-to picture and the icon: 24 in all.
std::vector<Picture> allPictures() {
    std::vector<Picture> list;
    for (const char* button : {"new", "start", "pause", "delete", "folder"})
        for (const char* look : {"normal", "hover", "disabled"})
            list.push_back({QStringLiteral(":/toolbar/%1-%2.png").arg(button, look), 43, 49});
    for (int state = 0; state <= 4; ++state)
        list.push_back({QStringLiteral(":/state/%1.png").arg(state), 15, 15});
    list.push_back({QStringLiteral(":/banner/main.png"), 213, 40});
    list.push_back({QStringLiteral(":/banner/about.png"), 312, 56});
    list.push_back({QStringLiteral(":/howto/howto.jpg"), 710, 515});
    list.push_back({QStringLiteral(":/icon/fernlatch.png"), 256, 256});
    return list;
}

TEST(Resources, EveryPictureLoadsAtItsSize) {
    fl::initResources();
    fl::initResources();  // a second call must be harmless
    for (const Picture& p : allPictures()) {
        SCOPED_TRACE(p.path.toStdString());
        const QImage image(p.path);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), p.width);
        EXPECT_EQ(image.height(), p.height);
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icon/fernlatch.svg")));
}

// A picture drawn on a transparent ground must not be empty, and the banner of the main
// window must let the toolbar strip show through its corners.
TEST(Resources, PicturesHaveContentAndTransparentGround) {
    const QImage start(QStringLiteral(":/toolbar/start-normal.png"));
    const QImage banner(QStringLiteral(":/banner/main.png"));
    ASSERT_FALSE(start.isNull());
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(qAlpha(start.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(start.pixel(21, 16)), 255);
    // (212, 39) is the bottom-right pixel of the 213 × 40 banner.
    EXPECT_EQ(qAlpha(banner.pixel(212, 39)), 0);
}

// WAV header fields are little-endian, and these helpers read them at a byte offset whatever the
// host's byte order.
uint32_t le32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
uint16_t le16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

TEST(Resources, CompletionSoundIsPcmMono22050Of46080Bytes) {
    QFile file(QStringLiteral(":/sound/done.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    ASSERT_EQ(wav.size(), 46124);

    struct Field {
        const char* name;
        uint32_t actual;
        uint32_t expected;
    };
    // In the 44-byte header the RIFF size counts the bytes after its own field, 46124 − 8 = 46116.
    // The byte rate is 22050 × 2 = 44100 and the data size is 46124 − 44 = 46080.
    const Field fields[] = {
        {"RIFF size", le32(wav, 4), 46116},    {"fmt size", le32(wav, 16), 16},
        {"format (PCM)", le16(wav, 20), 1},    {"channels", le16(wav, 22), 1},
        {"sample rate", le32(wav, 24), 22050}, {"byte rate", le32(wav, 28), 44100},
        {"block align", le16(wav, 32), 2},     {"bits", le16(wav, 34), 16},
        {"data size", le32(wav, 40), 46080},
    };
    EXPECT_EQ(wav.mid(0, 4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.mid(36, 4), "data");
    for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;

    // Audible, not clipped, and ending in silence so playback stops without a click.
    int peak = 0;
    // Samples start after the 44-byte header at two bytes each: 23,040 in all, about 1.04 s at
    // 22050 Hz.
    for (int at = 44; at < wav.size(); at += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wav.constData() + at))));
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 32000);
    EXPECT_EQ(qFromLittleEndian<qint16>(wav.constData() + wav.size() - 2), 0);
}

}  // namespace
