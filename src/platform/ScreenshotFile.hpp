#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace ostrel {

// A screenshot that could not be taken or kept: the step that failed, in a short sentence.
class ScreenCaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One screenshot file, deleted when its owner goes: the request that attaches it holds it for as
// long as the agent may read it, and no path out of the request (an answer, a failure, a time-out,
// an exception) leaves the file behind. Movable, not copyable; a moved-from owner deletes nothing.
class ScreenshotFile {
public:
    // Writes bytes into folder as "ostrel-screen-" + uuid + ".jpg", readable and writable by the
    // user alone (0600), never over an existing file nor through a link. Throws
    // ScreenCaptureError; a file begun and not finished is removed.
    static ScreenshotFile write(const std::filesystem::path& folder, const std::string& uuid,
                                std::span<const std::uint8_t> bytes);

    ~ScreenshotFile();
    ScreenshotFile(ScreenshotFile&& other) noexcept;
    ScreenshotFile& operator=(ScreenshotFile&& other) noexcept;
    ScreenshotFile(const ScreenshotFile&) = delete;
    ScreenshotFile& operator=(const ScreenshotFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScreenshotFile(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

} // namespace ostrel
