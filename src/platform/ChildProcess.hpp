#pragma once

#include "platform/ProcessTree.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// One run of an outside program that talks through its standard streams: it is started as a
// ProcessTree (its own process group, a reaper holding everything it starts), given its input,
// read to the end of its output, and ended at a time limit.
//
// - Input is written as the program reads it and then closed; a program that exits, or closes its
//   input, without reading it all leaves the rest unwritten (EPIPE is expected: SIGPIPE is ignored
//   process-wide, see BrokenPipes), and the run goes on to its end.
// - At the time limit, or when terminate() is called, the program's group is sent SIGTERM; a
//   program still running `grace` seconds later is killed with everything it started (SIGKILL).
//   With no grace it is killed at once.
// - Once the program has exited, its output is read on for at most `drain` seconds: a descendant
//   that keeps the output open cannot hold the run, and is killed when the run ends. The run ends
//   the whole tree, so nothing it started outlives it, unless the caller takes the tree over.
// - Output is kept as its first keepHead and last keepTail bytes; everything read also goes to
//   onOutput, chunk by chunk, as it arrives.
//
// Threading: the constructor and wait() on one thread, which wait() blocks and on which onOutput
// runs; terminate() and kill() from any thread, at any time until the object is destroyed.
class ChildProcess {
public:
    enum class Errors {
        merged,    // standard error goes into the same pipe as standard output, in arrival order
        discarded, // standard error goes to /dev/null
    };

    // Seconds.
    struct Limits {
        double run = 60;   // from the launch until the program is asked to terminate
        double grace = 5;  // from that request until it is killed
        double drain = 2;  // from the program's exit until its output stops being read
    };

    struct Options {
        std::string program; // a path; never looked up on a PATH
        std::vector<std::string> arguments;
        // "NAME=value" entries; nothing: this process's environment.
        std::optional<std::vector<std::string>> environment;
        // Written to standard input, which is then closed; nothing: standard input is /dev/null.
        std::optional<std::string> input;
        Errors errors = Errors::merged;
        Limits limits;
        std::size_t keepHead = 64 * 1024;
        std::size_t keepTail = 64 * 1024;
        // More output than this (0: no cap) kills the program at once.
        std::size_t outputCap = 0;
        // Whether the end of the run ends what the program left running; when not, takeTree().
        bool endTree = true;
        // Every chunk of output as it is read, on the thread in wait(); may be empty.
        std::function<void(std::string_view)> onOutput;
    };

    struct Result {
        // The first keepHead and the last keepTail bytes of the output, joined; all of it when it
        // was no longer than the two together.
        std::string output;
        // How many bytes were left out between the two.
        std::size_t dropped = 0;
        // The raw wait status of the program itself, -1 when it could not be learned.
        int waitStatus = -1;
        // The time limit came before the program's end.
        bool timedOut = false;
        // terminate() or kill() came before the program's end.
        bool stopped = false;
        // The output went over the cap.
        bool overCap = false;

        // The signal that ended the program, 0 when it exited (or its end is unknown).
        int signal() const;
        // The exit code; for a program ended by a signal, that signal's number.
        int status() const;
        // The exit code, or 128 + the signal's number, as a shell reports it; -1 when unknown.
        int shellStatus() const;
    };

    // Starts the program. Throws OperationError when it cannot be started (a missing or
    // non-executable file, no processes or pipes left); what() is the system's description.
    explicit ChildProcess(Options options);
    // Ends whatever of the tree still runs.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs the program to its end as described above, once.
    Result wait();

    // Asks the program to end: SIGTERM to its group now, SIGKILL to the tree after the grace.
    void terminate();
    // Ends the program and everything it started at once.
    void kill();

    // After wait() of a run that does not end its tree: what is left of the tree, for the caller to
    // hold until it ends it.
    ProcessTree takeTree();

private:
    class Output;
    class Run;
    void wake();

    Options options_;
    std::optional<ProcessTree> tree_;
    FileDescriptor output_{-1};
    FileDescriptor input_{-1};
    FileDescriptor wakeup_{-1}; // an eventfd: terminate() and kill() interrupt the wait through it
    std::atomic<bool> terminateAsked_{false};
    std::atomic<bool> killAsked_{false};
    ProcessTree::Deadline started_;
};

} // namespace ostrel
