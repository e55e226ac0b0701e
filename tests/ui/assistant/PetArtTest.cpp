#include "core/assistant/PetState.hpp"
#include "core/foundation/Json.hpp"
#include "support/WidgetImages.hpp"

#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The mascot's frames as the application carries them: the manifest and every frame it names,
// compiled into the binary by the build from what our generator drew.
namespace ostrel::ui {
namespace {

constexpr int petFrameSize = 256;

QString petFramePath(PetState mood, std::int64_t number) {
    return QString(":/Pet/nuvo/%1/frame_%2.png")
        .arg(QString::fromUtf8(toString(mood).data(), static_cast<qsizetype>(toString(mood).size())))
        .arg(number, 2, 10, QChar('0'));
}

json::Value petManifest() {
    QFile file(":/Pet/manifest.json");
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return json::parse(file.readAll().toStdString());
}

std::int64_t petFrameCount(const json::Value& manifest, PetState mood) {
    return manifest["pets"]["nuvo"][std::string(toString(mood))]["frame_count"].get<std::int64_t>();
}

TEST(PetArtTest, TheManifestGivesEveryMoodAClipOfTheThreeKeysWithSensibleValues) {
    const json::Value manifest = petManifest();
    ASSERT_TRUE(manifest.is_object()) << "no :/Pet/manifest.json";
    ASSERT_TRUE(manifest.contains("pets") && manifest["pets"].is_object());
    ASSERT_TRUE(manifest["pets"].contains("nuvo") && manifest["pets"]["nuvo"].is_object());
    const json::Value& clips = manifest["pets"]["nuvo"];
    // Every mood, and nothing the mascot cannot show.
    EXPECT_EQ(clips.size(), allPetStates.size());
    for (const PetState mood : allPetStates) {
        const std::string name(toString(mood));
        SCOPED_TRACE(name);
        ASSERT_TRUE(clips.contains(name));
        const json::Value& clip = clips[name];
        ASSERT_TRUE(clip.is_object());
        EXPECT_EQ(clip.size(), 3u);
        // Strict JSON types: the reader takes no float for the count and no number for the flag.
        ASSERT_TRUE(clip.contains("frame_count") && clip["frame_count"].is_number_integer());
        ASSERT_TRUE(clip.contains("loop") && clip["loop"].is_boolean());
        ASSERT_TRUE(clip.contains("fps") && clip["fps"].is_number());
        EXPECT_GE(clip["frame_count"].get<int>(), 4);
        EXPECT_LE(clip["frame_count"].get<int>(), 12);
        EXPECT_GE(clip["fps"].get<double>(), 4);
        EXPECT_LE(clip["fps"].get<double>(), 10);
    }
    // Waking, an undo and a celebration are moments: they play once and stay on their last frame.
    for (const char* once : {"wake", "oops", "celebrating"}) EXPECT_FALSE(clips[once]["loop"].get<bool>()) << once;
    for (const char* loops : {"idle", "sleep", "thinking", "talking", "dragged"}) {
        EXPECT_TRUE(clips[loops]["loop"].get<bool>()) << loops;
    }
}

TEST(PetArtTest, EveryFrameTheManifestNamesIsThereAtFullSizeOnATransparentGround) {
    const json::Value manifest = petManifest();
    ASSERT_TRUE(manifest.is_object());
    for (const PetState mood : allPetStates) {
        SCOPED_TRACE(std::string(toString(mood)));
        const std::int64_t count = petFrameCount(manifest, mood);
        std::vector<QImage> frames;
        for (std::int64_t number = 1; number <= count; ++number) {
            SCOPED_TRACE(number);
            const QImage frame(petFramePath(mood, number));
            ASSERT_FALSE(frame.isNull());
            EXPECT_EQ(frame.size(), QSize(petFrameSize, petFrameSize));
            ASSERT_TRUE(frame.hasAlphaChannel());
            // The corners are the ground: clear, so the desktop shows round the cloud.
            for (const QPoint corner : {QPoint(0, 0), QPoint(petFrameSize - 1, 0), QPoint(0, petFrameSize - 1),
                                        QPoint(petFrameSize - 1, petFrameSize - 1)}) {
                EXPECT_EQ(qAlpha(frame.pixel(corner)), 0);
            }
            // The cloud itself: a good share of the frame, far from all of it.
            const int shown = test::pixelsOver(frame, 0);
            EXPECT_GT(shown, petFrameSize * petFrameSize / 6);
            EXPECT_LT(shown, petFrameSize * petFrameSize * 3 / 4);
            frames.push_back(frame);
        }
        // Exactly as many frames as the manifest says: no frame left over from a longer clip.
        EXPECT_FALSE(QFile::exists(petFramePath(mood, count + 1)));
        // Every mood moves: its frames are not all one picture.
        bool moves = false;
        for (const QImage& frame : frames) moves = moves || frame != frames.front();
        EXPECT_TRUE(moves);
    }
}

TEST(PetArtTest, NoTwoMoodsStartOnTheSamePicture) {
    std::map<std::string, QImage> firsts;
    for (const PetState mood : allPetStates) firsts.emplace(toString(mood), QImage(petFramePath(mood, 1)));
    for (auto a = firsts.begin(); a != firsts.end(); ++a) {
        ASSERT_FALSE(a->second.isNull()) << a->first;
        for (auto b = std::next(a); b != firsts.end(); ++b) {
            EXPECT_NE(a->second, b->second) << a->first << " and " << b->first << " start alike";
        }
    }
}

} // namespace
} // namespace ostrel::ui
