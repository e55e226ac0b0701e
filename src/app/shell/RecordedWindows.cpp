/*
 * Records every window and mascot call as one text line instead of showing anything. makeNuvo
 * hands out a RecordedNuvo that writes its calls into the same list and feeds a real NuvoMood
 * built on the windows' runtime. That mood is registered so that mood() reaches it while the
 * mascot lives.
 */
#include "app/shell/RecordedWindows.hpp"

#include "app/assistant/NuvoMood.hpp"
#include "core/foundation/Json.hpp"

namespace ostrel {

// The mascot without a window: every call is written down, and the mood is kept as the window
// would keep it.
class RecordedNuvo final : public Nuvo {
public:
    RecordedNuvo(RecordedWindows& windows, ObservationWriter* writer, NuvoTalk* talk)
        : windows_(windows), mood_(NuvoMood::Services{windows.runtime_, writer, talk}) {
        windows_.mood_ = &mood_;
    }
    ~RecordedNuvo() override {
        // Cleared only if it still points here: when a second mascot was made before this one is
        // destroyed, the newer mascot's mood stays registered.
        if (windows_.mood_ == &mood_) {
            windows_.mood_ = nullptr;
        }
    }
    RecordedNuvo(const RecordedNuvo&) = delete;
    RecordedNuvo& operator=(const RecordedNuvo&) = delete;

    void classSetUp(Date at, Date until) override {
        windows_.calls_.push_back("classSetUp " + json::Value(at).dump() + " " + json::Value(until).dump());
        mood_.classSetUp(at, until);
    }
    void refresh() override {
        windows_.calls_.emplace_back("nuvoRefresh");
        mood_.refresh();
    }
    void setAsking(bool asking) override {
        windows_.calls_.push_back(asking ? "nuvoAsking" : "nuvoNotAsking");
        mood_.setAsking(asking);
    }
    // Recorded only; the mood is left as it is.
    void showOrHide() override { windows_.calls_.emplace_back("nuvoShowOrHide"); }

private:
    RecordedWindows& windows_;
    NuvoMood mood_;
};

RecordedWindows::~RecordedWindows() = default;

std::string_view toString(HomeTab tab) {
    // Every value other than routines reads as "time".
    return tab == HomeTab::routines ? "routines" : "time";
}

void RecordedWindows::showHome(AppModel&, HomeTab tab) {
    calls_.push_back("home " + std::string(toString(tab)));
}

void RecordedWindows::showOnboarding(AppModel&) {
    calls_.emplace_back("onboarding");
}

void RecordedWindows::showOnboardingIfNeeded(AppModel&) {
    calls_.emplace_back("onboardingIfNeeded");
}

void RecordedWindows::showSettings(AppModel&, std::optional<std::string> section) {
    calls_.push_back(section ? "settings " + *section : "settings");
}

void RecordedWindows::showScoresReminderIfDue(AppModel&) {
    calls_.emplace_back("scoresReminderIfDue");
}

std::unique_ptr<Nuvo> RecordedWindows::makeNuvo(ObservationWriter* writer, NuvoTalk* talk,
                                                 std::function<void()> openHome) {
    calls_.emplace_back("nuvo");
    // Each new mascot replaces the callback, so openHomeFromNuvo asks through the one made last.
    openHome_ = std::move(openHome);
    return std::make_unique<RecordedNuvo>(*this, writer, talk);
}

void RecordedWindows::openHomeFromNuvo() {
    if (openHome_) {
        openHome_();
    }
}

} // namespace ostrel
