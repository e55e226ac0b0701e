/*
 * Builds each Settings page as a list of SettingsItem from the app model and the settings, and
 * carries out what the student does on those pages. Every action (choose, enter, toggle, press)
 * first rebuilds the section's current items and looks up its target by control and title or
 * label, answering false when the item is absent or disabled, so only what the page shows now can
 * be acted on. press passes the found item to act, which dispatches by name to the app model or to
 * SettingsEffects. shown and poll start a survey of the language model server; its result is kept
 * in server_, read by modelItem, and reported through changed_ only when it differs. app_ and
 * effects_ are held by reference and must outlive the pages.
 */
#include "app/settings/SettingsPages.hpp"

#include "app/ai/OnDevice.hpp"
#include "app/google/GoogleClient.hpp"
#include "app/assistant/NuvoTalk.hpp"
#include "app/home/ObserverPeriod.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/settings/SettingsRules.hpp"
#include "app/shell/AppModel.hpp"
#include "app/signals/BrowserFamilies.hpp"
#include "platform/LocalLanguageModel.hpp"
#include "platform/Logs.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

using ItemKind = SettingsItem::Kind;
using ItemControl = SettingsItem::Control;

// These titles are also the keys: toggle, press and act find items by comparing against them, so
// renaming one changes both what the row says and what it answers to.
constexpr std::string_view openAtLogin = "Open at login";
constexpr std::string_view showNuvo = "Show Nuvo";
constexpr std::string_view talkToNuvo = "Talk to Nuvo with ChatGPT";
constexpr std::string_view howHard = "How hard Nuvo thinks";
constexpr std::string_view pauseToday = "Pause setups for today";
constexpr std::string_view updates = "Updates";
constexpr std::string_view desktopCalendar = "The desktop calendar";
constexpr std::string_view googleCalendar = "Google Calendar";
constexpr std::string_view accessButton = "Turn on Calendars access";
constexpr std::string_view signOut = "Sign out of Google";
constexpr std::string_view googleClientID = "Google client ID";
constexpr std::string_view googleClientSecret = "Google client secret";
constexpr std::string_view classTimes = "Your class times";
constexpr std::string_view whereInClass = "When you're in class";
constexpr std::string_view whichFiles = "Which files you open";
constexpr std::string_view scores = "Your scores";
constexpr std::string_view dataFile = "Ostrel's data";
constexpr std::string_view damagedCopy = "Damaged copy";
constexpr std::string_view privacy = "Privacy policy";
constexpr std::string_view website = "Website";
constexpr std::string_view quit = "Quit Ostrel";

SettingsItem introItem(std::string text) {
    return {.kind = ItemKind::intro, .title = std::move(text)};
}

// detail is always engaged, even for an empty string, so a toggle row always has a detail line.
SettingsItem toggleItem(std::string_view title, std::string detail, bool on, bool enabled = true) {
    return {.kind = ItemKind::row,
            .title = std::string(title),
            .detail = std::move(detail),
            .control = ItemControl::toggle,
            .on = on,
            .enabled = enabled};
}

SettingsItem buttonItem(std::string_view title, std::string detail, std::string label) {
    return {.kind = ItemKind::row,
            .title = std::string(title),
            .detail = std::move(detail),
            .control = ItemControl::button,
            .label = std::move(label)};
}

// A given permission gets the "On" mark rather than a button; press only matches row buttons, so a
// done row cannot be pressed.
SettingsItem permissionItem(std::string title, std::string detail, bool done) {
    SettingsItem item{.kind = ItemKind::row, .title = std::move(title), .detail = std::move(detail)};
    if (done) {
        item.control = ItemControl::done;
        item.label = "On";
    } else {
        item.control = ItemControl::button;
        item.label = "Turn on";
    }
    return item;
}

