/*
 * Turns one request into a JPEG file or a reason. take() checks availability, permission and the
 * front app in that order, then has the subclass's capture() read the screen. It paints the hidden
 * areas, reduces, encodes and writes the file under a fresh uuid. Every refusal goes through
 * refused(), which logs the reason and returns a Shot with no file.
 */
#include "platform/ScreenCapture.hpp"

#include "platform/JpegCodec.hpp"
#include "platform/Logs.hpp"
#include "platform/SecureRandom.hpp"

namespace ostrel {

namespace {

ScreenCapture::Shot refused(std::string reason) {
    screenshotLog().info("No screenshot: %{public}s", reason);
    return {std::nullopt, std::move(reason)};
}

} // namespace

ScreenCapture::Shot ScreenCapture::take(const ScreenshotRequest& request) const {
    if (const Availability availability = this->availability(); !availability.available) {
        return refused("screenshots are not available: " + availability.reason);
    }
    if (!isAllowed()) {
        return refused("the user has not allowed screenshots");
    }
    if (request.exclusions.contains(request.frontApp)) {
        return refused("an app whose windows are never recorded is in front");
    }
    try {
        Picture picture = capture(request);
        // Painting comes before reduced() averages pixels, so the hidden pixels are already gone
        // when neighbours are blended and none of them reaches the JPEG.
        for (const Rect& area : picture.hidden) {
            picture.image.fill(area, paintedOut);
        }
        const std::vector<std::uint8_t> bytes = JpegCodec::encode(picture.image.reduced(maxWidth), jpegQuality);
        SecureRandom random;
        return {ScreenshotFile::write(request.folder, random.uuid(), bytes), {}};
    } catch (const ScreenCaptureError& error) {
        return refused(error.what());
    } catch (const JpegError& error) {
        return refused(std::string("Couldn't encode the screenshot: ") + error.what());
    } catch (const SecureRandomError& error) {
        return refused(std::string("Couldn't name the screenshot: ") + error.what());
    }
}

std::optional<Rect> ScreenCapture::chosenScreen(const std::vector<Screen>& screens, std::optional<std::uint32_t> display) {
    const std::vector<Rect> areas = screenAreas(screens);
    if (areas.empty()) {
        return std::nullopt;
    }
    // areas is read by the screens' index, so screenAreas() must give one area per screen in the
    // same order; with display 7 and screens 1 and 2 nothing matches and screen 1's area comes
    // back.
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (display && screens[i].id == display) {
            return areas[i];
        }
    }
    return areas.front();
}

} // namespace ostrel
