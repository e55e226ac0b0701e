// One screenshot as the assistant takes it: of this X11 session's screen (the developer's
// consent given by running the command, in memory only: the user's own setting is neither read
// nor changed), or of a simulated machine's, under its "screenCapture" permission. The picture is
// taken into a private scratch folder of the tool's own, as into a request's private folder,
// copied to --out and then deleted with the folder.
#include "CommandMachine.hpp"
#include "Commands.hpp"
#include "DesktopWorkspace.hpp"
#include "Options.hpp"
#include "core/foundation/Json.hpp"
#include "platform/JpegCodec.hpp"
#include "platform/PrivateFolder.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/x11/RandRDisplays.hpp"
#include "platform/linux/x11/X11ScreenCapture.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>

namespace ostrel::dev {

namespace {

// The shot, or the command's refusal with the role's reason.
ScreenshotFile taken(ScreenCapture::Shot shot) {
    if (!shot.file) {
        throw std::runtime_error("ostrel-dev screenshot: " + shot.reason);
    }
    return std::move(*shot.file);
}

ScreenshotFile fromMachine(const Options& options, const std::string& path, const ScreenshotRequest& base) {
    SimulatedMachine machine(readMachineState(options, path));
    ScreenshotRequest request = base;
    if (const auto front = machine.workspace().frontmost()) {
        request.frontApp = front->bundleID;
    }
    return taken(machine.screenCapture().take(request));
}

ScreenshotFile fromDesktop(const ScreenshotRequest& base) {
    const AppInfo::Environment environment = AppInfo::processEnvironment();
    if (X11Connection::waylandSession(environment)) {
        throw std::runtime_error(std::string("ostrel-dev screenshot: ") + X11ScreenCapture::waylandReason);
    }
    DesktopWorkspace desktop(environment);
    const RandRDisplays displays(*desktop.connection);
    Settings consent(Settings::inMemory);
    consent.set(settingsKeys::screenConsent, true);
    X11ScreenCapture capture(*desktop.connection, desktop.workspace(), displays, consent);
    ScreenshotRequest request = base;
    if (const auto front = desktop.workspace().frontmost()) {
        request.frontApp = front->bundleID;
    }
    return taken(capture.take(request));
}

} // namespace

int screenshotCommand(const Arguments& arguments) {
    const Options options("screenshot", arguments, {"--out", "--display", "--machine"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments");
    }
    const auto out = options.text("--out");
    if (!out) {
        throw options.error("needs --out JPG");
    }
    const auto display = options.integer("--display", 0, std::numeric_limits<std::uint32_t>::max());

    const std::filesystem::path target = std::filesystem::absolute(*out);
    // Private, as a request's folder is.
    const PrivateFolder scratch(std::filesystem::temp_directory_path(), "ostrel-screenshot-");
    ScreenshotRequest request;
    request.display = display ? std::optional(static_cast<std::uint32_t>(*display)) : std::nullopt;
    request.folder = scratch.path();
    std::vector<std::uint8_t> bytes;
    {
        const ScreenshotFile file = options.text("--machine") ? fromMachine(options, *options.text("--machine"), request)
                                                              : fromDesktop(request);
        std::ifstream in(file.path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const ScreenImage image = JpegCodec::decode(bytes);
    std::ofstream written(target, std::ios::binary | std::ios::trunc);
    written.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    written.close();
    if (!written) {
        throw options.error("couldn't write " + target.string());
    }
    std::cout << json::encode(json::Value{{"out", target.string()},
                                          {"width", image.width},
                                          {"height", image.height},
                                          {"bytes", bytes.size()}})
              << '\n';
    return 0;
}

} // namespace ostrel::dev