// The window row, where reading windows takes a helper of ours: whether it works, starts at the
// next login, is being turned on, or could not be.
SettingsItem windowsItem(std::string title, bool watching, const WindowHelperStatus& helper) {
    using State = WindowHelperStatus::State;
    // Without a helper in play the row is the plain permission row: "On" when windows are watched,
    // otherwise a "Turn on" button.
    if (helper.state == State::none) {
        return permissionItem(std::move(title), std::string(SettingsRules::windowWatchingDetail), watching);
    }
    // Watching wins over any helper state, so a working helper always shows as "On".
    if (watching) {
        return permissionItem(std::move(title), "Ostrel's window helper works: it sees your windows' names and places",
                              true);
    }
    switch (helper.state) {
    case State::nextLogin:
        // The waiting rows carry no control, so press finds nothing to act on until the helper's
        // state moves on.
        return {.kind = ItemKind::row, .title = std::move(title), .detail = "Works after you log out and back in"};
    case State::settingUp:
    case State::starting:
        return {.kind = ItemKind::row, .title = std::move(title), .detail = "Ostrel is turning on its window helper"};
    case State::turnedOff:
        // Turning it on again puts it back and turns it on, as the first time did.
        return permissionItem(std::move(title), "Ostrel's window helper was turned off " + helper.detail, false);
    case State::failed:
    // failed, and none (already handled above), fall through to the failure row after the switch.
    case State::none:
        break;
    }
    return permissionItem(std::move(title), "Ostrel couldn't turn on its window helper: " + helper.detail, false);
}

// The address as a student reads it: without its scheme.
std::string addressAsShown(std::string_view address) {
    const std::string_view scheme = "https://";
    if (address.substr(0, scheme.size()) == scheme) {
        address.remove_prefix(scheme.size());
    }
    return std::string(address);
}

} // namespace

SettingsPages::SettingsPages(AppModel& app, SettingsEffects& effects) : app_(app), effects_(effects) {}

// An unlisted section yields no items, so every action on it answers false.
std::vector<SettingsItem> SettingsPages::items(SettingsSection section) {
    switch (section) {
    case SettingsSection::general:
        return general();
    case SettingsSection::calendar:
        return calendar();
    case SettingsSection::permissions:
        return permissions();
    case SettingsSection::data:
        return data();
    case SettingsSection::about:
        return about();
    }
    return {};
}

std::vector<SettingsItem> SettingsPages::general() {
    std::vector<SettingsItem> items;
    // The desktop starts what its autostart folder names; there is no approval to wait for here.
    items.push_back(toggleItem(openAtLogin, "Ostrel starts when your computer does, so it never misses a class.",
                              SettingsRules::loginSwitchOn(app_.launchAtLogin().status())));
    items.push_back(toggleItem(
        showNuvo, "A small cloud on your screen that shows what Ostrel is doing. Drag it anywhere.",
        SettingsRules::nuvoShowing(app_.nuvo() != nullptr, app_.settings().boolean(settingsKeys::nuvoHidden))));
    // The talking rows appear only when a NuvoTalk exists; without it the page goes from "Show
    // Nuvo" straight to the model and pause rows.
    if (NuvoTalk* talk = app_.talk()) {
        items.push_back(toggleItem(talkToNuvo,
                                   SettingsRules::talkDetail(talk->codex(),
                                                             app_.platform().screenCapture.availability().available),
                                   talk->enabled()));
        // The depth row shows only while talking is on; its value is talk->depth() as an int,
        // which the slider reads as its stop.
        if (talk->enabled()) {
            items.push_back({.kind = ItemKind::row,
                             .title = std::string(howHard),
                             .detail = "Quick answers in a few seconds. Deep takes longer and gets more right.",
                             .control = ItemControl::depth,
                             .value = static_cast<int>(talk->depth())});
        }
        // talkButton gives nothing when no button is due. The button item has no title, so press
        // matches it by label, and act recognises the labels "Install Codex" and "Sign in to
        // ChatGPT".
        if (const auto button = SettingsRules::talkButton(talk->codex(), talk->installing(), talk->signingIn())) {
            items.push_back({.kind = ItemKind::button, .label = button->label, .enabled = button->enabled});
            // Why the agent is still missing, under the button that tried.
            if (talk->codex() == Codex::Status::missing && talk->installProblem()) {
                items.push_back({.kind = ItemKind::note, .title = *talk->installProblem()});
            }
        }
    }
    if (auto model = modelItem()) {
        items.push_back(std::move(*model));
    }
    AutopilotController* autopilot = app_.autopilot();
    // The switch reads on only when an autopilot exists and has a pause end; with no autopilot it
    // reads off and toggling it changes nothing.
    items.push_back(toggleItem(pauseToday, "Ostrel still notices, but doesn't set anything up or ask until tomorrow.",
                              autopilot != nullptr && autopilot->pausedUntil().has_value()));
    // There is no updater of its own to ask: the row says how this copy is updated.
    items.push_back({.kind = ItemKind::row,
                     .title = std::string(updates),
                     .detail = SettingsRules::updatesDetail(app_.version(), app_.installKind())});
    return items;
}

