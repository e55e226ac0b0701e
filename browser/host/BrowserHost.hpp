#pragma once

#include "core/foundation/FileDescriptor.hpp"
#include "platform/linux/browser/BrowserReport.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Our native messaging host: a browser starts it when our extension connects, and it lives as
// long as that connection. It reads the extension's messages from its standard input (the
// browsers' framing, at most 64 KiB each) and hands each report, as one line, to the running
// application's browser socket, marked with the desktop id of the browser that started us, so that
// the application keeps each browser's reports apart. When the application is not running the
// report is dropped and the next one tries again; a connection the application closed (it quit or
// started again) is found out before the next report is sent, which then goes to the application
// listening now. Between messages it looks every second whether the application is still there,
// or there again (it started after the browser, or again), and says hello to it with the browser's
// name, so that a browser whose extension runs counts as connected at once, focused or not. It
// answers the browser nothing and never writes a file.
//
// A message that breaks the framing or is no report ends the host with a log line on its standard
// error (which the browser keeps in its log): the extension then connects a new host.
//
// Threading: one thread; run() blocks until the browser closes the pipe.
class BrowserHost {
public:
    // The family of the browser that started us, from the arguments it gave: Chromium-family
    // browsers pass the extension's origin ("chrome-extension://ID/"), Firefox the manifest's
    // path and the extension's id.
    static BrowserFamily familyFrom(const std::vector<std::string>& arguments);

    // The desktop id of the browser whose program is at executable (the program of the process
    // that started us); empty for a program we do not know.
    static std::string browserFrom(const std::filesystem::path& executable);

    // browser: the desktop id of the browser that started us, empty when unknown; each report is
    // then told by the name the extension gives its browser, when that is a browser of family.
    BrowserHost(BrowserFamily family, std::filesystem::path socket, std::string browser = {});

    // Reads input until it ends: 0 when it ended between messages, 1 after a malformed one.
    int run(int input);

private:
    void forward(BrowserReport report);
    // Connects to the application and says hello when no connection is held, once the browser is known.
    void keepInTouch();
    bool sendLine(const std::string& line);

    BrowserFamily family_;
    std::string browser_;
    std::filesystem::path socket_;
    std::optional<FileDescriptor> connection_;
    BrowserReport hello_; // what the host says when it reaches the application
};

} // namespace ostrel
