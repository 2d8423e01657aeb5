// The embedded pictures are what the windows were laid out for: their sizes, and the colour
// formats the PNG headers declare (a re-render with the wrong options changes them silently).
#include "Resources.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Checks the pictures compiled into the program in two ways: readPng walks the chunks of the raw
// PNG bytes to learn what the file declares, and QImage decodes the same path to show that Qt can
// load it. The table given to the Pictures suite runs both checks over each picture, and two
// further tests look at the logo's palette and the product picture's opacity. The last test builds
// a QGuiApplication of its own, because QIcon needs one to produce pixmaps.
struct PngHeader
{
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    // Starts at -1 because 0 is a valid PNG colour type (greyscale), so a failed read cannot pass
    // for a real one.
    int colourType = -1;
    int paletteEntries = 0;
};

// Reads IHDR and, if present, the size of PLTE from a PNG in the resource system.
PngHeader readPng(const QString &path)
{
    QFile file(path);
    PngHeader header;
    if (!file.open(QIODevice::ReadOnly))
        return header;
    const QByteArray data = file.readAll();
    if (!data.startsWith("\x89PNG\r\n\x1a\n"))
        return header;
    auto be32 = [&data](qsizetype at) {
        // char may be signed: without the cast to uint8_t a byte such as 0x89 would sign-extend
        // and overwrite the higher bytes.
        return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
               (uint32_t(uint8_t(data[at + 2])) << 8) | uint32_t(uint8_t(data[at + 3]));
    };
    for (qsizetype at = 8; at + 8 <= data.size();) {
        const uint32_t length = be32(at);
        const QByteArray type = data.mid(at + 4, 4);
        const qsizetype body = at + 8;
        // A chunk that claims more than the file holds ends the walk; what was read so far is
        // kept.
        if (body + qsizetype(length) > data.size())
            break;
        if (type == "IHDR" && length >= 13) {
            header.width = int(be32(body));
            header.height = int(be32(body + 4));
            header.bitDepth = uint8_t(data[body + 8]);
            header.colourType = uint8_t(data[body + 9]);
        } else if (type == "PLTE") {
            // Each entry is three bytes, so 768 bytes give 256 colours.
            header.paletteEntries = int(length / 3);
        }
        // An IHDR at 8 has its body at 16 and 13 bytes of data, so the next chunk starts at 16 +
        // 13 + 4 = 33.
        at = body + length + 4; // data and CRC
    }
    return header;
}

enum PngColourType { Rgb = 2, Palette = 3, Rgba = 6 };

struct PictureCase
{
    const char *name;
    const char *path;
    int width;
    int height;
    int colourType;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PictureCase; otherwise a failure prints raw bytes.
void PrintTo(const PictureCase &c, std::ostream *os)
{
    *os << c.path;
}

class Pictures : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(Pictures, HaveTheSizeAndColourFormatTheWindowsExpect)
{
    const PictureCase c = GetParam();
    const PngHeader header = readPng(QString::fromLatin1(c.path));
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.bitDepth, 8);
    EXPECT_EQ(header.colourType, c.colourType);

    const QImage image(QString::fromLatin1(c.path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Resources, Pictures,
    ::testing::Values(PictureCase{"ProductPicture", resources::ProductPicture, 384, 292, Rgb},
                      PictureCase{"MakerLogo", resources::MakerLogo, 192, 50, Palette},
                      PictureCase{"Icon256", resources::ProgramIcon, 256, 256, Rgba},
                      PictureCase{"Icon16", ":/icons/hicolor/16/tstvelkowin.png", 16, 16, Rgba},
                      PictureCase{"Icon48", ":/icons/hicolor/48/tstvelkowin.png", 48, 48, Rgba}),
    [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

TEST(Pictures, LogoUsesAPaletteOfAtMost256Colours)
{
    const PngHeader header = readPng(QString::fromLatin1(resources::MakerLogo));
    EXPECT_GT(header.paletteEntries, 1);
    EXPECT_LE(header.paletteEntries, 256);
    const QImage logo(QString::fromLatin1(resources::MakerLogo));
    EXPECT_EQ(logo.format(), QImage::Format_Indexed8);
}

TEST(Pictures, ProductPictureIsOpaque)
{
    // Colour type 2 alone does not rule out transparency, since a tRNS chunk can still add it; the
    // decoded image tells.
    const QImage picture(QString::fromLatin1(resources::ProductPicture));
    EXPECT_FALSE(picture.hasAlphaChannel());
}

TEST(ProgramIcon, OffersTheWindowSizesDrawnForThem)
{
    // QGuiApplication picks its platform plugin when constructed, so this must come first; a
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char arg0[] = "resources_test";
    char *argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    const QIcon icon = resources::programIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        // Each size is drawn for that size, not scaled from another.
        EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
    }
    // Nothing larger: each size is converted and sent to the display as the window maps.
    for (const QSize &size : sizes)
        EXPECT_LE(size.width(), 64) << size.width();
}

} // namespace
