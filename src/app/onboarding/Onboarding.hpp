#pragma once

#include "app/shell/ChangeNotifier.hpp"
#include "app/signals/BrowserSignal.hpp"
#include "app/signals/CalendarSource.hpp"
#include "platform/Executor.hpp"
#include "platform/SettingsPane.hpp"
#include "platform/WindowAccessibility.hpp"

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class AppModel;

// The set-up flow's model: which step the user is on, whether the desktop already satisfies each
// step, what each step's main button does and which steps the user skipped. One per process,
// shared by the set-up window, the settings window and the app model's refresh (which counts the
// numbered steps still open). Nothing of it is stored: a new process starts from the first step
// that is not satisfied and greets again.
//
// It reads permission outcomes only through refresh(): no action reports anything itself. The
// rule that decides whether the set-up window opens by itself belongs to OnboardingShowRule.
//
// Threading: main executor only. The move's and the browser's answers come back on the main
// executor and do nothing once the model is gone.
class Onboarding {
public:
    enum class Step { move = 0, welcome = 1, calendar = 2, location = 3, documents = 4, browser = 5, login = 6, done = 7 };
    // The steps the user is shown numbered, and the app model counts.
    static constexpr std::array<Step, 5> numbered{Step::calendar, Step::location, Step::documents, Step::browser,
                                                  Step::login};

    enum class Property { step, waiting, browserDenied, calendarPick, skipped, welcomed, moving, moveFailed, windowHelper };

    // What the set-up window does for the model: raise itself when the user comes back from the
    // desktop's settings, close when the closing screen's button is pressed, and ask our own
    // consent for a permission in place (answered with whether the user allowed it). Any may be
    // empty: without a box to ask in, the main button's press is the consent.
    struct WindowActions {
        std::function<void()> bringForward;
        std::function<void()> close;
        std::function<void(SettingsPane pane, std::function<void(bool allowed)> answer)> askConsent;
    };

    // The secondary calendar link: its label and what it does.
    struct CalendarLink {
        std::string label;
        std::function<void()> action;
    };

    // Moves to the first step that is neither done nor skipped. defaultBrowser: the desktop's
    // default browser as the model read it (it is not looked up again). app must outlive this.
    Onboarding(AppModel& app, std::optional<BrowserSignal::DefaultBrowser> defaultBrowser);

    Onboarding(const Onboarding&) = delete;
    Onboarding& operator=(const Onboarding&) = delete;

    // The step with that number; nothing outside 0 to 7.
    static std::optional<Step> stepOf(int number);

    AppModel& app() const { return app_; }
    Step step() const { return step_; }
    // The user was sent to answer a question (ours or the desktop's settings) and is not back yet.
    bool waiting() const { return waiting_; }
    // The browser's permission was refused in this process.
    bool browserDenied() const { return browserDenied_; }
    const std::optional<CalendarSource>& calendarPick() const { return calendarPick_; }
    bool welcomed() const { return welcomed_; }
    const std::set<Step>& skipped() const { return skipped_; }
    const std::optional<BrowserSignal::DefaultBrowser>& defaultBrowser() const { return defaultBrowser_; }
    // A move into place is under way: its button stays disabled until it answers.
    bool moving() const { return moving_; }
    // The last move did not happen; this copy keeps running where it is.
    bool moveFailed() const { return moveFailed_; }

    // Whether the step needs nothing more now: the copy in place, welcomed, a calendar readable
    // that holds classes (or the one the student named),
    // location always allowed (or answered, where there is no location service), windows watched, the default browser followed (or none of the two
    // families to follow), starting at login. done never is.
    bool isDone(Step step) const;
    // The numbered steps not done; skipped ones count.
    int remaining() const;
    // Every numbered step done.
    bool isFinished() const;

