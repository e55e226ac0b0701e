#pragma once

#include <mutex>

namespace ostrel {

class ChildProcess;

// The handle of one hand-off to the agent (Codex::Handoff): the caller makes it, passes it to
// Codex::handOff and keeps it while the hand-off runs, to stop it. A handle serves one hand-off.
//
// Threading: every member from any thread.
class CodexHandoff {
public:
    CodexHandoff() = default;
    CodexHandoff(const CodexHandoff&) = delete;
    CodexHandoff& operator=(const CodexHandoff&) = delete;

    // Asks the agent to end: SIGTERM to its process group, and everything it started is killed
    // when it still runs a few seconds later. The hand-off then fails with "Stopped.". A stop asked
    // before the agent started stops it as soon as it starts; one after its end does nothing.
    void stop();

    // Whether stop() was called.
    bool stopAsked() const;

private:
    friend class Codex;
    // The running agent, from its start until just before its end; stop() reaches it meanwhile.
    void attach(ChildProcess* process);
    void detach();

    mutable std::mutex lock_;
    ChildProcess* process_ = nullptr;
    bool stopAsked_ = false;
};

} // namespace ostrel
