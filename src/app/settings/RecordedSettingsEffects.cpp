/*
 * Answers the sign-out question from queued answers, oldest first, and records each answer as a
 * call line.
 */
#include "app/settings/RecordedSettingsEffects.hpp"

namespace ostrel {

bool RecordedSettingsEffects::confirmSignOut() {
    bool signOut = false;
    if (!answers_.empty()) {
        signOut = answers_.front();
        answers_.pop_front();
    }
    calls_.push_back(signOut ? "confirmSignOut yes" : "confirmSignOut no");
    return signOut;
}

} // namespace ostrel
