/*
 * Builds the set-up window's screen for whatever step the Onboarding model stands on.
 * OnboardingScreen::of copies the waiting flag, then hands the screen to one helper per step,
 * which reads the model and the app model and fills the picture, title, text, main button, the
 * optional second and alternative links and flags such as skippable. The helpers only read state.
 * The links' actions capture the model by reference and call back into it, so a screen must not be
 * used after its Onboarding is gone. Static helpers give the consent boxes' wording, the progress
 * label and the closing count.
 */
#include "app/onboarding/OnboardingScreen.hpp"

#include "app/shell/AppModel.hpp"
#include "app/signals/BrowserFamilies.hpp"
#include "platform/LoginItems.hpp"

#include <algorithm>

namespace ostrel {

namespace {

using Step = Onboarding::Step;
using Kind = OnboardingScreen::Picture::Kind;

// A picture that shows only the named symbol; every other Picture field keeps its default.
OnboardingScreen::Picture symbolPicture(std::string symbol) {
    OnboardingScreen::Picture picture;
    picture.kind = Kind::symbol;
    picture.symbol = std::move(symbol);
    return picture;
}

// A picture of the consent box for pane, filled with the same wording question(pane) returns.
OnboardingScreen::Picture boxPicture(SettingsPane pane) {
    OnboardingScreen::Picture picture;
    picture.kind = Kind::box;
    picture.box = OnboardingScreen::question(pane);
    return picture;
}

// An empty link from the model stays empty. Otherwise its label and action are moved into a screen
// link, so the argument is spent.
std::optional<OnboardingScreen::Link> linkOf(std::optional<Onboarding::CalendarLink> link) {
    if (!link) {
        return std::nullopt;
    }
    return OnboardingScreen::Link{std::move(link->label), std::move(link->action)};
}

// Cases are tried in order and the first match returns: desktop calendar readable but empty, no
// calendar service, nothing picked yet with Google offered, Google picked, then the desktop
// calendar allowed or refused. An empty pick compares unequal to google, so the first two cases
// cover both no pick and a desktop pick.
void calendarScreen(Onboarding& onboarding, OnboardingScreen& screen) {
    AppModel& app = onboarding.app();
    screen.skippable = true;
    const std::optional<CalendarSource>& pick = onboarding.calendarPick();
    if (pick != CalendarSource::google && onboarding.calendarEmpty()) {
        // Readable, but nothing in it: the student says where their classes are.
        const std::vector<std::string> calendars = onboarding.desktopCalendars();
        // Joins the titles into one phrase: ["Personal", "Work", "School"] gives "Personal, Work
        // and School", two titles give "Personal and Work", and one title stands alone.
        std::string names;
        for (std::size_t index = 0; index < calendars.size(); ++index) {
            names += (index == 0 ? "" : index + 1 == calendars.size() ? " and " : ", ") + calendars[index];
        }
        screen.picture = symbolPicture("calendar");
        screen.title = "Which calendar has your classes?";
        screen.text = "Ostrel can read " + names + ", but there are no classes in " +
                      (calendars.size() == 1 ? "it" : "them") + " yet. Pick the calendar your classes are in" +
                      (onboarding.googleOffered() ? ", or use Google Calendar." : ".");
        // The first calendar's title is the main button; any others are offered below it.
        screen.button = calendars.front();
        // Each closure captures the model by reference and its own copy of the title, so a link
        // still picks the right calendar after calendars goes out of scope.
        const auto pickTitle = [&onboarding](std::string title) {
            return [&onboarding, title = std::move(title)] { onboarding.pickDesktopCalendar(title); };
        };
        std::vector<std::string> others(calendars.begin() + 1, calendars.end());
        // Google, when offered, takes the second link and pushes the second desktop calendar to
        // the alternative. Without Google, that calendar takes the second link and is removed. For
        // example, no Google and ["Personal", "Work", "School"] gives button Personal, second Work
        // and alternative "My classes are in School". Any calendars after that are not shown.
        if (onboarding.googleOffered()) {
            screen.second = OnboardingScreen::Link{"Google Calendar", [&onboarding] {
                                                       onboarding.pickCalendar(CalendarSource::google);
                                                   }};
        } else if (!others.empty()) {
            screen.second = OnboardingScreen::Link{others.front(), pickTitle(others.front())};
            others.erase(others.begin());
        }
        if (!others.empty()) {
            screen.alternative = OnboardingScreen::Link{"My classes are in " + others.front(), pickTitle(others.front())};
        }
        // When a second link is on screen, returnPresses is off. Here that means whenever Google
        // is offered or there are two or more calendars.
        screen.returnPresses = !screen.second.has_value();
        return;
    }
    // No desktop calendar service: the button names Google when this build offers it, and is a
    // plain Continue otherwise.
    if (pick != CalendarSource::google && onboarding.calendarMissing()) {
        // Only Google is left to offer, or nothing: the screen says why and moves on.
        screen.picture = symbolPicture("calendar");
        screen.title = onboarding.googleOffered() ? "Which calendar has your classes?" : "Let Ostrel see your class times";
        screen.text = onboarding.calendarText();
        screen.button = onboarding.googleOffered() ? "Google Calendar" : "Continue";
        return;
    }
    // Nothing picked and Google available: the user first chooses between the two sources.
    if (!pick && onboarding.googleOffered()) {
        screen.picture.kind = Kind::calendars;
        screen.title = "Which calendar has your classes?";
        screen.text = "Ostrel reads one calendar, just to know when your classes are. It never changes anything in it.";
        screen.button = "Desktop Calendar";
        screen.second = OnboardingScreen::Link{"Google Calendar", [&onboarding] {
                                                   onboarding.pickCalendar(CalendarSource::google);
                                               }};
        screen.returnPresses = false;
        return;
    }
    // A Google pick shows the sign-in. While app.googleConnecting() is true, the button offers to
    // open the sign-in again rather than start it.
    if (pick == CalendarSource::google) {
        screen.picture = symbolPicture("person.crop.circle.badge.checkmark");
        screen.title = "Sign in to Google";
        screen.text = onboarding.calendarText();
        screen.button = app.googleConnecting() ? "Open the sign-in again" : "Sign in with Google";
        screen.alternative = linkOf(onboarding.otherCalendar());
        return;
    }
    // Reached for a desktop pick, or for no pick when Google is not offered. A refusal shows the
    // desktop's online-accounts page instead of our box.
    const bool denied = onboarding.calendarDenied();
    if (!denied) {
        screen.picture = boxPicture(SettingsPane::calendars);
    } else {
        // Refused by the desktop's calendar service: its accounts are where calendars are added.
        screen.picture.kind = Kind::settingsPage;
        screen.picture.place = "Online Accounts";
        screen.picture.pane = "Google";
        screen.picture.rowName = "Calendar";
        screen.picture.rowSymbol = "calendar";
        screen.picture.subrow = "Shared with the desktop calendar";
        screen.picture.otherApp = "Contacts";
    }
    screen.title = "Let Ostrel see your class times";
    screen.text = onboarding.calendarText();
    screen.button = denied ? "Open Settings" : "Continue";
    screen.alternative = linkOf(onboarding.otherCalendar());
}

// All three cases show the location consent box with a Continue button; only the text differs.
void locationScreen(Onboarding& onboarding, OnboardingScreen& screen) {
    AppModel& app = onboarding.app();
    screen.skippable = true;
    screen.title = "Let Ostrel know when you're in class";
    if (onboarding.locationMissing()) {
        // Nothing to turn on here; the consent places classes by their Wi-Fi network, where a Wi-Fi
        // service runs, and is kept for the services that may come.
        screen.picture = boxPicture(SettingsPane::location);
        // Without Wi-Fi either, the text says nothing can place the computer for now, but still
        // asks for consent.
        screen.text = onboarding.wifiMissing()
                          ? "This computer has no location or Wi-Fi service, so Ostrel can't tell where you are for "
                            "now. Click the button below, then click Allow, and Ostrel uses them once they're there."
                          : "This computer has no location service, so Ostrel goes by your Wi-Fi network instead. "
                            "Click the button below, then click Allow.";
        screen.button = "Continue";
        return;
    }
    // Refused only when location is neither authorized nor still undetermined. Authorized, or not
    // yet asked, both take the first wording.
    const bool refused = !app.locationAuthorized() && !app.locationUndetermined();
    if (!refused) {
        screen.picture = boxPicture(SettingsPane::location);
        screen.text = "Click the button below, then click Allow. Ostrel only checks when you open your computer.";
        screen.button = "Continue";
        return;
    }
    screen.picture = boxPicture(SettingsPane::location);
    screen.text = "It looks like this was turned off. Click the button, then click Allow.";
    screen.button = "Continue";
}

void documentsScreen(Onboarding& onboarding, OnboardingScreen& screen) {
    screen.skippable = true;
    screen.title = "Let Ostrel see which files you open";
    // The order matters. A session that can never show windows comes first, then a helper still
    // starting, then a failed or turned-off helper, and only then the consent box.
    if (!onboarding.windowsPossible()) {
        screen.picture = symbolPicture("macwindow");
        screen.text = "This session keeps other apps' windows private, so Ostrel can't see them here. It still "
                      "learns from everything else.";
        screen.button = "Continue";
        return;
    }
    using HelperState = WindowHelperStatus::State;
    const WindowHelperStatus& helper = onboarding.windowHelper();
    if (onboarding.windowsHelperPending()) {
        screen.picture = symbolPicture("macwindow");
        screen.text = helper.state == HelperState::nextLogin
                          ? "Ostrel's window helper is in place, and it works after you log out and back in."
                          : "Ostrel is turning on its window helper. This takes a moment.";
        screen.button = "Continue";
        return;
    }
    const bool off = helper.state == HelperState::turnedOff;
    // A failed or turned-off helper is reported only while the step is not done. If the windows
    // are watched anyway, the code falls through to the consent box.
    if ((helper.state == HelperState::failed || off) && !onboarding.isDone(Step::documents)) {
        screen.picture = symbolPicture("macwindow");
        std::string why = helper.detail;
        // Strips trailing periods, spaces and newlines from the helper's detail so the sentence
        // ends with exactly one period. "not found.\n" becomes "…window helper: not found."
        while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == '\n')) {
            why.pop_back();
        }
        screen.text = (off ? "Ostrel's window helper was turned off " : "Ostrel couldn't turn on its window helper: ") + why + ".";
        screen.button = off ? "Turn on" : "Try again";
        return;
    }
    screen.picture = boxPicture(SettingsPane::windows);
    // While waiting, the user was sent to the box and has not answered, so the button offers to
    // show it again.
    if (!onboarding.waiting()) {
        screen.text = "Click the button below, then click Allow. Ostrel reads the names of your windows, never "
                      "what's in them.";
        screen.button = "Continue";
    } else {
        screen.text = "Click Allow on the box. If it went away, click the button to see it again.";
        screen.button = "Show the box again";
    }
}

