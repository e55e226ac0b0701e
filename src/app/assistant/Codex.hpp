#pragma once

#include "app/assistant/CodexFailure.hpp"
#include "app/assistant/CodexHandoff.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Executor.hpp"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel {

// The bridge to the outside command-line agent, Codex, which the user installs and signs in to
// their ChatGPT account; the assistant answers through it.
//
// - The agent is the first executable of ~/.local/bin/codex, /usr/local/bin/codex, /usr/bin/codex
//   and ~/.codex/packages/standalone/current/bin/codex; the PATH is never searched. It is looked
//   for afresh on every call.
// - Every child gets the environment with PATH made of ~/.local/bin, /usr/local/bin, /usr/bin and
//   /bin ahead of the inherited PATH.
// - status(): "codex login status"; install(): npm installs the agent's package into the user's
//   own prefix ~/.local (so the agent lands in ~/.local/bin, where it is looked for first);
//   signIn(): "codex login"; each then answers the status found.
// - ask(): one request in a private folder "ostrel-nuvo-UUID" under $TMPDIR (else /tmp), read-only,
//   without the user's configuration, whose answer the agent writes to a file as JSON matching a
//   schema; when that gives nothing and the agent's output mentions "model", once more with the
//   agent's own default model.
// - handOff(): a task the agent carries out on the computer in a private folder
//   "ostrel-handoff-UUID", its event stream read into progress texts; the result is the agent's
//   last message.
// The bridge decides from the children's output and files; only the status check also wants an
// exit status of 0. Each child has a time limit from its launch; at it the child's group gets
// SIGTERM and, when still running 5 seconds later, everything it started is killed. Private
// folders are removed however a call ends.
//
// Pointing it elsewhere (tests, ostrel-dev): Setup::environment stands for the process's
// environment (HOME is the home folder searched, TMPDIR where the folders go, PATH what the
// children's PATH ends with, and all of it what they get); Setup::installCommand replaces the whole
// install command; Setup::limits shortens the time limits. An agent installed elsewhere (say by
// npm into a cache) is found through a symbolic link at HOME/.local/bin/codex.
//
// Threading: the blocking members may be called from any thread but the main executor's (they
// wait for children, for minutes at worst); the members taking a callback start the work on a
// thread of their own and return at once, and the callback runs later on the main executor.
// Destroying the bridge kills every child still running and waits for its threads; callbacks of
// unfinished work never run after that.
class Codex {
public:
    using Failure = CodexFailure;
    using Handoff = CodexHandoff;

    // The agent's state, in this order.
    enum class Status {
        missing,   // no executable was found
        signedOut, // the executable is there but reports no signed-in account
        ready,     // signed in
    };

    // How thoroughly the agent answers; the raw values are stored in the preferences.
    enum class Depth { quick = 0, balanced = 1, deep = 2 };

    // Seconds.
    struct Limits {
        double status = 15;
        double install = 300;
        double signIn = 300;
        double ask = 120;      // each of the two attempts
        double handOff = 900;
        double grace = 5;      // from SIGTERM until the kill
        double drain = 2;      // from a child's exit until its output stops being read
    };

    struct Setup {
        // Stands for this process's environment (read afresh at each call when not given).
        std::optional<std::map<std::string, std::string>> environment;
        // The installer as an argument vector, program first. Empty: npm, found on the children's
        // PATH, installing npmPackage into HOME/.local. Only tests and ostrel-dev set it.
        std::vector<std::string> installCommand;
        // The folders npm is looked for in, in order. Empty: those of the children's PATH. Only
        // tests set it, to stand for a computer without npm.
        std::vector<std::filesystem::path> npmFolders;
        Limits limits;
    };

    // How an ask or a hand-off started with a callback ended: the answer's bytes or the agent's
    // last message, or the error: a Codex::Failure, or a std::filesystem::filesystem_error when
    // the private folder or the schema file could not be written.
    struct Reply {
        std::optional<std::string> text;
        std::exception_ptr error;
        // The text, or the error thrown again.
        std::string value() const;
        // The sentence for the error (what() of it); empty when there is none.
        std::string errorText() const;
    };

    // The agent's npm package, at the release whose options, requests and events the bridge
    // speaks (scripts/install-codex.sh gives the tests the same one).
    static constexpr std::string_view npmPackage = "@openai/codex@0.171.0";

