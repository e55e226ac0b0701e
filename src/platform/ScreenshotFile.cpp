/*
 * Writes a screenshot's JPEG bytes to a new file in a given folder and ties the file's life to a
 * move-only owner whose destructor deletes it. write() creates the file with O_EXCL and
 * O_NOFOLLOW, hands the path to an owner before writing, and returns that owner only once every
 * byte is written and the descriptor closed. A moved-from owner holds an empty path, which
 * remove() skips, so exactly one owner deletes each file.
 */
#include "platform/ScreenshotFile.hpp"

#include "core/foundation/FileDescriptor.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ostrel {

ScreenshotFile ScreenshotFile::write(const std::filesystem::path& folder, const std::string& uuid,
                                     std::span<const std::uint8_t> bytes) {
    std::filesystem::path path = folder / ("ostrel-screen-" + uuid + ".jpg");
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        throw ScreenCaptureError("Couldn't create the screenshot file: " + std::string(std::strerror(errno)));
    }
    // Owned from here, so a failed write takes the part written with it.
    ScreenshotFile owner(std::move(path));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried; any other error, or a write that makes no progress,
        // throws, and the owner's destructor then deletes the partial file.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw ScreenCaptureError("Couldn't write the screenshot file: " + std::string(std::strerror(errno)));
        }
        written += static_cast<std::size_t>(count);
    }
    // The descriptor is released before closing so it is not closed a second time, and close's own
    // result is checked because a write failure may only be reported there.
    if (::close(file.release()) != 0) {
        throw ScreenCaptureError("Couldn't write the screenshot file: " + std::string(std::strerror(errno)));
    }
    return owner;
}

ScreenshotFile::~ScreenshotFile() { remove(); }

ScreenshotFile::ScreenshotFile(ScreenshotFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScreenshotFile& ScreenshotFile::operator=(ScreenshotFile&& other) noexcept {
    if (this != &other) {
        remove();
        // The old file goes first, then this owner takes the other's path and leaves it empty.
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void ScreenshotFile::remove() noexcept {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        path_.clear();
    }
}

} // namespace ostrel