void browserScreen(Onboarding& onboarding, OnboardingScreen& screen) {
    screen.skippable = true;
    screen.title = "Let Ostrel remember your class pages";
    const std::string name = onboarding.browserName();
    const bool firefox = onboarding.defaultBrowser() &&
                         BrowserFamilies::firefox().count(onboarding.defaultBrowser()->appID) != 0;
    screen.picture.kind = Kind::settingsPage;
    screen.picture.browserPage = true;
    screen.picture.place = firefox ? "about:addons" : "chrome://extensions";
    screen.picture.pane = "Extensions";
    screen.picture.rowName = "Ostrel";
    screen.picture.subrow = "Tells Ostrel the page in front";
    screen.picture.otherApp = "Some other extension";
    // A refusal takes precedence over waiting, and waiting over the first-time text. Only the
    // waiting case sets waitingText.
    if (onboarding.browserDenied()) {
        // Only after a refusal: the page could not be opened.
        screen.text = "It looks like the extension isn't on yet. Click the button, then turn on Ostrel in " + name + ".";
        screen.button = "Open Settings";
    } else if (onboarding.waiting()) {
        // Asked: the page is open in the browser (or the browser is starting) until the extension talks.
        screen.text = "Turn on Ostrel's extension on the page that opened in " + name +
                      ". If you don't see it, click the button to open it again.";
        screen.button = "Open the page again";
        screen.waitingText = "Waiting for the extension in " + name + ".";
    } else {
        screen.text = "Click the button below, then turn on Ostrel's extension in " + name +
                      ". Ostrel never looks at private windows.";
        screen.button = "Continue";
    }
}

