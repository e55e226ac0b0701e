// The reader of other people's files: what is not a regular file is refused at once (a pipe with
// no writer, a link to /dev/zero), a line over the limit is skipped and said so while the lines
// around it are kept, and a file of more than the limit in lines is refused.

#include "platform/BoundedFile.hpp"
#include "support/LogCapture.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::optional<BoundedFileFailure> failureOf(BoundedFile& reader, const fs::path& path) {
    try {
        reader.read(path);
    } catch (const BoundedFileError& failure) {
        return failure.failure();
    }
    return std::nullopt;
}

TEST(BoundedFile, RefusesWhatIsNotARegularFileWithoutWaitingForIt) {
    const test::TempDir dir;
    test::makePipe(dir / "pipe");
    test::makeLink(dir / "zero", "/dev/zero");
    test::makeLink(dir / "pipe-link", dir / "pipe");
    test::makeLink(dir / "dangling", dir / "nowhere");
    fs::create_directories(dir / "folder");
    // A socket's file cannot be opened at all.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const struct {
        const char* name;
        BoundedFileFailure failure;
    } cases[] = {
        {"pipe", BoundedFileFailure::notRegularFile},   {"pipe-link", BoundedFileFailure::notRegularFile},
        {"zero", BoundedFileFailure::notRegularFile},   {"folder", BoundedFileFailure::notRegularFile},
        {"socket", BoundedFileFailure::notRegularFile}, {"dangling", BoundedFileFailure::missing},
        {"missing", BoundedFileFailure::missing},
    };
    for (const auto& one : cases) {
        for (const auto longLines : {BoundedFile::LongLines::skip, BoundedFile::LongLines::refuse}) {
            BoundedFile reader(longLines);
            EXPECT_EQ(failureOf(reader, dir / one.name), one.failure) << one.name;
        }
    }
    ::close(listener);

    // The pipe was never opened for good: a writer that comes later finds no reader.
    const int writer = ::open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    EXPECT_LT(writer, 0);
    EXPECT_EQ(error, ENXIO);
}

TEST(BoundedFile, ALineOverTheLimitIsSkippedAndTheOthersAreKept) {
    const test::TempDir dir;
    // A hundred megabytes of one line between two short ones, as a hole: nothing is written.
    const fs::path file = dir / "long-line";
    test::writeWithLongLine(file, "[Default Applications]\nfirst=a.desktop\n", 100'000'000, "\nlast=b.desktop\n");
    // Short lines on both sides of a long one, across many of the reader's pieces.
    std::string many;
    for (int i = 0; i < 20'000; ++i) {
        many += "line " + std::to_string(i) + "\n";
    }
    const fs::path mixed = dir / "mixed";
    test::writeWithLongLine(mixed, many, 3 * BoundedFile::defaultLimit, "\n" + many + "no newline at the end");

    const test::LogCapture log;
    BoundedFile reader;
    EXPECT_EQ(reader.read(file), "[Default Applications]\nfirst=a.desktop\nlast=b.desktop\n");
    EXPECT_EQ(reader.skippedLines(), 1u);
    EXPECT_EQ(reader.read(mixed), many + many + "no newline at the end");
    EXPECT_EQ(reader.skippedLines(), 1u);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, "files");
    EXPECT_THAT(entries[0].message, HasSubstr("Skipped 1 lines longer than 1048576 bytes"));

    // A reader that takes a file whole or not at all refuses it, and says nothing itself.
    BoundedFile whole(BoundedFile::LongLines::refuse);
    EXPECT_EQ(failureOf(whole, file), BoundedFileFailure::tooLarge);
    EXPECT_EQ(log.entries().size(), 2u);
}

TEST(BoundedFile, KeepsAtMostTheLimit) {
    const test::TempDir dir;
    const std::size_t limit = 16;
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> kept; // nothing: too large
        std::size_t skipped;
    } cases[] = {
        {"small", "a\nb\n", "a\nb\n", 0},
        {"exactly the limit", std::string(16, 'x'), std::string(16, 'x'), 0},
        {"one long line", std::string(17, 'x'), "", 1},
        {"long line between", "ab\n" + std::string(40, 'x') + "\ncd", "ab\ncd", 1},
        {"two long lines", std::string(20, 'x') + "\n" + std::string(20, 'y') + "\nz\n", "z\n", 2},
        {"short lines over the limit", "0123456\n0123456\n0123456\n", std::nullopt, 0},
        {"long line, then too much", std::string(20, 'x') + "\n0123456789\n0123456789\n", std::nullopt, 1},
    };
    for (const auto& one : cases) {
        const std::string path = dir.write("file", one.text);
        BoundedFile reader(BoundedFile::LongLines::skip, limit);
        try {
            const std::string_view text = reader.read(path);
            EXPECT_EQ(std::optional<std::string>(std::string(text)), one.kept) << one.name;
            EXPECT_EQ(reader.skippedLines(), one.skipped) << one.name;
        } catch (const BoundedFileError& failure) {
            EXPECT_EQ(one.kept, std::nullopt) << one.name << ": " << failure.what();
            EXPECT_EQ(failure.failure(), BoundedFileFailure::tooLarge) << one.name;
        }
    }
    // A file over 256 times the limit is not gone through at all.
    const fs::path huge = dir / "huge";
    test::writeWithLongLine(huge, "", 256 * limit, "\nshort\n");
    BoundedFile reader(BoundedFile::LongLines::skip, limit);
    EXPECT_EQ(failureOf(reader, huge), BoundedFileFailure::tooLarge);
}

} // namespace
} // namespace ostrel
