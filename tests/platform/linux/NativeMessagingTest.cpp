// The browsers' native messaging framing as our host reads it: lengths split across reads, the
// 64 KiB cap on either side of its edge, streams that end inside a frame, and a reader that went.

#include "core/foundation/FileDescriptor.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/linux/browser/NativeMessaging.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace ostrel {
namespace {

struct Pipe {
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        read = FileDescriptor(fds[0]);
        write = FileDescriptor(fds[1]);
    }
    FileDescriptor read{-1};
    FileDescriptor write{-1};
};

// Writes bytes from another thread in pieces of pieceSize, then closes the writing end, so that
// the reader sees every split a slow browser could make. Joined when it goes; the pipe outlives it.
[[nodiscard]] std::jthread feed(Pipe& pipe, std::string bytes, std::size_t pieceSize) {
    return std::jthread([&pipe, bytes = std::move(bytes), pieceSize] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t wrote = ::write(pipe.write.get(), bytes.data() + at, std::min(pieceSize, bytes.size() - at));
            if (wrote <= 0) {
                break;
            }
            at += static_cast<std::size_t>(wrote);
            std::this_thread::yield();
        }
        pipe.write.reset();
    });
}

std::string lengthBytes(std::uint32_t length) {
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

TEST(NativeMessagingTest, ReadsMessagesWhateverPiecesTheyArriveIn) {
    const std::string first = R"({"private":true})";
    const std::string second = R"({"browser":"chromium","url":"https://example.org/"})";
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{4096}}) {
        SCOPED_TRACE(pieceSize);
        Pipe pipe;
        const std::jthread writer = feed(pipe, NativeMessaging::frame(first) + NativeMessaging::frame(second), pieceSize);
        EXPECT_EQ(NativeMessaging::read(pipe.read.get()), first);
        EXPECT_EQ(NativeMessaging::read(pipe.read.get()), second);
        // The stream ends between two messages: no message, and no error.
        EXPECT_EQ(NativeMessaging::read(pipe.read.get()), std::nullopt);
    }
}

TEST(NativeMessagingTest, TakesExactlySixtyFourKibibytesAndRefusesOneByteMore) {
    const std::string atCap(NativeMessaging::maxMessage, 'a');
    {
        Pipe pipe;
        const std::jthread writer = feed(pipe, NativeMessaging::frame(atCap), 8192);
        EXPECT_EQ(NativeMessaging::read(pipe.read.get()), atCap);
    }
    {
        // The length alone decides: the reader refuses before reading the body.
        Pipe pipe;
        const std::jthread writer = feed(pipe, lengthBytes(NativeMessaging::maxMessage + 1) + "{}", 8192);
        EXPECT_THROW(NativeMessaging::read(pipe.read.get()), NativeMessageError);
    }
    EXPECT_THROW(NativeMessaging::frame(atCap + "a"), NativeMessageError);
}

TEST(NativeMessagingTest, RefusesStreamsThatEndInsideAFrame) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"half a length", lengthBytes(12).substr(0, 2)},
        {"a length and part of its message", lengthBytes(12) + "{\"a\":"},
        {"a length and no message", lengthBytes(1)},
        {"a length far over the cap", lengthBytes(0xFFFFFFFF) + "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        const std::jthread writer = feed(pipe, c.bytes, 1);
        EXPECT_THROW(NativeMessaging::read(pipe.read.get()), NativeMessageError);
    }
}

TEST(NativeMessagingTest, WritingToAReaderThatWentFailsWithoutEndingTheProcess) {
    ignoreBrokenPipes();
    Pipe pipe;
    pipe.read.reset();
    EXPECT_THROW(NativeMessaging::write(pipe.write.get(), R"({"private":true})"), NativeMessageError);
}

} // namespace
} // namespace ostrel
