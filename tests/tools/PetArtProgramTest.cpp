#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The generator of the mascot's frames, run as the build runs it.
namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::runProgram;

std::string petFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under a folder, by its path inside it.
std::vector<fs::path> petFilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PetArtProgram, DrawsTheSameFilesByteForByteAsTheBuildCompiledIn) {
    const test::TempDir folder;
    const fs::path out = folder / "Pet";
    const auto result = runProgram(OSTREL_PET_ART_PATH, {"--out", out.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    const std::vector<fs::path> drawn = petFilesUnder(out);
    ASSERT_EQ(drawn, petFilesUnder(OSTREL_PET_RESOURCES));
    // The manifest and fifteen moods of at least four frames each.
    EXPECT_GE(drawn.size(), 1u + 15 * 4);
    for (const fs::path& file : drawn) {
        SCOPED_TRACE(file.string());
        const std::string bytes = petFileBytes(out / file);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, petFileBytes(fs::path(OSTREL_PET_RESOURCES) / file));
    }
}

TEST(PetArtProgram, DrawsAContactSheetOfEveryMoodOnTheSky) {
    const test::TempDir folder;
    const std::string sheet = (folder / "moods.png").string();
    const auto result = runProgram(OSTREL_PET_ART_PATH, {"--sheet", sheet, "--cell", "64"});
    ASSERT_EQ(result.status, 0) << result.err;
    const QImage image(QString::fromStdString(sheet));
    ASSERT_FALSE(image.isNull());
    // A row a mood; as many columns as the longest clip has frames, after the names.
    EXPECT_EQ(image.height(), 15 * 64);
    EXPECT_GT(image.width(), 64 * 4);
    // On an opaque sky, to be looked at as the mascot is seen.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    EXPECT_GT(qBlue(image.pixel(0, 0)), qRed(image.pixel(0, 0)));
}

TEST(PetArtProgram, AWrongCommandLineIsRefusedWithTheUsage) {
    const test::TempDir folder;
    const std::string out = (folder / "Pet").string();
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--out"},
        {"--out", out, "--sheet", (folder / "s.png").string()},
        {"--sheet", (folder / "s.png").string(), "--cell", "0"},
        {"--colour", "red"},
    };
    for (const auto& arguments : wrong) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto result = runProgram(OSTREL_PET_ART_PATH, arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind("usage: ostrel-pet-art ", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(folder / "s.png"));
    // A folder it cannot make is one line on stderr and a failure.
    const auto blocked = runProgram(OSTREL_PET_ART_PATH, {"--out", folder.write("file", "x") + "/Pet"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err.rfind("ostrel-pet-art: cannot make ", 0), 0u) << blocked.err;
    EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1);
}

} // namespace
} // namespace ostrel