    // How an install ended: the agent's state found afterwards and, when it is still missing, why.
    struct Installation {
        enum class Problem {
            none,
            noNpm,  // no npm on the children's PATH: nothing ran
            failed, // the installer ran (or could not start) and the agent is still missing
            unreachable, // npm could not reach its registry (offline, refused, no name lookup)
        };
        Status status = Status::missing;
        Problem problem = Problem::none;
        friend bool operator==(const Installation&, const Installation&) = default;
    };

    // main: where the callbacks run; it outlives this object.
    explicit Codex(Executor& main);
    Codex(Executor& main, Setup setup);
    ~Codex();

    Codex(const Codex&) = delete;
    Codex& operator=(const Codex&) = delete;

    // ---- Depth ------------------------------------------------------------------------------
    // A depth from its raw value; nothing outside 0-2.
    static std::optional<Depth> depthFromRaw(int raw);
    // The state's name as the developer tool prints it: "missing", "signedOut" or "ready".
    static std::string_view statusName(Status status);
    // The model ("gpt-6-sol", "gpt-6-astra") and reasoning effort ("low", "medium") it selects.
    static std::string_view model(Depth depth);
    static std::string_view effort(Depth depth);

    // ---- What the bridge reads ----------------------------------------------------------------
    // This process's environment as it is now, for a Setup that changes a part of it.
    static std::map<std::string, std::string> processEnvironment();
    // The home folder: HOME when it is an absolute path, else the password database's.
    std::filesystem::path home() const;
    // Where the private folders go: TMPDIR when it is an absolute path, else /tmp.
    std::filesystem::path temporaryFolder() const;
    // The agent's executable, or nothing.
    std::optional<std::filesystem::path> executable() const;
    // The environment every child gets, as "NAME=value" entries.
    std::vector<std::string> childEnvironment() const;
    // npm, the first executable of that name on the children's PATH (or in Setup::npmFolders), or
    // nothing.
    std::optional<std::filesystem::path> npm() const;

    // ---- Blocking -------------------------------------------------------------------------------
    Status status();
    Installation install();
    Status signIn();
    // The answer's bytes, unchecked. Throws Codex::Failure (missing, signedOut, timedOut, failed),
    // or std::filesystem::filesystem_error when the folder or schema file cannot be written.
    std::string ask(const std::string& prompt, const std::string& schema,
                    const std::optional<std::filesystem::path>& screenshot, Depth depth);
    // The agent's last message. step gets each progress text, on this thread. Throws
    // Codex::Failure (missing, or failed with "Stopped.", "Couldn't start Codex: ...", the last
    // error event's message or "Codex stopped without saying what it did."), or
    // std::filesystem::filesystem_error when the folder cannot be made.
    std::string handOff(const std::string& prompt, Handoff& running,
                        const std::function<void(const std::string&)>& step);

    // ---- With a callback on the main executor ---------------------------------------------------
    void status(std::function<void(Status)> done);
    void install(std::function<void(Installation)> done);
    void signIn(std::function<void(Status)> done);
    void ask(std::string prompt, std::string schema, std::optional<std::filesystem::path> screenshot, Depth depth,
             std::function<void(const Reply&)> done);
    // step runs on the main executor too, each text as its own task, in order, before done.
    void handOff(std::string prompt, std::shared_ptr<Handoff> running, std::function<void(const std::string&)> step,
                 std::function<void(const Reply&)> done);

private:
    struct Run {
        int status = 0; // the exit code, or the signal's number for a child a signal ended
        std::string output;
    };
    using Environment = std::map<std::string, std::string>;

    Environment environment() const;
    // Runs one child to its end: merged output, input, extra entries over the child environment.
    // Throws Failure::timedOut (the limit, or SIGTERM from elsewhere) and Failure::failed when it
    // cannot be started.
    Run run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::optional<std::string>& input, const Environment& extra, double limit);
    std::vector<std::string> childEnvironment(const Environment& base, const Environment& extra) const;
    // Starts a child and waits for its end, reachable meanwhile by the destructor and, when given,
    // by the hand-off's handle. Throws Failure::failed when it cannot be started.
    ChildProcess::Result supervise(ChildProcess::Options options, Handoff* running);
    // Keeps process reachable by the destructor while it runs; false when the bridge is closing.
    bool enlist(ChildProcess* process);
    void discharge(ChildProcess* process);
    // Runs work on a thread of its own, which the destructor joins.
    void spawn(std::function<void()> work);

    Executor& main_;
    Setup setup_;

    std::mutex lock_;
    std::set<ChildProcess*> running_;
    bool closing_ = false;
    struct Worker;
    std::list<Worker> workers_;
    LifetimeGuard guard_; // last: invalidated first
};

} // namespace ostrel
