/*
 * stop(), attach() and detach() share one mutex, so a stop that races with the agent's start
 * either terminates the attached process or is seen later by attach().
 */
#include "app/assistant/CodexHandoff.hpp"

#include "platform/ChildProcess.hpp"

namespace ostrel {

void CodexHandoff::stop() {
    std::lock_guard guard(lock_);
    stopAsked_ = true;
    if (process_ != nullptr) {
        process_->terminate();
    }
}

bool CodexHandoff::stopAsked() const {
    std::lock_guard guard(lock_);
    return stopAsked_;
}

void CodexHandoff::attach(ChildProcess* process) {
    std::lock_guard guard(lock_);
    process_ = process;
    // A stop asked before the process was attached terminates it here, as soon as it is attached.
    if (stopAsked_) {
        process_->terminate();
    }
}

void CodexHandoff::detach() {
    std::lock_guard guard(lock_);
    process_ = nullptr;
}

} // namespace ostrel