std::vector<SettingsItem> SettingsPages::calendar() {
    std::vector<SettingsItem> items;
    items.push_back(introItem("Ostrel reads one calendar, just to know when your classes are and which ones repeat. "
                          "It never changes anything in it."));
    // The source decides which choice is marked; the desktop's availability decides whether its
    // choice can be pressed at all.
    const CalendarSource source = app_.calendarSource();
    const bool desktopHere = app_.platform().events.availability().available;
    const std::optional<std::string> classCalendar = app_.settings().text(settingsKeys::classCalendar);
    items.push_back({.kind = ItemKind::choice,
                     .title = std::string(desktopCalendar),
                     .detail = desktopHere ? SettingsRules::desktopCalendarDetail(app_.calendarStatus(), classCalendar)
                                           : std::string(SettingsRules::noDesktopCalendar),
                     .on = source == CalendarSource::apple,
                     // Nothing to choose where the desktop has no calendar service.
                     .enabled = desktopHere,
                     .symbol = "desktopCalendar"});
    // The Google choice keeps the default enabled, so once configured it can always be pressed.
    if (app_.googleConfigured()) {
        items.push_back({.kind = ItemKind::choice,
                         .title = std::string(googleCalendar),
                         .detail = SettingsRules::googleDetail(app_.googleConnecting(), app_.googleConnected()),
                         .on = source == CalendarSource::google,
                         .symbol = "googleCalendar"});
    }
    // Exactly one of the note or the access button can appear, and the button only where the
    // desktop calendar is offered.
    if (!desktopHere) {
        // Nothing to turn on: say why instead of a button that cannot help.
        items.push_back({.kind = ItemKind::note, .title = SettingsRules::noDesktopCalendarNote(app_.googleConfigured())});
    } else if (SettingsRules::accessButtonShown(source, app_.calendarStatus())) {
        items.push_back({.kind = ItemKind::button, .label = std::string(accessButton)});
    }
    if (SettingsRules::googleErrorShown(app_.googleError(), source, app_.googleConnected())) {
        items.push_back({.kind = ItemKind::note, .title = *app_.googleError()});
    }
    // Signed in, only the sign-out link shows; signed out with a client that came with this copy,
    // neither the link nor the client fields show.
    if (app_.googleConnected()) {
        items.push_back({.kind = ItemKind::link, .label = std::string(signOut)});
    } else if (!app_.googleClientGiven()) {
        // No Google client comes with this copy: the student may bring their own. While signed in
        // the client stays as it is (its tokens belong to it).
        const GoogleClient entered = GoogleClient::entered(app_.settings());
        items.push_back({.kind = ItemKind::note, .title = std::string(SettingsRules::googleClientNote)});
        // label carries what is stored now; enter finds this row by its title and store what is
        // typed through GoogleClient.
        items.push_back({.kind = ItemKind::row,
                         .title = std::string(googleClientID),
                         .control = ItemControl::text,
                         .label = entered.id});
        items.push_back({.kind = ItemKind::row,
                         .title = std::string(googleClientSecret),
                         .control = ItemControl::secret,
                         .label = entered.secret});
    }
    return items;
}

