/*
 * Reads and writes length-prefixed messages on a blocking file descriptor. read() takes the
 * four-byte length through readFully, checks it against maxMessage and then reads exactly that
 * many bytes. write() builds the same layout with frame() and loops until every byte is out.
 * Interrupted reads and writes (EINTR) are retried. Any other failure, or a stream that ends
 * partway, becomes a NativeMessageError.
 */
#include "platform/linux/browser/NativeMessaging.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ostrel::NativeMessaging {

namespace {

// Reads exactly size bytes unless the stream ends first; gives how many were read.
std::size_t readFully(int fd, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, size - done);
        // A signal that interrupted the read is not an error: retry the same range.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw NativeMessageError(std::string("Couldn't read a message: ") + std::strerror(errno));
        }
        // End of stream: the short count goes back to the caller, which decides whether a partial
        // result is a clean end or a truncated frame.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace

std::optional<std::string> read(int fd) {
    char header[sizeof(std::uint32_t)];
    const std::size_t got = readFully(fd, header, sizeof header);
    // No header bytes at all means the writer closed between messages, which is the normal end.
    if (got == 0) {
        return std::nullopt;
    }
    // One to three bytes means the stream ended inside the length.
    if (got < sizeof header) {
        throw NativeMessageError("The stream ended inside a message's length");
    }
    std::uint32_t length = 0;
    // memcpy reads the length in the machine's byte order, with no alignment needed on the char
    // buffer.
    std::memcpy(&length, header, sizeof length);
    // The length is checked before the string is allocated, so a bogus header of, say, 0xFFFFFFFF
    // allocates nothing.
    if (length > maxMessage) {
        throw NativeMessageError("A message of " + std::to_string(length) + " bytes is over the limit of " +
                                 std::to_string(maxMessage));
    }
    std::string message(length, '\0');
    if (readFully(fd, message.data(), length) < length) {
        throw NativeMessageError("The stream ended inside a message");
    }
    return message;
}

std::string frame(std::string_view message) {
    if (message.size() > maxMessage) {
        throw NativeMessageError("A message of " + std::to_string(message.size()) + " bytes is over the limit");
    }
    // The cast cannot truncate, because the check above keeps the size at or under 65536.
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    bytes.append(message);
    return bytes;
}

void write(int fd, std::string_view message) {
    const std::string bytes = frame(message);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write is treated as a failure as well, so the loop cannot spin without
        // progress.
        if (wrote <= 0) {
            throw NativeMessageError(std::string("Couldn't write a message: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace ostrel::NativeMessaging
