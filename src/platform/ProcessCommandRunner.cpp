/*
 * Runs the shortcuts tool and keeps whatever it leaves running until it ends or its time limit
 * passes. Every call first resolves the tool through tool(). run() waits for a ChildProcess, then
 * passes its remaining process tree to keep(); start() makes a ProcessTree and passes it to keep()
 * without waiting. keep() adds the tree to started_ under lock_ and makes the single reaper thread
 * on first use. reap() drops trees that have ended, ends those that are overdue, and signals
 * changed_, which waitForStarted() and the destructor rely on.
 */
#include "platform/ProcessCommandRunner.hpp"

#include "platform/ChildProcess.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// How often the reaper looks at the children it holds.
constexpr auto reaperInterval = std::chrono::milliseconds(25);

// How long a tool's output is read on after it exited, for what its leftovers still write.
constexpr double outputDrain = 2;

// For example, 5 gives now plus five seconds, -3 and NaN give now, and +infinity or 1e9 give now
// plus 86400 seconds.
Deadline deadlineAfter(double seconds) {
    // A limit that is not a number or not positive ends the tool at once; a huge one is a day.
    const double clamped =
        std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0) : (seconds > 0 ? 86400.0 : 0.0);
    // The cast is needed because a double-based duration does not convert implicitly to the
    // clock's integer ticks.
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(clamped));
}

// S_ISREG rejects folders, which access(X_OK) would accept because they are searchable; stat()
// follows links, so a link to an executable passes.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// The deadline is measured from the start of the call, so the tree left behind by run() keeps the
// limit counted from when run() began.
struct ProcessCommandRunner::Started {
    ProcessTree tree;
    Deadline deadline;
};

ProcessCommandRunner::ProcessCommandRunner(const Settings& settings, AppInfo::Environment environment,
                                           std::size_t outputCap)
    : settings_(settings), environment_(std::move(environment)), outputCap_(outputCap) {}

// The flag is set under the lock so the reaper's wait predicate sees it. Once woken, the reaper
// ends every remaining tree and returns. If nothing was ever kept, no thread was made and there is
// nothing to join.
ProcessCommandRunner::~ProcessCommandRunner() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reaper_.joinable()) {
        reaper_.join();
    }
}

// A non-empty setting takes precedence: if it names no executable, the result is a reason rather
// than a search of the PATH.
ProcessCommandRunner::Tool ProcessCommandRunner::tool() const {
    if (const auto configured = settings_.text(settingsKeys::shortcutsTool);
        configured && !configured->empty()) {
        if (isExecutableFile(*configured)) {
            return {*configured, {}};
        }
        return {{}, "the setting shortcutsTool names no executable file: " + *configured};
    }
    const auto path = environment_ ? environment_("PATH") : std::nullopt;
    if (path) {
        std::size_t begin = 0;
        // Using <= also visits the entry after the last colon. For "/usr/bin::/bin" the entries
        // are "/usr/bin", an empty one that is skipped, and "/bin". When no colon remains, find()
        // returns npos, min() turns it into the size, and begin = size + 1 ends the loop.
        while (begin <= path->size()) {
            const std::size_t end = std::min(path->find(':', begin), path->size());
            // An empty entry would mean the working folder, which is nobody's choice of tool.
            if (end > begin) {
                const std::string candidate = path->substr(begin, end - begin) + "/shortcuts";
                if (isExecutableFile(candidate)) {
                    return {candidate, {}};
                }
            }
            begin = end + 1;
        }
    }
    return {{}, "no executable \"shortcuts\" on the PATH and no shortcutsTool setting"};
}

Availability ProcessCommandRunner::availability() const {
    Tool found = tool();
    return found.path.empty() ? Availability::no(std::move(found.reason)) : Availability::yes();
}

std::optional<CommandResult> ProcessCommandRunner::run(const std::vector<std::string>& arguments,
                                                       double timeLimit) {
    const Tool found = tool();
    if (found.path.empty()) {
        return std::nullopt;
    }
    const Deadline deadline = deadlineAfter(timeLimit);
    ChildProcess::Options options;
    options.program = found.path;
    options.arguments = arguments;
    options.errors = ChildProcess::Errors::discarded;
    // Killed at the limit without a word of warning: the tool has nothing to save.
    options.limits = {timeLimit, 0, outputDrain};
    options.keepHead = outputCap_;
    options.keepTail = 0;
    options.outputCap = outputCap_;
    options.endTree = false;
    std::optional<ChildProcess> child;
    try {
        child.emplace(std::move(options));
    } catch (const OperationError& error) {
        commandsLog().error("Couldn't start the shortcuts tool: %{public}s", error.what());
        return std::nullopt;
    }
    const ChildProcess::Result ended = child->wait();
    CommandResult result;
    result.output = ended.output;
    result.exitStatus = ended.shellStatus();
    result.killed = ended.timedOut || ended.overCap;
    // What the tool left running in the background ends at the limit all the same.
    keep(child->takeTree(), deadline);
    return result;
}

void ProcessCommandRunner::start(const std::vector<std::string>& arguments, double timeLimit) {
    const Tool found = tool();
    if (found.path.empty()) {
        return;
    }
    try {
        keep(ProcessTree(found.path, arguments, -1), deadlineAfter(timeLimit));
    } catch (const OperationError& error) {
        commandsLog().error("Couldn't start the shortcuts tool: %{public}s", error.what());
    }
}

// A tree that has already ended is dropped without taking the lock. Notifying after the lock is
// released lets the reaper recompute its wake-up time with the new deadline.
void ProcessCommandRunner::keep(ProcessTree tree, Deadline deadline) {
    if (tree.finished()) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        started_.push_back({std::move(tree), deadline});
        if (!reaper_.joinable()) {
            reaper_ = std::thread([this] { reap(); });
        }
    }
    changed_.notify_all();
}

bool ProcessCommandRunner::waitForStarted(double timeLimit) {
    std::unique_lock guard(lock_);
    // The reaper notifies changed_ whenever it removes trees. At the deadline, wait_until returns
    // the predicate's value, which is false if trees remain.
    return changed_.wait_until(guard, deadlineAfter(timeLimit), [this] { return started_.empty(); });
}

// The reaper thread: reaps the trees that have ended, ends those past their limit, and on
// shutdown ends whatever is left.
void ProcessCommandRunner::reap() {
    std::unique_lock guard(lock_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const std::size_t before = started_.size();
        std::erase_if(started_, [&](Started& child) {
            if (child.tree.finished()) {
                return true;
            }
            if (stopping_ || now >= child.deadline) {
                child.tree.end();
                return true;
            }
            return false;
        });
        if (started_.size() != before) {
            changed_.notify_all();
        }
        if (stopping_) {
            return;
        }
        // With nothing held, the reaper sleeps until keep() or the destructor notifies it, instead
        // of waking every 25 ms.
        if (started_.empty()) {
            changed_.wait(guard, [this] { return stopping_ || !started_.empty(); });
            continue;
        }
        // The nearest deadline wakes the reaper early: a tree due in 10 ms is ended at 10 ms.
        // Trees that exit on their own are only noticed at the 25 ms checks, because nothing
        // notifies on their exit.
        Deadline next = now + reaperInterval;
        for (const Started& child : started_) {
            next = std::min(next, child.deadline);
        }
        changed_.wait_until(guard, next);
    }
}

} // namespace ostrel