    // Re-reads the desktop through the app model and moves on when the current step is done or
    // skipped. Coming back from the documents step raises the window.
    void refresh();
    // Skips the current step for the life of this object and moves on.
    void skip();
    // Takes the flow back to step, as Settings' "Turn on" does: a skip of it is forgotten, and the
    // flow stands on it unless it is done already (then it moves on as usual).
    void reopen(Step step);
    // The current step's main button.
    void perform();
    // Chooses the desktop calendar (apple) or Google.
    void pickCalendar(CalendarSource source);

    // The calendar can never be read through the desktop: access refused, or no calendar service.
    bool calendarDenied() const;
    // The calendar screen's explanation.
    std::string calendarText() const;
    // The link to the other calendar; none without a Google client in this build or while a
    // Google sign-in runs.
    std::optional<CalendarLink> otherCalendar();
    // Whether this build can sign in to Google.
    bool googleOffered() const;
    // Whether this desktop has no calendar service we can read (Evolution Data Server).
    bool calendarMissing() const;
    // The desktop's calendars by title, where its calendar service lists them.
    std::vector<std::string> desktopCalendars() const;
    // The desktop calendar can be read but holds no classes (the empty "Personal" calendar of every
    // GNOME account), and the student has not said which calendar their classes are in.
    bool calendarEmpty() const;
    // The student says their classes are in the desktop calendar of that title: the calendar step
    // is done, and the flow moves on.
    void pickDesktopCalendar(const std::string& title);
    // Whether this desktop has no location service (GeoClue) for us: not installed, or no system bus.
    bool locationMissing() const;
    // Whether this desktop has no Wi-Fi service (NetworkManager) for us either: then nothing tells
    // where the computer is.
    bool wifiMissing() const;
    // Whether other applications' windows can be watched in this session at all: the window role
    // works, or the consent puts in place the helper it needs (our GNOME Shell extension, our KWin
    // script); not on another Wayland desktop, whose compositor keeps them from every application.
    bool windowsPossible() const;
    // Whether the helper the window consent put in place (now or at an earlier start) does not
    // answer yet and nothing is left for the user to do here: it is being turned on, or, as GNOME
    // Shell on Wayland does with a new extension, it starts at the next login.
    bool windowsHelperPending() const;
    // How putting the window helper in place went, as last read (refresh()).
    const WindowHelperStatus& windowHelper() const { return windowHelper_; }

    void setWindowActions(WindowActions actions) { window_ = std::move(actions); }

    Subscription observe(ChangeNotifier<Property>::Observer observer) { return changes_.observe(std::move(observer)); }

    // The browser's name as the screens say it: the default browser's, or "your browser".
    std::string browserName() const;

private:
    void advance();
    // What the main button does on each step but the welcome.
    void startMove();
    void performCalendar();
    void performLocation();
    void performDocuments();
    void performBrowser();
    void performLogin();
    // The closing screen's button: the set-up window gives way to Home.
    void finish();
    // Sends the user to the desktop's page for pane, or asks our own consent in place when the
    // desktop has none.
    void openPrivacy(SettingsPane pane);
    void askInPlace(SettingsPane pane);
    // The browser's answer: a refusal says so on the screen; a page still to act on keeps waiting.
    void browserAnswered(BrowserAccess access);
    // Asks our consent for pane in the window's box, then grants; without a box grants at once.
    // A refusal ends the wait and changes nothing.
    void consent(SettingsPane pane, std::function<void()> grant);
    void setWaiting(bool waiting) { changes_.assign(waiting_, waiting, Property::waiting); }

    AppModel& app_;
    ChangeNotifier<Property> changes_;
    Step step_ = Step::welcome;
    bool waiting_ = false;
    WindowHelperStatus windowHelper_;
    bool browserDenied_ = false;
    std::optional<CalendarSource> calendarPick_;
    bool welcomed_ = false;
    std::set<Step> skipped_;
    std::optional<BrowserSignal::DefaultBrowser> defaultBrowser_;
    bool moving_ = false;
    bool moveFailed_ = false;
    WindowActions window_;
    // Last: answers that come back after the model is gone do nothing.
    LifetimeGuard guard_;
};

std::string_view toString(Onboarding::Step step);

} // namespace ostrel
