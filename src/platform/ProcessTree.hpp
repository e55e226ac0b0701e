#pragma once

#include "core/foundation/FileDescriptor.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ostrel {

// A program and every process it starts, however it starts them, held by a small reaper process
// of ours until they end.
//
// A process group is not enough to end what a program started: a descendant that calls setsid()
// or setpgid() leaves the group, and one whose parent ended is re-parented to init, out of our
// reach. So the program is not our child: we fork a reaper that marks itself a child subreaper
// (PR_SET_CHILD_SUBREAPER) and starts the program. Every orphan among the program's descendants is
// re-parented to the reaper instead of init, so the reaper's children are, at any moment, the
// roots of whatever is left. To end the tree it kills its children, reaps them, and does so again
// with the orphans that appear, until it has no child left; then it exits. The reaper reaps
// every descendant that ends by itself too, so no zombie is left behind.
//
// This process is left as it was: it does not become a subreaper, and waits for no pid but the
// reaper's, so its other children and their orphans are none of this class's business.
//
// The reaper ends the tree when its control pipe closes: when end() is called (which sends it
// SIGTERM as well), when this object goes, and when this process dies in any way. The signals that end a process politely (SIGTERM,
// SIGINT, SIGHUP, SIGQUIT) make it end the tree before it exits, so that it never goes leaving
// the tree behind. It exits of itself once every process of the tree has ended. It is a fork of
// this process that executes nothing else (so it needs no file of its own to be found): it shares
// this process's memory pages until it exits and touches none of its state.
//
// The program gets the standard streams it is given (each /dev/null unless given), a process group
// of its own, the default disposition of the signals a fresh process has, and this process's
// environment or the one it is given.
//
// Signals to the program go through the reaper too (signal()): it is the program's parent and the
// one that reaps it, on one thread, so it never signals a pid that has been reaped and reused.
//
// Threading: one thread at a time per object; different objects on different threads are fine.
class ProcessTree {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // The program's standard streams: descriptors of this process, none taken; -1 is /dev/null.
    // The same descriptor for output and errors merges the two streams in arrival order.
    struct Streams {
        int input = -1;
        int output = -1;
        int errors = -1;
    };

    // How long the reaper may take to say that the program started.
    static constexpr std::chrono::seconds startLimit{30};

    // Starts program with arguments (the program's path comes first in its argv). outputFd is its
    // standard output, or -1 for /dev/null; it is not taken. Throws OperationError when the
    // reaper cannot be made, the program cannot be executed, or no word of its start comes within
    // startLimit.
    ProcessTree(const std::string& program, const std::vector<std::string>& arguments, int outputFd);
    // The same with all three streams given, and environment ("NAME=value" entries) in place of
    // this process's when it is given.
    ProcessTree(const std::string& program, const std::vector<std::string>& arguments, Streams streams,
                const std::optional<std::vector<std::string>>& environment);
    // Ends every process of the tree and reaps the reaper.
    ~ProcessTree();

    ProcessTree(ProcessTree&& other) noexcept;
    ProcessTree& operator=(ProcessTree&& other) noexcept;
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // The program's own pid.
    pid_t program() const { return program_; }

    // The program's exit status in the shell's form (128 + signal for a signal), waiting for it
    // at most until deadline; nothing while it still runs. What it started may still run.
    std::optional<int> waitForProgram(Deadline deadline);

    // The program's raw wait status (as waitpid() gives it) once waitForProgram() has seen its end;
    // -1 when the reaper went without telling it.
    std::optional<int> waitStatus() const { return status_; }

    // Readable once the reaper has word of the program's end (or is gone): a caller that polls
    // several things at once polls this, then asks waitForProgram() with a deadline now.
    int endNotice() const { return reports_.get(); }

    // Sends signal to the program's process group while the program has not been reaped; does
    // nothing after that, or once the tree has ended. The reaper sends it, so it arrives a moment
    // after this returns.
    void signal(int signal);

    // Whether every process of the tree has ended, without waiting; reaps the reaper once it has.
    bool finished();

    // Kills the program and everything it started and returns once all of them, and the reaper,
    // are reaped. Nothing when they already are.
    void end();

private:
    // Waits for the reaper's word that the program started; throws as the constructor does.
    void awaitStart();
    void readReport(int timeoutMs);

    pid_t reaper_ = -1; // -1 once reaped
    pid_t program_ = -1;
    std::optional<int> status_; // raw wait status, -1 when unknown
    FileDescriptor control_{-1}; // closing it tells the reaper to end the tree
    FileDescriptor reports_{-1}; // what the reaper tells of the program
};

} // namespace ostrel
