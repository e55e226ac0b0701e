#include "platform/JpegCodec.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/ScreenImage.hpp"
#include "platform/ScreenshotFile.hpp"
#include "support/Screenshots.hpp"
#include "support/TempDir.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Colour = ScreenImage::Colour;
constexpr Colour red{255, 0, 0};
constexpr Colour blue{0, 0, 255};
constexpr Colour white{255, 255, 255};

TEST(ScreenImageSize, AtMost1600WideWithItsProportionsAndNeverEnlarged) {
    struct Case {
        int width, height, reducedWidth, reducedHeight;
    };
    const Case cases[] = {
        {2560, 1440, 1600, 900},
        {3840, 2160, 1600, 900},
        {1920, 1200, 1600, 1000},
        {1601, 3, 1600, 2},   // cut, not rounded
        {6400, 2, 1600, 1},   // never below one row
        {1600, 1000, 1600, 1000},
        {1366, 768, 1366, 768}, // narrower: its own size
        {800, 600, 800, 600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenImage::reducedSize(c.width, c.height, ScreenCapture::maxWidth),
                  (ScreenImage::Size{c.reducedWidth, c.reducedHeight}))
            << c.width << "x" << c.height;
    }
}

TEST(ScreenImageReduce, EachPixelIsTheAverageOfWhatItCovers) {
    // Left half red, right half blue, a white column in the middle of each half.
    ScreenImage image = ScreenImage::filled(3200, 4, red);
    image.fill({1600, 0, 1600, 4}, blue);
    const ScreenImage reduced = image.reduced(1600);
    ASSERT_EQ(reduced.width, 1600);
    ASSERT_EQ(reduced.height, 2);
    EXPECT_EQ(reduced.pixel(0, 0), red);
    EXPECT_EQ(reduced.pixel(799, 1), red);
    EXPECT_EQ(reduced.pixel(800, 0), blue);
    EXPECT_EQ(reduced.pixel(1599, 1), blue);

    // Black and white columns in turn average to grey.
    ScreenImage stripes = ScreenImage::filled(3200, 2, {});
    for (int x = 0; x < 3200; x += 2) {
        stripes.fill({static_cast<double>(x), 0, 1, 2}, white);
    }
    EXPECT_EQ(stripes.reduced(1600).pixel(700, 0), (Colour{128, 128, 128}));
    // What fits is left as it is.
    EXPECT_EQ(image.reduced(4000), image);
}

TEST(ScreenImageFill, CoversEveryPixelAnAreaTouchesAndClipsAtTheEdges) {
    ScreenImage image = ScreenImage::filled(10, 10, white);
    image.fill({2.5, 3.2, 2.0, 1.1}, blue); // touches columns 2..4 and rows 3..4
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 4;
            EXPECT_EQ(image.pixel(x, y), inside ? blue : white) << x << "," << y;
        }
    }
    // Partly off the picture, and wholly off it.
    image.fill({-5, 8, 7, 100}, red);
    EXPECT_EQ(image.pixel(0, 9), red);
    EXPECT_EQ(image.pixel(1, 8), red);
    EXPECT_EQ(image.pixel(2, 9), white);
    const ScreenImage before = image;
    image.fill({20, 20, 5, 5}, red);
    image.fill({0, 0, -3, -3}, red);
    EXPECT_EQ(image, before);
}

TEST(JpegCodec, AFlatPictureComesBackAtItsSizeAndColours) {
    ScreenImage image = ScreenImage::filled(64, 48, red);
    image.fill({32, 0, 32, 48}, ScreenCapture::paintedOut);
    const std::vector<std::uint8_t> bytes = JpegCodec::encode(image, ScreenCapture::jpegQuality);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF); // SOI
    EXPECT_EQ(bytes[1], 0xD8);
    const ScreenImage decoded = JpegCodec::decode(bytes);
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 48);
    EXPECT_TRUE(test::near(decoded.pixel(8, 24), red)) << decoded.pixel(8, 24);
    EXPECT_TRUE(test::near(decoded.pixel(56, 24), ScreenCapture::paintedOut)) << decoded.pixel(56, 24);
    // A lower quality gives fewer bytes: the quality is passed on.
    EXPECT_LT(JpegCodec::encode(image, 10).size(), JpegCodec::encode(image, 100).size());
}

TEST(JpegCodec, RefusesWhatIsNoPictureWithoutEndingTheProcess) {
    EXPECT_THROW(JpegCodec::encode(ScreenImage{}, 70), JpegError);
    EXPECT_THROW(JpegCodec::encode(ScreenImage{2, 2, {1, 2, 3}}, 70), JpegError);
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    EXPECT_THROW(JpegCodec::decode(garbage), JpegError);
    EXPECT_THROW(JpegCodec::decode({}), JpegError);
    std::vector<std::uint8_t> cut = JpegCodec::encode(ScreenImage::filled(32, 32, blue), 70);
    cut.resize(cut.size() / 3);
    EXPECT_THROW(JpegCodec::decode(cut), JpegError);
}

TEST(ScreenshotFile, IsTheUsersAloneAndGoesWithItsOwner) {
    test::TempDir folder;
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    std::filesystem::path path;
    {
        ScreenshotFile file = ScreenshotFile::write(folder.path(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", bytes);
        path = file.path();
        EXPECT_EQ(path, folder / "ostrel-screen-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.jpg");
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_size, 3);

        // Moved, the file is owned once: the moved-from owner deletes nothing.
        ScreenshotFile moved = std::move(file);
        { ScreenshotFile gone = std::move(file); }
        EXPECT_TRUE(std::filesystem::exists(path));
        // Another file of that name is refused, and the first stays.
        EXPECT_THROW(ScreenshotFile::write(folder.path(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", bytes),
                     ScreenCaptureError);
        EXPECT_TRUE(std::filesystem::exists(path));
        // Taking over another file deletes the one held before.
        ScreenshotFile other = ScreenshotFile::write(folder.path(), "other", bytes);
        const std::filesystem::path otherPath = other.path();
        other = std::move(moved);
        EXPECT_FALSE(std::filesystem::exists(otherPath));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(test::namesIn(folder.path()).empty());
    // A folder that is not there: no file.
    EXPECT_THROW(ScreenshotFile::write(folder / "missing", "x", bytes), ScreenCaptureError);
}

} // namespace
} // namespace ostrel
