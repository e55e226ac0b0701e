#pragma once

#include "platform/BrowserScripting.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <string>

namespace ostrel {

// Runs the two browser scripts the browser source sends, by recognising what they ask: the
// Chromium family's front-tab script (an incognito window answers "private") and the Safari
// family's (the front window's name, a line feed and its address; private windows are invisible
// to it). Any other script is not understood.
class SimScripting final : public BrowserScripting {
public:
    using Core = SimulatedMachine::Core;

    explicit SimScripting(std::shared_ptr<Core> core);

    Availability availability() const override;
    int permission(const std::string& appID, bool askUser) override;
    ScriptResult run(const std::string& script) override;

private:
    // The decision for a running app, asking the user when allowed. Caller holds the lock.
    int decide(const std::string& appID, bool askUser);

    std::shared_ptr<Core> core_;
};

} // namespace ostrel
