#pragma once

#include "app/settings/SettingsEffects.hpp"

#include <deque>
#include <string>
#include <vector>

namespace ostrel {

// The Settings pages' effects as the developer tool and the tests have them: nothing is shown or
// opened, every call is kept in order as one line ("confirmSignOut yes", "scores",
// "showDataFile PATH", "privacyPolicy", "open ADDRESS", "quit", "askScreenConsent"), and the sign-out question takes
// its answers from a queue (an empty queue answers "Cancel", the harmless choice).
class RecordedSettingsEffects final : public SettingsEffects {
public:
    // The answer to the next question: true for "Sign Out".
    void answer(bool signOut) { answers_.push_back(signOut); }
    const std::vector<std::string>& calls() const { return calls_; }

    bool confirmSignOut() override;
    void openScores() override { calls_.emplace_back("scores"); }
    void showDataFile(const std::filesystem::path& file) override { calls_.push_back("showDataFile " + file.string()); }
    void openPrivacyPolicy() override { calls_.emplace_back("privacyPolicy"); }
    void openAddress(const std::string& address) override { calls_.push_back("open " + address); }
    void quit() override { calls_.emplace_back("quit"); }
    // Kept as "askScreenConsent"; the platform's own question stands in, as on the simulated machine.
    bool askScreenConsent(std::function<void(bool)>) override {
        calls_.emplace_back("askScreenConsent");
        return false;
    }

private:
    std::deque<bool> answers_;
    std::vector<std::string> calls_;
};

} // namespace ostrel
