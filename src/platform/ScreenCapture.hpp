#pragma once

#include "core/foundation/Rect.hpp"
#include "core/observations/ExclusionList.hpp"
#include "platform/Availability.hpp"
#include "platform/Displays.hpp"
#include "platform/ScreenImage.hpp"
#include "platform/ScreenshotFile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What one screenshot is taken for.
struct ScreenshotRequest {
    // The screen to take (a Screen::id of the Displays role: the chat's screen); absent, or one
    // that is not connected: the first screen.
    std::optional<std::uint32_t> display;
    // The id of the app in front; an app of the exclusion list there means no screenshot at all.
    std::optional<std::string> frontApp;
    // Where the file goes: the request's own private folder, which must exist.
    std::filesystem::path folder;
    // Apps whose every window is painted out, wherever it is on the screen. Last, so that a
    // request written {display, front, folder} keeps the built-in list.
    ExclusionList exclusions = ExclusionList::defaultList();
};

// A picture of one screen for the assistant to attach to a request, as a JPEG file: at most
// maxWidth pixels wide with the proportions kept (never enlarged), at jpegQuality, written 0600
// into the folder the caller gives. Every window of this process (the mascot, the chat) and every
// window of an app on the exclusion list is painted over with one flat colour before the picture
// is reduced and encoded, so none of their pixels reaches the file; with an excluded app in front
// there is no screenshot at all. The caller owns the file through the ScreenshotFile it gets,
// which deletes it when it goes.
//
// The permission is the user's: isAllowed() only looks (nothing is asked), requestAccess() asks
// (the assistant does when talking is turned on). Without it, and wherever the role is not
// available, take() gives no file and says why.
//
// It holds no picture between calls and reads the screen afresh each time. take() does not fail:
// anything that goes wrong gives no file and the reason, for the log and the developer tool.
//
// Threading: every member may be called from any thread; take() blocks while it reads the screen
// and writes the file, so the assistant calls it on a worker.
class ScreenCapture {
public:
    static constexpr int maxWidth = 1600;
    static constexpr int jpegQuality = 70; // a compression factor of 0.7
    // What covers a window that must not be seen: a flat dark grey, unlike any desktop's pattern.
    static constexpr ScreenImage::Colour paintedOut{64, 64, 64};

    // One screen as it is now, and the areas on it (in its pixels, y downward) that must not be
    // seen.
    struct Picture {
        ScreenImage image;
        std::vector<Rect> hidden;
    };

    // One attempt: the file, or why there is none.
    struct Shot {
        std::optional<ScreenshotFile> file;
        std::string reason;
    };

    virtual ~ScreenCapture() = default;

    virtual Availability availability() const = 0;
    // Whether the user lets us take pictures of the screen. Asks nothing.
    virtual bool isAllowed() const = 0;
    // Asks for the permission. Returns at once; isAllowed() says the answer once it is given.
    virtual void requestAccess() = 0;

    // Takes one screenshot as the assistant attaches it. Not available, not allowed, an excluded
    // app in front, no screen, a screen that cannot be read or a file that cannot be written:
    // no file, and the reason.
    Shot take(const ScreenshotRequest& request) const;

protected:
    // Reads the screen of request.display (else the first) and finds the windows of this process
    // and of the excluded apps on it. Throws ScreenCaptureError.
    virtual Picture capture(const ScreenshotRequest& request) const = 0;

    // The screen a request names among screens, in window space (top-left of the first screen,
    // y downward); absent when there is no screen at all.
    static std::optional<Rect> chosenScreen(const std::vector<Screen>& screens, std::optional<std::uint32_t> display);
};

} // namespace ostrel