std::vector<SettingsItem> SettingsPages::permissions() {
    Onboarding& onboarding = app_.onboarding();
    std::vector<SettingsItem> items;
    items.push_back(introItem("What Ostrel can see, so it knows what you open and when. Nothing leaves your computer, "
                          "unless you talk to Nuvo with ChatGPT."));
    // Its button opens the Calendar page rather than the set-up window, as act shows.
    items.push_back(permissionItem(std::string(classTimes),
                               app_.calendarSource() == CalendarSource::google ? "From Google Calendar"
                                                                               : "From the desktop calendar",
                               app_.calendarReadable()));
    // Without a location service the consent is all there is to give: once given, the row is on.
    std::string where = "Location, checked only when you open your computer or a class starts";
    // The explanation changes only with which services are missing; whether the row is "On" still
    // follows the set-up step alone.
    if (onboarding.locationMissing()) {
        where = onboarding.wifiMissing()
                    ? "This computer has no location or Wi-Fi service, so Ostrel can't tell where you are"
                    : "This computer has no location service, so Ostrel goes by your Wi-Fi network";
    }
    items.push_back(permissionItem(std::string(whereInClass), where, onboarding.isDone(Onboarding::Step::location)));
    items.push_back(windowsItem(std::string(whichFiles), app_.watchingWindows(),
                                app_.platform().accessibility.helperStatus()));
    const auto& browser = onboarding.defaultBrowser();
    const bool done = onboarding.isDone(Onboarding::Step::browser);
    // The browsers whose extension talks to us now, by name: whatever the default browser is,
    // those are the ones followed.
    const std::vector<std::string>& connected = app_.followedBrowsers();
    // Joins the names in reading order. Tracing three names A, B, C: index 0 adds "A", index 1 is
    // not last so adds ", B", index 2 is last so adds " and C", giving "A, B and C"; two names
    // give "A and B".
    if (!connected.empty()) {
        std::string names;
        for (std::size_t index = 0; index < connected.size(); ++index) {
            names += (index == 0 ? "" : index + 1 == connected.size() ? " and " : ", ") + connected[index];
        }
        // A browser that talks to us now is proof enough, so this row is always "On" whatever the
        // set-up step says.
        items.push_back(permissionItem("Your class pages", "The front tab in " + names + ", never private windows", true));
    } else if (browser && BrowserFamilies::contains(browser->appID)) {
        items.push_back(
            permissionItem("Your class pages", "The front tab in " + browser->name + ", never private windows", done));
    } else {
        // This title differs from "Your class pages", but act sends both to the browser step,
        // since neither matches the location or documents rows.
        items.push_back(permissionItem("Class pages", "Your browser isn't supported, and that's fine", done));
    }
    return items;
}

std::vector<SettingsItem> SettingsPages::data() {
    // The day number feeds only the scores row's detail.
    const std::int64_t day = ObserverPeriod::day(app_.settings(), app_.runtime().clock().now(), app_.calendar());
    std::vector<SettingsItem> items;
    items.push_back(introItem("Everything Ostrel learns stays on this computer, in one file only you can read. "
                          "Nothing is sent anywhere unless you send it, or talk to Nuvo."));
    items.push_back(buttonItem(scores, SettingsRules::scoresDetail(day), "Send"));
    items.push_back(buttonItem(dataFile, "Show the file in your file manager.", "Show"));
    // The damaged copy row exists only while a kept copy does; act looks the copy up again rather
    // than trusting the row.
    if (const auto kept = app_.damagedStoreCopy()) {
        items.push_back(buttonItem(damagedCopy,
                                   "The data was damaged, so Ostrel began again. The old file is kept as " +
                                       kept->filename().string() + ".",
                                   "Show"));
    }
    items.push_back(buttonItem(privacy, "What Ostrel reads, and what it never does.", "Open"));
    return items;
}

std::vector<SettingsItem> SettingsPages::about() {
    std::vector<SettingsItem> items;
    // The header has no control, so press never matches it.
    items.push_back({.kind = ItemKind::header,
                     .title = "Ostrel",
                     .detail = "Version " + SettingsRules::versionText(app_.version())});
    items.push_back(buttonItem(website, addressAsShown(SettingsRules::website), "Open"));
    items.push_back(buttonItem(quit, "It stops setting things up until you open it again.", "Quit"));
    return items;
}

void SettingsPages::shown(SettingsSection section) {
    // Opening the General page asks NuvoTalk to refresh the agent's status, so the talk rows can
    // follow what is installed now.
    if (section == SettingsSection::general && app_.talk() != nullptr) {
        app_.talk()->refreshCodex();
    }
    if (section == SettingsSection::calendar) {
        const Availability desktop = app_.platform().events.availability();
        // Only the unavailable case is logged; the page itself already carries the student-facing
        // note.
        if (!desktop.available) {
            // The whole story for whoever helps; the page tells the student what it means.
            eventsLog().info("the desktop calendar is not offered: %{public}s", desktop.reason);
        }
    }
    poll(section);
}

void SettingsPages::poll(SettingsSection section) {
    // Only the General page has anything to poll: the model row's server state.
    if (section == SettingsSection::general) {
        survey();
    }
}

void SettingsPages::survey() {
    LanguageModel* model = app_.model();
    // With no model there is no row to feed and no survey starts.
    if (model == nullptr) {
        return;
    }
    // The callback compares before storing so that changed_ fires only on a real difference; a
    // poll that finds the same server redraws nothing. The returned handle is kept in surveying_,
    // replacing any earlier one.
    surveying_ = model->survey([this](const ModelServer& found) {
        const bool changed = server_ != found;
        server_ = found;
        if (changed && changed_) {
            changed_();
        }
    });
}

