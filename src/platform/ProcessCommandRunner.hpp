#pragma once

#include "platform/AppInfo.hpp"
#include "platform/CommandRunner.hpp"
#include "platform/ProcessTree.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

class Settings;

// The shortcuts tool as a child process. The tool is the file named by the setting
// "shortcutsTool" when that is set, otherwise an executable "shortcuts" on the PATH; both are looked
// up at every call, so a changed setting counts at once.
//
// Each run starts the tool from an argument vector (never a shell), standard input /dev/null,
// standard error dropped, as a ChildProcess: at the limit the tool and everything it started end,
// even what left its process group or session, and nothing is left unreaped. Standard output is
// read to its end, at most outputCap bytes: a tool that writes more is killed. run() returns when
// the tool itself has exited (its output read on for at most two seconds more); what it left
// running in the background still ends at the limit.
//
// The trees still running are held by one reaper thread, made on first use; destroying the runner
// ends them all and reaps them.
class ProcessCommandRunner final : public CommandRunner {
public:
    static constexpr std::size_t defaultOutputCap = 1 << 20;

    // settings: not owned, must outlive this object. environment: where PATH is read.
    explicit ProcessCommandRunner(const Settings& settings,
                                  AppInfo::Environment environment = AppInfo::processEnvironment(),
                                  std::size_t outputCap = defaultOutputCap);
    ~ProcessCommandRunner() override;

    ProcessCommandRunner(const ProcessCommandRunner&) = delete;
    ProcessCommandRunner& operator=(const ProcessCommandRunner&) = delete;

    Availability availability() const override;
    std::optional<CommandResult> run(const std::vector<std::string>& arguments, double timeLimit) override;
    void start(const std::vector<std::string>& arguments, double timeLimit) override;

    // Waits until every tool start() began, and whatever a tool of run() left running, has ended
    // and been reaped, at most timeLimit seconds; true when none is left. For a short-lived caller (a
    // command-line tool) that must not end the tools it started by going away.
    bool waitForStarted(double timeLimit);

    // The tool to run, or the reason there is none.
    struct Tool {
        std::string path;
        std::string reason; // why there is no tool; empty when path is set
    };
    Tool tool() const;

private:
    struct Started;
    // Holds tree until it ends by itself or its deadline passes.
    void keep(ProcessTree tree, ProcessTree::Deadline deadline);
    void reap();

    const Settings& settings_;
    AppInfo::Environment environment_;
    std::size_t outputCap_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Started> started_; // trees not yet ended
    bool stopping_ = false;
    std::thread reaper_;
};

} // namespace ostrel