void loginScreen(Onboarding& onboarding, OnboardingScreen& screen) {
    screen.skippable = true;
    screen.title = "Keep Ostrel running after a restart";
    // Only the requiresApproval status sends the user to the desktop's autostart list; any other
    // status shows the one-click button.
    if (onboarding.app().launchAtLogin().status() == LoginItemStatus::requiresApproval) {
        screen.picture.kind = Kind::settingsPage;
        screen.picture.place = "System";
        screen.picture.pane = "Autostart";
        screen.picture.rowName = "Ostrel";
        screen.text = "Click the button, then turn on Ostrel in the list.";
        screen.button = "Open Settings";
        return;
    }
    screen.picture = symbolPicture("power");
    screen.text = "One click, and you never have to open Ostrel again.";
    screen.button = "Turn On";
}

// The closing screen. A window step that was allowed and waits for its helper (GNOME Shell loads it
// at the next login) is not skipped: it is named apart, and counted with nothing left to do.
void closingScreen(Onboarding& onboarding, OnboardingScreen& screen) {
    // A desktop without a tray (GNOME without an AppIndicator extension) shows no cloud to
    // click: there Ostrel is found in the applications list.
    const bool tray = onboarding.app().trayShown();
    // With a tray the picture points at it; without one it points at the applications list, and
    // the texts below follow the same choice.
    screen.picture.kind = tray ? Kind::tray : Kind::launcher;
    screen.button = "Open Ostrel";
    const bool windowsLater = onboarding.windowsHelperPending();
    // remaining() counts the window step while its helper is pending, so that one step is taken
    // off. Example: remaining 2 with the helper pending gives 1 skipped and "Almost done".
    // remaining 1 with the helper pending gives 0 and the all-set screen.
    const int skipped = onboarding.remaining() - (windowsLater ? 1 : 0);
    std::string windows;
    if (windowsLater) {
        windows = onboarding.windowHelper().state == WindowHelperStatus::State::nextLogin
                      ? "Ostrel sees your windows after you log out and back in. "
                      : "Ostrel's window helper is turning on. ";
    }
    // Any count of zero or less falls through to the all-set screen.
    if (skipped > 0) {
        screen.title = "Almost done";
        screen.text = windows + OnboardingScreen::closingText(skipped, tray);
        return;
    }
    screen.title = "You're all set!";
    const std::string rest = tray ? "It lives up here in your tray. Click the cloud any time to see what's next. In 3 "
                                    "weeks it'll ask you to send your scores."
                                  : "To see what's next, open Ostrel from your applications list any time. In 3 weeks "
                                    "it'll ask you to send your scores.";
    // A pending helper's sentence replaces the "forget about Ostrel" opening, so the user is not
    // told nothing is left when windows start later.
    screen.text = (windowsLater ? windows : "You can forget about Ostrel now. ") + rest;
}

} // namespace