std::optional<SettingsItem> SettingsPages::modelItem() const {
    // No model means no model row at all, so choose finds no menu and refuses.
    if (app_.model() == nullptr) {
        return std::nullopt;
    }
    const Settings& settings = app_.settings();
    const std::optional<std::string> chosen = LocalLanguageModel::modelName(settings);
    SettingsItem item{.kind = ItemKind::row,
                      .title = std::string(onDeviceModel),
                      .detail = OnDevice::serverSentence(server_, LocalLanguageModel::endpoint(settings).value_or(""),
                                                         chosen),
                      .control = ItemControl::menu};
    // Options come only from a server that answers; otherwise the list is empty and the menu is
    // disabled, so choose refuses every option.
    if (server_ && server_->reach == ModelServer::Reach::answering) {
        item.options = server_->models;
    }
    item.enabled = !item.options.empty();
    if (chosen) {
        // The name as the server lists it, also when the settings leave out its ":latest".
        const auto listed = std::find_if(item.options.begin(), item.options.end(), [&](const std::string& name) {
            return LocalLanguageModel::lists({name}, *chosen);
        });
        // A chosen name the server does not list is still shown as the label, so the menu keeps
        // showing what the settings hold.
        item.label = listed != item.options.end() ? *listed : *chosen;
    }
    return item;
}

bool SettingsPages::choose(SettingsSection section, std::string_view title, const std::string& option) {
    const std::vector<SettingsItem> now = items(section);
    const auto found = std::find_if(now.begin(), now.end(), [&](const SettingsItem& item) {
        return item.control == ItemControl::menu && item.title == title;
    });
    // The option must be one the menu offers now; an unlisted name or a disabled menu leaves the
    // settings unchanged.
    if (found == now.end() || !found->enabled ||
        std::find(found->options.begin(), found->options.end(), option) == found->options.end()) {
        return false;
    }
    // Only the model menu stores anything; any other menu found this way is accepted without
    // effect.
    if (title == onDeviceModel) {
        app_.settings().set(settingsKeys::languageModelName, option);
        // The features ask the model whether it can answer before they use it; asking now keeps
        // what it reports in step with the choice at once.
        if (LanguageModel* model = app_.model()) {
            // The probe's answer is discarded here; its handle is kept in probing_.
            probing_ = model->probe([](ModelAvailability) {});
        }
    }
    return true;
}

bool SettingsPages::enter(SettingsSection section, std::string_view title, const std::string& text) {
    const std::vector<SettingsItem> now = items(section);
    const auto found = std::find_if(now.begin(), now.end(), [&](const SettingsItem& item) {
        return (item.control == ItemControl::text || item.control == ItemControl::secret) && item.title == title;
    });
    // The client fields exist only while signed out with no client given, so text entered at any
    // other time is refused.
    if (found == now.end() || !found->enabled) {
        return false;
    }
    if (title == googleClientID) {
        GoogleClient::enterID(app_.settings(), text);
    } else if (title == googleClientSecret) {
        GoogleClient::enterSecret(app_.settings(), text);
    }
    // A client now known is offered at once, and the set-up flow offers it too.
    app_.refresh();
    return true;
}

bool SettingsPages::toggle(SettingsSection section, std::string_view title, bool on) {
    const std::vector<SettingsItem> now = items(section);
    const auto found = std::find_if(now.begin(), now.end(), [&](const SettingsItem& item) {
        return item.control == ItemControl::toggle && item.title == title;
    });
    // A disabled or missing switch answers false; an enabled one answers true below even if its
    // owner is absent and nothing changes.
    if (found == now.end() || !found->enabled) {
        return false;
    }
    if (title == openAtLogin) {
        app_.launchAtLogin().set(on);
    } else if (title == showNuvo) {
        // Without a mascot there is nothing to show or hide, and the switch stays off.
        if (Nuvo* nuvo = app_.nuvo()) {
            // The setting stores the opposite of the switch: turning "Show Nuvo" on stores hidden
            // as false.
            app_.settings().set(settingsKeys::nuvoHidden, !on);
            nuvo->showOrHide();
        }
    } else if (title == talkToNuvo) {
        if (NuvoTalk* talk = app_.talk()) {
            // The question stands over this window; where there is none of ours, the platform asks.
            talk->setEnabled(on, [this](std::function<void(bool)> answer) {
                if (!effects_.askScreenConsent(answer)) {
                    answer(true);
                }
            });
        }
    } else if (title == pauseToday) {
        if (AutopilotController* autopilot = app_.autopilot()) {
            // On pauses until the end SettingsRules::pauseEnd computes from now and the calendar;
            // off clears the pause.
            autopilot->setPausedUntil(on ? std::optional(SettingsRules::pauseEnd(app_.runtime().clock().now(),
                                                                                  app_.calendar()))
                                         : std::nullopt);
        }
    }
    return true;
}

