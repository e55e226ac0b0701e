#pragma once

#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace ostrel::test {

// The time-out tests give a bus back end for each answer, in milliseconds: ten seconds times the
// test time scale. Its constructor waits for the first answers at most this long and returns as
// soon as they are in, so a generous one costs a quick machine nothing and keeps a loaded one from
// reading before the answer came.
inline const int busAnswerMs = testDeadlineMs(std::chrono::seconds(10));

// A dbus-daemon of the test's own, listening in a temporary folder: every name may be owned and
// every message sent. Never the user's bus. The daemon is killed by its pid when this goes.
//
// For the tests of a bus that does not answer, it can be made to drop every reply (the answer to
// Hello included, so no client ever registers), to take no EXTERNAL login, or be paused after it
// started: the kernel still accepts connections into its listen queue, and nothing answers them.
class PrivateBus {
public:
    enum class Answers {
        all,
        noReplies,       // method returns never reach their caller, not even Hello's
        noExternalLogin, // only ANONYMOUS authentication: a client logging in as itself is refused
    };

    // Throws std::runtime_error when the daemon does not start or print its address in time.
    explicit PrivateBus(Answers answers = Answers::all);
    ~PrivateBus();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The address to connect to ("unix:path=...,guid=...").
    const std::string& address() const { return address_; }

    // Stops the daemon, as a bus going away would.
    void stop();

    // SIGSTOP and SIGCONT: a paused daemon leaves every client waiting.
    void pause();
    void resume();

private:
    TempDir folder_;
    std::unique_ptr<StartedProgram> daemon_;
    std::string address_;
    bool paused_ = false;
};

// A virtual X server (Xvfb) of the test's own, on a display number no other test used lately. Killed by its
// pid when this goes.
class VirtualDisplay {
public:
    // A screen of width x height pixels. Throws std::runtime_error when Xvfb does not start or
    // report its display in time.
    explicit VirtualDisplay(int width = 640, int height = 480);
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display name (":N") to pass to xcb; never put into the process's environment.
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<StartedProgram> server_;
    std::string name_;
};

} // namespace ostrel::test
