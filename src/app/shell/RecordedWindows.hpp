#pragma once

#include "app/shell/AppWindows.hpp"

#include <string>
#include <vector>

namespace ostrel {

class NuvoMood;
class Runtime;

// The windows as the simulator and the tests have them: nothing is shown, every call is kept in
// order as one line ("home routines", "onboarding", "onboardingIfNeeded", "settings",
// "settings general", "scoresReminderIfDue", "nuvo", and the mascot's "classSetUp <at> <until>"
// "nuvoRefresh" and "nuvoShowOrHide"), so a run can be checked for what the user would have seen. The recorded
// mascot draws nothing but owns the mood a real one would show, fed by the same writer, engine and
// class set-ups, on the runtime given here (which must outlive every mascot made).
class RecordedWindows final : public AppWindows {
public:
    explicit RecordedWindows(Runtime& runtime) : runtime_(runtime) {}
    ~RecordedWindows() override;

    void showHome(AppModel& app, HomeTab tab) override;
    void showOnboarding(AppModel& app) override;
    void showOnboardingIfNeeded(AppModel& app) override;
    void showSettings(AppModel& app, std::optional<std::string> section) override;
    void showScoresReminderIfDue(AppModel& app) override;
    std::unique_ptr<Nuvo> makeNuvo(ObservationWriter* writer, NuvoTalk* talk, std::function<void()> openHome) override;

    const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // Asks for Home as the mascot would; nothing before the mascot is made.
    void openHomeFromNuvo();
    // The mood of the mascot made last, while it lives; none before it is made and after it went.
    NuvoMood* mood() const { return mood_; }

private:
    friend class RecordedNuvo;

    Runtime& runtime_;
    std::vector<std::string> calls_;
    std::function<void()> openHome_;
    NuvoMood* mood_ = nullptr;
};

std::string_view toString(HomeTab tab);

} // namespace ostrel
