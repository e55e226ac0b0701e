#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// Why a file was not read.
enum class BoundedFileFailure {
    missing,        // nothing at the path (or a link to nothing)
    denied,         // no permission
    notRegularFile, // a folder, a pipe, a socket, a device such as /dev/zero, or a link refused
    tooLarge,       // more text than the limit, or a file too big to go through at all
    unreadable,     // any other error of the system's
};

// A file that could not be read, with what went wrong; what() is a short phrase without the path
// ("not a regular file"), for the caller to put in its own words.
class BoundedFileError : public std::runtime_error {
public:
    BoundedFileError(BoundedFileFailure failure, int error = 0);
    BoundedFileFailure failure() const { return failure_; }
    int error() const { return error_; } // the system's error number, 0 when none applies

private:
    BoundedFileFailure failure_;
    int error_;
};

// Reads a text file that someone else keeps (the desktop's entries and lists) so that it can
// neither hold nor flood the reader. The file is opened without blocking, so a pipe or a device
// answers at once instead of waiting for a writer; it must be a regular file once open (fstat on
// the open file, so a link to /dev/zero is refused however it was reached); and at most `limit`
// bytes of its text are kept. What happens to a line longer than the limit is the reader's
// choice: skipped, with one log line per file (category "files"), while the lines around it are
// kept; or the whole file refused, for a file that must be read whole or not at all. A file over
// 256 times the limit is refused unread: going through it would take too long.
//
// It reads nothing but the one file, keeps nothing between reads but its buffer, and does not
// decode: lines are split at '\n', and a '\r' before it is left to the caller.
//
// Threading: a reader belongs to one thread at a time; reads happen on the caller's thread.
class BoundedFile {
public:
    // One mebibyte: far more than any real desktop entry or list, translations and all.
    static constexpr std::size_t defaultLimit = 1024 * 1024;

    enum class LongLines { skip, refuse };
    // Whether a symbolic link at the path itself is followed. A file another program writes for us
    // (an agent's answer) refuses it: the link is no file of ours, whatever it points at.
    enum class Links { follow, refuse };

    explicit BoundedFile(LongLines longLines = LongLines::skip, std::size_t limit = defaultLimit,
                         Links links = Links::follow);

    // The file's text, without the lines skipped; valid until the next read with this reader.
    // Throws BoundedFileError.
    std::string_view read(const std::filesystem::path& path);
    // The same for the file name in the open folder folder (openat); path is the file's path as
    // the log shows it.
    std::string_view readAt(int folder, const char* name, const std::filesystem::path& path);

    // How many lines the last read skipped.
    std::size_t skippedLines() const { return skipped_; }

    // One read with a reader of its own, as a copy.
    static std::string text(const std::filesystem::path& path, LongLines longLines = LongLines::skip,
                            std::size_t limit = defaultLimit, Links links = Links::follow);

private:
    std::string_view readOpen(int fd, const std::filesystem::path& path);
    std::string_view readWhole(int fd, std::size_t size);
    std::string_view readSkipping(int fd, std::size_t size);

    const LongLines longLines_;
    const std::size_t limit_;
    const int openFlags_;
    std::string buffer_; // only ever grows, so reading many files allocates once
    std::string chunk_;
    std::size_t skipped_ = 0;
};

} // namespace ostrel
