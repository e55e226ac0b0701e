/*
 * Drives a Settings page of a simulated machine through a script of steps. settingsWindowCommand
 * validates the whole script first, then reads the machine, settings and optional --state, builds
 * a SettingsStage and prints each item of the chosen section as a JSON line. For each step it acts
 * on the page, settles the stage and refreshes the app. It then prints one JSON line giving the
 * step, whether it was done, the current section, the items that appeared or changed, and those
 * that went away. The same line lists the effects found by comparing a WorldBefore snapshot with
 * the world afterwards.
 */
#include "CommandDatabase.hpp"
#include "CommandMachine.hpp"
#include "Commands.hpp"
#include "Options.hpp"
#include "StepScript.hpp"
#include "app/settings/SettingsSection.hpp"
#include "core/foundation/Json.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <algorithm>
#include <iostream>
#include <memory>

namespace ostrel::dev {

namespace {

using ItemKind = SettingsItem::Kind;
using ItemControl = SettingsItem::Control;

// A value outside the listed cases falls out of the switch and prints as "row".
std::string_view itemKindText(ItemKind kind) {
    switch (kind) {
    case ItemKind::intro:
        return "intro";
    case ItemKind::row:
        return "row";
    case ItemKind::button:
        return "button";
    case ItemKind::choice:
        return "choice";
    case ItemKind::note:
        return "note";
    case ItemKind::link:
        return "link";
    case ItemKind::header:
        return "header";
    }
    return "row";
}

// ItemControl::done prints as "on"; a value outside the listed cases prints as "none".
std::string_view itemControlText(ItemControl control) {
    switch (control) {
    case ItemControl::none:
        return "none";
    case ItemControl::toggle:
        return "toggle";
    case ItemControl::button:
        return "button";
    case ItemControl::done:
        return "on";
    case ItemControl::depth:
        return "depth";
    case ItemControl::menu:
        return "menu";
    case ItemControl::text:
        return "text";
    case ItemControl::secret:
        return "secret";
    }
    return "none";
}

// One item as the student sees it: only what it shows.
json::Value itemJSON(const SettingsItem& item) {
    // Each field is added only when the item shows it. For example, a toggle row with a title but
    // no label or detail becomes {kind: row, title, control: toggle, on, enabled}.
    json::Value out{{"kind", itemKindText(item.kind)}};
    if (!item.title.empty()) out["title"] = item.title;
    if (item.detail) out["detail"] = *item.detail;
    // A secret's label text is never printed; "(entered)" stands for it whenever it is non-empty.
    if (!item.label.empty()) out["label"] = item.control == ItemControl::secret ? std::string("(entered)") : item.label;
    if (item.kind == ItemKind::row) out["control"] = itemControlText(item.control);
    if (item.control == ItemControl::toggle || item.kind == ItemKind::choice) out["on"] = item.on;
    if (item.control == ItemControl::depth) out["value"] = item.value;
    if (item.control == ItemControl::toggle || item.control == ItemControl::button || item.kind == ItemKind::button ||
        item.kind == ItemKind::link) {
        out["enabled"] = item.enabled;
    }
    return out;
}

struct PageStep {
    int line = 0;
    std::string name;
    json::Value value;
};

// What the world holds that a step may change, to say afterwards what it did.
struct WorldBefore {
    json::Value preferences;
    LoginItemStatus autostart;
    bool google = false;
    // windows and effects are the lengths of the stage's call lists, so pageEffectsSince prints
    // only the entries past them.
    std::size_t windows = 0;
    std::size_t effects = 0;
};

WorldBefore worldNow(ui::shots::SettingsStage& stage) {
    return {stage.settings().snapshot(), stage.machine().loginItems().status(), stage.app().googleConnected(),
            stage.windows().calls().size(), stage.effects().calls().size()};
}

// Builds text lines in a fixed order: an autostart change, each preference added or changed with
// its new JSON, each preference removed, a Google sign-out, then the new window and effect calls.
// For example, {a:1} before and {a:2,b:true} after give "preference a = 2" and "preference b =
// true".
json::Value pageEffectsSince(ui::shots::SettingsStage& stage, const WorldBefore& before) {
    json::Value effects = json::Value::array();
    const WorldBefore after = worldNow(stage);
    if (after.autostart != before.autostart) {
        effects.push_back("autostart " + std::string(toString(after.autostart)));
    }
    for (const auto& [key, value] : after.preferences.items()) {
        // A key that was missing before, or whose value differs, counts as changed.
        if (!before.preferences.contains(key) || before.preferences[key] != value) {
            effects.push_back("preference " + key + " = " + value.dump());
        }
    }
    for (const auto& [key, value] : before.preferences.items()) {
        if (!after.preferences.contains(key)) effects.push_back("preference " + key + " removed");
    }
    // Only a sign-out is reported; a change the other way adds no line.
    if (before.google && !after.google) effects.push_back("signed out of Google");
    const auto& windows = stage.windows().calls();
    for (std::size_t i = before.windows; i < windows.size(); ++i) effects.push_back("window " + windows[i]);
    const auto& asked = stage.effects().calls();
    for (std::size_t i = before.effects; i < asked.size(); ++i) effects.push_back(asked[i]);
    return effects;
}

void printPageItems(const std::vector<SettingsItem>& items) {
    for (const SettingsItem& item : items) std::cout << json::encode(itemJSON(item)) << '\n';
}

} // namespace

// The rows of a Settings page on a simulated machine, then a script of the student's acts on them.
int settingsWindowCommand(const Arguments& arguments) {
    const Options options("settings-window", arguments, {"--machine", "--config", "--section", "--script", "--state"});
    if (!options.positional().empty()) throw options.error("takes no positional argument");
    const auto machinePath = options.text("--machine");
    if (!machinePath) throw options.error("--machine MACHINE is required");
    const std::string title = options.text("--section").value_or("General");
    // Unknown text gives an empty optional, which is refused on the next line.
    auto section = fromString<SettingsSection>(title);
    if (!section) throw options.error("--section is General, Calendar, Permissions, Your data or About, not " + title);
    json::Value state = options.jsonFile("--state");
    std::vector<PageStep> steps;
    if (const auto script = options.text("--script")) {
        // keep pairs a step name with its check. Once the check passes, the step records its JSON
        // value unchanged.
        const auto keep = [](const char* name, auto check) {
            return [name, check](const json::Value& value) {
                check(value);
                return PageStep{0, name, value};
            };
        };
        // toggle and press share this check, which passes their value through script::text.
        const auto words = [](const json::Value& value) { script::text(value, "a title"); };
        steps = readSteps<PageStep>(options, *script,
                                {{"toggle", keep("toggle", words)},
                                 {"press", keep("press", words)},
                                 {"section",
                                  keep("section",
                                       [](const json::Value& value) {
                                           if (!fromString<SettingsSection>(script::text(value, "a section"))) {
                                               throw std::invalid_argument("no such section");
                                           }
                                       })},
                                 {"confirm",
                                  keep("confirm",
                                       [](const json::Value& value) {
                                           const std::string answer = script::text(value, "yes or no");
                                           if (answer != "yes" && answer != "no") throw std::invalid_argument("yes or no");
                                       })},
                                 {"depth", keep("depth", [](const json::Value& value) {
                                      // Any number passes here, negative or fractional.
                                      if (!value.is_number()) throw std::invalid_argument("a number");
                                  })},
                                 {"jumpClock", keep("jumpClock", [](const json::Value& value) {
                                      // Seconds, 0 or more: 2.5 passes, while -1 or the string "5"
                                      // throws.
                                      if (!value.is_number() || value.get<double>() < 0) {
                                          throw std::invalid_argument("seconds, 0 or more");
                                      }
                                  })}});
    }

    // The machine and settings are read only after the script has been validated, so a bad step
    // stops the command before them.
    MachineState machine = readMachineState(options, *machinePath);
    const std::unique_ptr<Settings> settings = commandSettings(options);
    const LogToStderr logToStderr(LogLevel::notice);
    std::unique_ptr<ui::shots::SettingsStage> stage;
    try {
        // A DecodingError thrown while the stage is built becomes an error prefixed "state:";
        // other exceptions pass through unchanged.
        stage = std::make_unique<ui::shots::SettingsStage>(std::move(machine), *settings, state);
    } catch (const json::DecodingError& e) {
        throw options.error("state: " + std::string(e.what()));
    }
    SettingsPages& pages = stage->pages();
    // shown holds what the page last showed, and each step compares against it.
    std::vector<SettingsItem> shown = pages.items(*section);
    printPageItems(shown);

    for (const PageStep& step : steps) {
        const WorldBefore before = worldNow(*stage);
        bool done = true;
        if (step.name == "toggle") {
            const std::string name = step.value.get<std::string>();
            const auto now = pages.items(*section);
            const auto found = std::find_if(now.begin(), now.end(), [&](const SettingsItem& item) {
                return item.control == ItemControl::toggle && item.title == name;
            });
            // The current on state is read fresh each step, and the first toggle row with that
            // title is flipped. If there is no such row, done is false and toggle is never called,
            // because && stops early.
            done = found != now.end() && pages.toggle(*section, name, !found->on);
        } else if (step.name == "press") {
            done = pages.press(*section, step.value.get<std::string>());
        } else if (step.name == "confirm") {
            // Only "yes" and "no" passed the check, so this answers true exactly for "yes"; done
            // stays true.
            stage->effects().answer(step.value.get<std::string>() == "yes");
        } else if (step.name == "depth") {
            pages.setDepth(step.value.get<double>());
        } else if (step.name == "section") {
            // The value was validated as a section, so the optional is set. Clearing shown makes
            // every item of the new section appear in changed and none in gone.
            section = fromString<SettingsSection>(step.value.get<std::string>());
            shown.clear();
        } else if (step.name == "jumpClock") {
            stage->time().advance(step.value.get<double>());
        }
        // Every step, even a confirm or a clock jump, settles the stage and refreshes the app
        // before the page is read again.
        stage->settle();
        // As the window does every 2 s while it is shown.
        stage->app().refresh();
        const std::vector<SettingsItem> now = pages.items(*section);
        json::Value changed = json::Value::array();
        // Items are compared whole. An item that differs in any compared field appears in changed
        // as it is now and in gone as it was.
        for (const SettingsItem& item : now) {
            if (std::find(shown.begin(), shown.end(), item) == shown.end()) changed.push_back(itemJSON(item));
        }
        json::Value gone = json::Value::array();
        for (const SettingsItem& item : shown) {
            if (std::find(now.begin(), now.end(), item) == now.end()) gone.push_back(itemJSON(item));
        }
        shown = now;
        std::cout << json::encode(json::Value{{"line", step.line},
                                              {"step", json::Value{{step.name, step.value}}},
                                              {"done", done},
                                              {"section", toString(*section)},
                                              {"changed", changed},
                                              {"gone", gone},
                                              {"effects", pageEffectsSince(*stage, before)}})
                  << '\n';
    }
    // The stage is destroyed here, before logToStderr and the settings it was handed by reference.
    stage.reset();
    return 0;
}

} // namespace ostrel::dev
