#pragma once

#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <memory>
#include <optional>
#include <string>

namespace ostrel::test {

// Debian's KWin on a virtual output, alone: a scratch home and runtime folder, a private session
// bus, no screen locker, shortcuts or activities. Its clients connect to socket(), an absolute
// path. KWin's protocols for privileged clients (fake input among them) are open to every client,
// so that a test can move the pointer. Killed by its pid when this goes.
class VirtualKWin {
public:
    // Why KWin cannot run here (its package is missing), or nothing.
    static std::optional<std::string> missing();

    // Starts KWin; throws std::runtime_error when it cannot be started.
    VirtualKWin();
    ~VirtualKWin();

    VirtualKWin(const VirtualKWin&) = delete;
    VirtualKWin& operator=(const VirtualKWin&) = delete;

    // Waits until KWin takes clients on its socket; false when it ended or the time ran out.
    bool ready();
    std::string socket() const;
    // What KWin printed, for a failure's message.
    std::string log() const;
    // Ends KWin (SIGTERM) and waits for it: the compositor went.
    void stop();

private:
    TempDir folder_;
    PrivateBus bus_;
    std::unique_ptr<StartedProgram> kwin_;
};

} // namespace ostrel::test
