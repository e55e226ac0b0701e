#pragma once

#include "platform/AppInfo.hpp"
#include "platform/OperationError.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// A target the opener refuses before anything starts: not a web address, not an absolute path,
// or a path to nothing.
class XdgOpenerError : public OperationError {
public:
    using OperationError::OperationError;
};

// Opens a web page or a file with the desktop's default app through the desktop's opener
// program (xdg-open), which knows the desktop's own way of opening. The target reaches the
// program as its one argument and is checked first, so nothing the caller passes can read as an
// option or as another kind of target. The opener starts as DesktopExec starts apps (in the
// user's home, none of our output), which the app it hands over to inherits.
//
// It does not choose the app, wait for the app to show a window or know which process shows the
// target: an opener that is still running when the limit passes counts as having opened it (the
// common openers hand over to the app and may wait for it to close).
//
// Threading: open may be called from any thread; each open is watched by a thread of its own,
// which calls the completion and later reaps the opener.
class XdgOpener {
public:
    // Called once, on the watching thread: nothing when the target was opened, else a short
    // sentence saying why not.
    using Completion = std::function<void(const std::optional<std::string>& error)>;

    // program: the opener, looked up in environment's PATH unless it holds a '/'; limit: how long
    // an opener may run before it counts as having opened the target.
    explicit XdgOpener(AppInfo::Environment environment, std::string program = "xdg-open",
                       std::chrono::milliseconds limit = std::chrono::seconds(5));

    // target: an http or https address with a host, or an absolute path to something that
    // exists. Throws XdgOpenerError for any other target and DesktopExecError when the opener
    // cannot be started; the completion is never called then.
    void open(const std::string& target, Completion completion) const;

    // Whether open would take target (without looking at the file system for paths).
    static bool isWebAddress(const std::string& target);

private:
    AppInfo::Environment environment_;
    std::string program_;
    std::chrono::milliseconds limit_;
};

} // namespace ostrel
