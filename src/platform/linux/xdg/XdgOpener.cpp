/*
 * Checks a target, starts the opener program on it, and hands the opener's outcome to a completion
 * on a detached thread. A web address is checked by its text alone. A path must be absolute and
 * must exist. waitForExit watches the opener until the limit passes. It waits on a pidfd when the
 * kernel offers one and otherwise checks every 10 ms, and it reaps the process only when it
 * returns a status. failureOf turns that status into a sentence. When the limit passes first, the
 * thread reports success, then blocks until it can reap the opener.
 */
#include "platform/linux/xdg/XdgOpener.hpp"

#include "platform/linux/xdg/DesktopExec.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <poll.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ostrel {

namespace {

// A descriptor that becomes readable when the process ends; -1 on kernels without pidfds.
int processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    // Flags are 0. The syscall returns -1 on failure, and callers take that to mean there is no
    // descriptor.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The exit status once the process ends within limit, else nothing. The process is reaped when
// a status is returned.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int fd = processDescriptor(pid);
    for (;;) {
        int status = 0;
        // WNOHANG keeps this check from blocking. It returns 0 while the opener still runs.
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            if (fd >= 0) {
                ::close(fd);
            }
            return status;
        }
        if (got < 0 && errno != EINTR) {
            // Someone else reaped it (SIGCHLD ignored): how it ended is unknown, so it opened.
            if (fd >= 0) {
                ::close(fd);
            }
            return 0;
        }
        // The time left is worked out again on each pass, so early wakeups never stretch the total
        // wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return std::nullopt;
        }
        if (fd >= 0) {
            // poll wakes when the pidfd turns readable at exit or when the time left runs out. Its
            // result is ignored because the loop checks waitpid again.
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
        } else {
            // With no pidfd, each sleep lasts at most 10 ms. With 25 ms left, the sleeps are 10,
            // 10 and 5 ms.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

// Exit code 0 means success. Codes 2 and 3 get their own sentences. Any other code, or death by a
// signal, gets the general sentence.
std::optional<std::string> failureOf(int status, const std::string& target) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return std::nullopt;
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case 2:
            return "Could not open " + target + ": it does not exist.";
        case 3:
            return "Could not open " + target + ": no app is set up to open it.";
        default:
            break;
        }
    }
    return "Could not open " + target + ".";
}

} // namespace

XdgOpener::XdgOpener(AppInfo::Environment environment, std::string program, std::chrono::milliseconds limit)
    : environment_(std::move(environment)), program_(std::move(program)), limit_(limit) {}

bool XdgOpener::isWebAddress(const std::string& target) {
    std::size_t hostStart = 0;
    if (strncasecmp(target.c_str(), "http://", 7) == 0) {
        hostStart = 7;
    } else if (strncasecmp(target.c_str(), "https://", 8) == 0) {
        hostStart = 8;
    } else {
        return false;
    }
    if (hostStart == target.size() || std::string_view("/?#").find(target[hostStart]) != std::string_view::npos) {
        return false;
    }
    // Blanks and control characters make no address; they would only confuse the opener.
    return std::none_of(target.begin(), target.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

void XdgOpener::open(const std::string& target, Completion completion) const {
    // Only paths reach the file system check. With the error_code overload, a path that cannot be
    // inspected counts as not existing.
    if (!isWebAddress(target)) {
        const std::filesystem::path path(target);
        std::error_code error;
        if (!path.is_absolute()) {
            throw XdgOpenerError("Only web addresses and files can be opened.");
        }
        if (!std::filesystem::exists(path, error)) {
            throw XdgOpenerError("Could not open " + target + ": it does not exist.");
        }
    }
    // The target is its own argument after the program, never part of a command string. The thread
    // below reaps the child.
    const pid_t pid = DesktopExec::spawnDetached({program_, target}, environment_, DesktopExec::Reaping::byCaller);
    // The thread gets its own copies of pid, target and limit, and the moved completion, so it can
    // outlive both this call and the opener object.
    std::thread([pid, target, limit = limit_, completion = std::move(completion)] {
        if (const auto status = waitForExit(pid, limit)) {
            completion(failureOf(*status, target));
            return;
        }
        // The opener was still running at the limit, so it counts as having opened the target. The
        // completion fires before the wait for the opener, which may last as long as the app.
        completion(std::nullopt);
        // A blocking waitpid, retried on EINTR, reaps the opener whenever it finally ends, so it
        // does not stay a zombie.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace ostrel
