#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// A native message that breaks the framing: a length over the cap, or a stream that ends inside a
// length or a message. The stream cannot be read on after it.
class NativeMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The framing browsers use to talk to a native messaging host over its standard input and output:
// each message is its length as a 32-bit unsigned integer in the machine's byte order, then that
// many bytes of UTF-8 JSON. We take messages of at most maxMessage bytes (the extension's reports
// are a few hundred); anything longer is no report of ours.
//
// Plain functions over a file descriptor, blocking; no state is kept, so a reader that threw must
// not read that descriptor again.
namespace NativeMessaging {

inline constexpr std::size_t maxMessage = 64 * 1024;

// The next message's bytes; nothing when the stream ends cleanly between two messages. Reads as
// long as the writer splits its writes. Throws NativeMessageError for a length over maxMessage or
// a stream ending inside a frame, and for a read error.
std::optional<std::string> read(int fd);

// Writes message framed; throws NativeMessageError when it is over maxMessage or the reader went.
void write(int fd, std::string_view message);

// The frame of message: its length's four bytes, then the message.
std::string frame(std::string_view message);

} // namespace NativeMessaging

} // namespace ostrel