// Each question is a title, an optional detail line and the allow and refuse labels. Panes that
// break out of the switch, or have no case of their own, get the start-at-login question that
// follows it.
OnboardingScreen::Question OnboardingScreen::question(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::calendars:
        return {"“Ostrel” would like full access to your calendar.", std::nullopt, {"Allow Full Access", "Don't Allow"}};
    case SettingsPane::location:
        return {"“Ostrel” would like to use your current location.", std::nullopt, {"Allow", "Don't Allow"}};
    case SettingsPane::windows:
        return {"“Ostrel” would like to see the windows open on this computer.",
                "It reads their names to know which files you use, never what's in them.",
                {"Allow", "Don't Allow"}};
    case SettingsPane::browsers:
    case SettingsPane::loginItems:
        break;
    }
    return {"“Ostrel” would like to start when you log in.", std::nullopt, {"Allow", "Don't Allow"}};
}

// A fixed question that no SettingsPane maps to, so it is asked apart from question().
OnboardingScreen::Question OnboardingScreen::screenQuestion() {
    return {"“Ostrel” would like to see your screen.",
            "Nuvo sends a picture of it with what you ask, with password managers and mail painted out.",
            {"Allow", "Don't Allow"}};
}

// The progress row shows on the five numbered steps and on the closing screen, not on move or
// welcome.
bool OnboardingScreen::progressShown(Step step) {
    return step == Step::done || std::ranges::find(Onboarding::numbered, step) != Onboarding::numbered.end();
}

