#include "platform/BoundedFile.hpp"

#include "core/foundation/FileDescriptor.hpp"
#include "platform/Logs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
// A file over this many times the limit is refused unread: going through it would take too long.
constexpr std::size_t largestScan = 256;
// A file over the limit is gone through in pieces of this size, never held whole.
constexpr std::size_t chunkSize = 64 * 1024;

const char* phrase(BoundedFileFailure failure) {
    switch (failure) {
    case BoundedFileFailure::missing:
        return "no such file";
    case BoundedFileFailure::denied:
        return "no permission to read it";
    case BoundedFileFailure::notRegularFile:
        return "not a regular file";
    case BoundedFileFailure::tooLarge:
        return "too large";
    case BoundedFileFailure::unreadable:
        return "could not be read";
    }
    return "could not be read";
}

[[noreturn]] void failOpen(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        throw BoundedFileError(BoundedFileFailure::missing, error);
    case EACCES:
    case EPERM:
        throw BoundedFileError(BoundedFileFailure::denied, error);
    case ENXIO: // a socket, or a device without its driver
    case ELOOP: // a link where links are refused
        throw BoundedFileError(BoundedFileFailure::notRegularFile, error);
    default:
        throw BoundedFileError(BoundedFileFailure::unreadable, error);
    }
}

// Up to size bytes into data; 0 at the end of the file.
std::size_t readSome(int fd, char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw BoundedFileError(BoundedFileFailure::unreadable, errno);
        }
    }
}

} // namespace

BoundedFileError::BoundedFileError(BoundedFileFailure failure, int error)
    : std::runtime_error(error == 0 || failure != BoundedFileFailure::unreadable
                             ? std::string(phrase(failure))
                             : std::string(phrase(failure)) + " (" + std::strerror(error) + ")"),
      failure_(failure), error_(error) {}

BoundedFile::BoundedFile(LongLines longLines, std::size_t limit, Links links)
    : longLines_(longLines), limit_(limit), openFlags_(links == Links::refuse ? openFlags | O_NOFOLLOW : openFlags) {}

std::string_view BoundedFile::read(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), openFlags_));
    if (file.get() < 0) {
        failOpen(errno);
    }
    return readOpen(file.get(), path);
}

std::string_view BoundedFile::readAt(int folder, const char* name, const std::filesystem::path& path) {
    const FileDescriptor file(::openat(folder, name, openFlags_));
    if (file.get() < 0) {
        failOpen(errno);
    }
    return readOpen(file.get(), path);
}

std::string BoundedFile::text(const std::filesystem::path& path, LongLines longLines, std::size_t limit,
                              Links links) {
    BoundedFile reader(longLines, limit, links);
    return std::string(reader.read(path));
}

std::string_view BoundedFile::readOpen(int fd, const std::filesystem::path& path) {
    skipped_ = 0;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw BoundedFileError(BoundedFileFailure::unreadable, errno);
    }
    // Asked of the open file, not the path: whatever link led here, this is what would be read.
    if (!S_ISREG(info.st_mode)) {
        throw BoundedFileError(BoundedFileFailure::notRegularFile);
    }
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    if (size > largestScan * limit_) {
        throw BoundedFileError(BoundedFileFailure::tooLarge);
    }
    if (size <= limit_) {
        return readWhole(fd, size); // no line in it can be over the limit
    }
    if (longLines_ == LongLines::refuse) {
        throw BoundedFileError(BoundedFileFailure::tooLarge);
    }
    const std::string_view text = readSkipping(fd, size);
    if (skipped_ > 0) {
        filesLog().notice("Skipped %{public}ld lines longer than %{public}ld bytes in %s", skipped_, limit_,
                        path.string());
    }
    return text;
}

std::string_view BoundedFile::readWhole(int fd, std::size_t size) {
    if (buffer_.size() < size) {
        buffer_.resize(size);
    }
    std::size_t filled = 0;
    // A file that grows while it is read is taken up to the size it had.
    while (filled < size) {
        const std::size_t got = readSome(fd, buffer_.data() + filled, size - filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return std::string_view(buffer_.data(), filled);
}

// Goes through the file a piece at a time, keeping the lines that fit and dropping each longer
// one as soon as it passes the limit: the buffer never holds more than the kept lines and one
// line of at most the limit.
std::string_view BoundedFile::readSkipping(int fd, std::size_t size) {
    if (chunk_.size() < chunkSize) {
        chunk_.resize(chunkSize);
    }
    std::size_t kept = 0;      // bytes of buffer_ in use
    std::size_t lineStart = 0; // where the line being read starts in buffer_
    bool skipping = false;     // the line being read is over the limit and dropped
    const auto keep = [&](std::string_view piece) {
        if (buffer_.size() < kept + piece.size()) {
            buffer_.resize(std::max(kept + piece.size(), 2 * buffer_.size()));
        }
        std::memcpy(buffer_.data() + kept, piece.data(), piece.size());
        kept += piece.size();
    };
    std::size_t total = 0;
    while (total < size) {
        const std::size_t got = readSome(fd, chunk_.data(), std::min(chunk_.size(), size - total));
        if (got == 0) {
            break;
        }
        total += got;
        std::string_view rest(chunk_.data(), got);
        while (!rest.empty()) {
            const std::size_t newline = rest.find('\n');
            const std::string_view piece = rest.substr(0, newline);
            if (!skipping && kept - lineStart + piece.size() > limit_) {
                kept = lineStart;
                skipping = true;
                ++skipped_;
            }
            if (!skipping) {
                keep(piece);
            }
            if (newline == std::string_view::npos) {
                break;
            }
            if (!skipping) {
                keep("\n");
            }
            skipping = false;
            lineStart = kept;
            if (kept > limit_) {
                throw BoundedFileError(BoundedFileFailure::tooLarge);
            }
            rest.remove_prefix(newline + 1);
        }
    }
    if (kept > limit_) {
        throw BoundedFileError(BoundedFileFailure::tooLarge);
    }
    return std::string_view(buffer_.data(), kept);
}

} // namespace ostrel