// How an item is matched depends on its kind: row buttons and choices by title, standalone buttons
// and links by label; intros, notes and headers never match.
bool SettingsPages::press(SettingsSection section, std::string_view name) {
    const std::vector<SettingsItem> now = items(section);
    const auto found = std::find_if(now.begin(), now.end(), [&](const SettingsItem& item) {
        switch (item.kind) {
        case ItemKind::row:
            return item.control == ItemControl::button && item.title == name;
        case ItemKind::choice:
            return item.title == name;
        case ItemKind::button:
        case ItemKind::link:
            return item.label == name;
        case ItemKind::intro:
        case ItemKind::note:
        case ItemKind::header:
            break;
        }
        return false;
    });
    // Disabled items are refused here: the desktop calendar choice, for one, cannot be pressed
    // where the desktop has no calendar service.
    if (found == now.end() || !found->enabled) {
        return false;
    }
    act(section, *found);
    return true;
}

void SettingsPages::act(SettingsSection section, const SettingsItem& item) {
    // Buttons and links are named by their label, everything else by its title, matching how press
    // found them.
    const std::string_view name = item.kind == ItemKind::button || item.kind == ItemKind::link ? item.label : item.title;
    NuvoTalk* talk = app_.talk();
    // The agent's buttons are checked first and need a NuvoTalk; without one their press does
    // nothing.
    if (name == "Install Codex" && talk != nullptr) {
        talk->install();
    } else if (name == "Sign in to ChatGPT" && talk != nullptr) {
        talk->signIn();
    } else if (name == desktopCalendar) {
        app_.useAppleCalendar();
    } else if (name == googleCalendar) {
        app_.useGoogleCalendar();
    } else if (name == accessButton) {
        // The desktop has no privacy pane for calendars: the event store is asked again.
        app_.requestCalendarAccess();
    } else if (name == signOut) {
        // Only a "Sign Out" answer disconnects; "Cancel" leaves Google connected.
        if (effects_.confirmSignOut()) {
            app_.disconnectGoogle();
        }
    } else if (section == SettingsSection::permissions) {
        if (name == classTimes) {
            app_.windows().showSettings(app_, std::string(toString(SettingsSection::calendar)));
        } else {
            // The set-up window opens on this row's own step, also one the user skipped there.
            const Onboarding::Step step = name == whereInClass  ? Onboarding::Step::location
                                          : name == whichFiles ? Onboarding::Step::documents
                                                               : Onboarding::Step::browser;
            app_.onboarding().reopen(step);
            app_.windows().showOnboarding(app_);
        }
    } else if (name == scores) {
        effects_.openScores();
    } else if (name == dataFile) {
        effects_.showDataFile(app_.storeURL());
    } else if (name == damagedCopy) {
        // Looked up again in case the kept copy disappeared since the page was drawn.
        if (const auto kept = app_.damagedStoreCopy()) {
            effects_.showDataFile(*kept);
        }
    } else if (name == privacy) {
        effects_.openPrivacyPolicy();
    } else if (name == website) {
        effects_.openAddress(std::string(SettingsRules::website));
    } else if (name == quit) {
        effects_.quit();
    }
}

void SettingsPages::setDepth(double value) {
    NuvoTalk* talk = app_.talk();
    // Values that are not finite are ignored, as is any call without a NuvoTalk.
    if (talk == nullptr || !std::isfinite(value)) {
        return;
    }
    // The value is clamped, then rounded to the nearest whole number: 0.4 gives 0 and quick, 1.6
    // gives 2 and deep, 1.2 gives 1 and balanced.
    const long rounded = std::lround(std::clamp(value, -1.0, 3.0));
    talk->setDepth(rounded == 0 ? Codex::Depth::quick : rounded == 2 ? Codex::Depth::deep : Codex::Depth::balanced);
}

} // namespace ostrel