// The position in numbered gives the number: documents is third, so "Step 3 of 5". Steps outside
// numbered, including done, get a single space rather than an empty string.
std::string OnboardingScreen::progressLabel(Step step) {
    const auto found = std::ranges::find(Onboarding::numbered, step);
    if (found == Onboarding::numbered.end()) {
        return " ";
    }
    return "Step " + std::to_string(found - Onboarding::numbered.begin() + 1) + " of " +
           std::to_string(Onboarding::numbered.size());
}

// closingText(1, true) gives "1 step was skipped. Ostrel will ask again tomorrow, or click the
// cloud in your tray." closingText(2, false) starts "2 steps were skipped." and points to the
// applications list.
std::string OnboardingScreen::closingText(int skipped, bool tray) {
    return std::to_string(skipped) + " step" + (skipped == 1 ? " was" : "s were") +
           (tray ? " skipped. Ostrel will ask again tomorrow, or click the cloud in your tray."
                 : " skipped. Ostrel will ask again tomorrow, or open Ostrel from your applications list.");
}

// A fresh screen is built on each call. Callers build it again after the model changes rather than
// updating an old one.
OnboardingScreen OnboardingScreen::of(Onboarding& onboarding) {
    OnboardingScreen screen;
    // Copied for every step, before the step's own helper runs.
    screen.waiting = onboarding.waiting();
    switch (onboarding.step()) {
    case Step::move:
        screen.picture.kind = Kind::move;
        screen.title = "First, let's put Ostrel in your Applications folder";
        screen.text = onboarding.moveFailed()
                          ? "Ostrel couldn't move itself, so it stays where it is. Click the button to try again."
                          : "One click. Ostrel moves itself and opens again.";
        screen.button = "Move to Applications";
        // The button stays disabled while a move is under way, so a second move cannot start
        // before the first answers.
        screen.buttonEnabled = !onboarding.moving();
        // A move that failed must not hold the whole set-up: then it can be skipped.
        screen.skippable = onboarding.moveFailed();
        break;
    case Step::welcome:
        screen.picture.kind = Kind::sunrise;
        screen.title = "Hi! Ostrel learns your routine";
        screen.text = "It notices what you open for each class, then gets it ready when you open your computer. "
                      "Nothing leaves your computer. Setting it up takes 2 minutes.";
        screen.button = "Start";
        break;
    case Step::calendar:
        calendarScreen(onboarding, screen);
        break;
    case Step::location:
        locationScreen(onboarding, screen);
        break;
    case Step::documents:
        documentsScreen(onboarding, screen);
        break;
    case Step::browser:
        browserScreen(onboarding, screen);
        break;
    case Step::login:
        loginScreen(onboarding, screen);
        break;
    case Step::done:
        closingScreen(onboarding, screen);
        break;
    }
    return screen;
}

} // namespace ostrel
