/*
 * Reads a machine script of JSON lines into timed steps and plays each step against a
 * SimulatedMachine. parse checks every line up front: the step's name and its required fields from
 * the table, the types of number, text and flag fields, integer range for scriptError, the shape
 * of "frame", and machine forms by decoding them; it also requires "at" never to decrease. Steps
 * the caller defines are checked only by the caller's function and the "at" order, and play skips
 * them. play maps each step to one machine call. It finds apps through pid and windows through
 * window, using names bound by "as" on earlier openWindow steps, which is state kept in named_
 * across play calls. Machine OperationErrors come back as Errors carrying the step's line.
 */
#include "MachineScript.hpp"

#include "platform/OperationError.hpp"

#include <set>

namespace ostrel::dev {

namespace {

// Each step's required fields and their JSON types; optional fields are checked when played.

const std::map<std::string, std::vector<const char*>>& requiredFields() {
    // Built once on first use. A step name missing from this table and from the caller's steps is
    // rejected as unknown, and each listed field must be present and not null.
    static const std::map<std::string, std::vector<const char*>> table{
        {"launch", {"app"}},
        {"launchHidden", {"app"}},
        {"activate", {"app"}},
        {"hide", {"app"}},
        {"unhide", {"app"}},
        {"quit", {"app"}},
        {"openWindow", {"app"}},
        {"closeWindow", {"window"}},
        {"focusWindow", {"window"}},
        {"minimizeWindow", {"window"}},
        {"unminimizeWindow", {"window"}},
        {"moveWindow", {"window", "x", "y"}},
        {"resizeWindow", {"window", "width", "height"}},
        {"retitleWindow", {"window"}},
        {"changeDocument", {"window"}},
        {"sleep", {"seconds"}},
        {"lock", {}},
        {"unlock", {}},
        {"setIdle", {}},
        {"setTrusted", {"trusted"}},
        {"joinWiFi", {"network"}},
        {"leaveWiFi", {}},
        {"setLocationAuthorization", {"status"}},
        {"moveTo", {}},
        {"queueLocationFixes", {"fixes"}},
        {"failNextLocation", {}},
        {"connectDisplay", {"display"}},
        {"disconnectDisplay", {"id"}},
        {"setMainDisplay", {"id"}},
        {"addAudioDevice", {"device"}},
        {"removeAudioDevice", {"id"}},
        {"setDefaultOutput", {}},
        {"setVolume", {"volume"}},
        {"setMuted", {"muted"}},
        {"setPower", {"power"}},
        {"setDataSource", {"id", "source"}},
        {"setDisplayKeptAwake", {"awake"}},
        {"showTab", {"app", "url"}},
        {"closeTabs", {"app"}},
        {"setAutomation", {"app", "permission"}},
        {"setCalendarAccess", {"status"}},
        {"setCalendarAnswer", {"status"}},
        {"requestCalendarAccess", {}},
        {"addCalendar", {"calendar"}},
        {"addCalendarEvent", {"event"}},
        {"changeCalendarEvent", {"event"}},
        {"removeCalendarEvent", {"id"}},
        {"calendarChanged", {}},
    };
    return table;
}

// These sets apply to a field of that name in any step, required or optional; a null value skips
// the check.
const std::set<std::string> numberFields{"x", "y", "width", "height", "seconds", "volume"};
// Keeping "id", "status" and the other text fields here means optionalText and the
// get<std::string> calls in play only meet strings.
const std::set<std::string> textFields{"app",     "window",     "as",     "title", "document",
                                       "subrole", "network",    "status", "id",    "source",
                                       "url",     "permission", "answer", "error"};

// The name has to match exactly; anything else throws a DecodingError, which parse and play turn
// into an Error carrying the line.
MachineState::LocationAuthorization authorization(const std::string& status) {
    using Status = MachineState::LocationAuthorization;
    static const std::map<std::string, Status> names{{"notDetermined", Status::notDetermined},
                                                     {"denied", Status::denied},
                                                     {"whenInUse", Status::whenInUse},
                                                     {"always", Status::always}};
    const auto found = names.find(status);
    if (found == names.end()) {
        throw json::DecodingError("\"status\" must be notDetermined, denied, whenInUse or always");
    }
    return found->second;
}

// A browser's scripting permission, or the user's answer when asked (key names the field).
MachineState::Permission permission(const std::string& text, const char* key) {
    using Permission = MachineState::Permission;
    // The same three names serve "permission", "answer" and the calendar "status". key only
    // changes the wording of the error.
    static const std::map<std::string, Permission> names{{"notDetermined", Permission::notDetermined},
                                                         {"denied", Permission::denied},
                                                         {"granted", Permission::granted}};
    const auto found = names.find(text);
    if (found == names.end()) {
        throw json::DecodingError("\"" + std::string(key) + "\" must be notDetermined, denied or granted");
    }
    return found->second;
}

// "permission" is required. "answer" and "scriptError" are set only when present and not null, so
// a null reads the same as leaving the field out.
MachineState::Automation automation(const json::Value& fields) {
    MachineState::Automation made;
    made.permission = permission(fields.at("permission").get<std::string>(), "permission");
    if (fields.contains("answer") && !fields.at("answer").is_null()) {
        made.answer = permission(fields.at("answer").get<std::string>(), "answer");
    }
    if (fields.contains("scriptError") && !fields.at("scriptError").is_null()) {
        // parse has already checked that scriptError fits in an int, so this read is within range.
        made.scriptError = fields.at("scriptError").get<int>();
    }
    return made;
}

// The readings of a queueLocationFixes step, oldest first: each in the state file's location form,
// dated by its "time" (milliseconds since 1970) or else by the step's own time.
std::vector<LocationFix> locationFixes(const MachineScript::Step& step) {
    const json::Value& list = step.fields.at("fixes");
    // An empty list is rejected along with anything that is not a list.
    if (!list.is_array() || list.empty()) {
        throw json::DecodingError("\"fixes\" must be a list of one or more locations");
    }
    std::vector<LocationFix> fixes;
    for (const json::Value& item : list) {
        const MachineState::Location location = MachineState::Location::fromJSON(item);
        // A fix without its own "time" takes the step's "at", so every fix in the step shares one
        // moment.
        std::int64_t time = step.at;
        if (item.contains("time") && !item.at("time").is_null()) {
            if (!item.at("time").is_number_integer()) {
                throw json::DecodingError("a fix's \"time\" must be milliseconds since 1970, an integer");
            }
            time = item.at("time").get<std::int64_t>();
        }
        // Milliseconds become seconds as a Date; for example, a time of 1500 becomes 1.5.
        fixes.push_back({location.latitude, location.longitude, location.accuracy, static_cast<Date>(time) / 1000.0});
    }
    return fixes;
}

std::optional<std::string> optionalText(const json::Value& fields, const char* key) {
    // A missing key and a null value both give nullopt.
    if (!fields.contains(key) || fields.at(key).is_null()) {
        return std::nullopt;
    }
    return fields.at(key).get<std::string>();
}

} // namespace

// Each line is checked fully before the next is read, and the first failure throws an Error with
// that line's number, so a script with any bad line yields no script at all.
MachineScript MachineScript::parse(const std::string& text, const CallerSteps& callerSteps) {
    MachineScript script;
    // Starting at the lowest int64 lets the first step have any time.
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (JsonLine& line : parseJsonLines(text)) {
        const int number = line.number;
        json::Value& value = line.value;
        if (!value.is_object()) {
            throw Error(number, "a step is a JSON object");
        }
        if (!value.contains("at") || !value.at("at").is_number_integer()) {
            throw Error(number, "\"at\" must be milliseconds since 1970, an integer");
        }
        if (!value.contains("step") || !value.at("step").is_string()) {
            throw Error(number, "\"step\" must name a step");
        }
        // The step keeps the whole JSON object, so play reads its optional fields from the same
        // value that was checked here.
        Step step{number, value.at("at").get<std::int64_t>(), value.at("step").get<std::string>(), value};
        // A caller's step is checked only by its own function, not against the field table or the
        // type sets; any std::exception it throws becomes an Error at this line.
        if (const auto own = callerSteps.find(step.name); own != callerSteps.end()) {
            try {
                own->second(value);
            } catch (const std::exception& error) {
                throw Error(number, error.what());
            }
            // Caller steps share the same "at" order as machine steps, so the two kinds stay in
            // one timeline.
            if (step.at < last) {
                throw Error(number, "\"at\" goes back in time");
            }
            last = step.at;
            // Recording the name is what makes play skip this step later.
            script.callerSteps_.insert(step.name);
            script.steps_.push_back(std::move(step));
            continue;
        }
        const auto shape = requiredFields().find(step.name);
        if (shape == requiredFields().end()) {
            throw Error(number, "unknown step \"" + step.name + "\"");
        }
        for (const char* field : shape->second) {
            // A required field that is present but null counts as missing.
            if (!value.contains(field) || value.at(field).is_null()) {
                throw Error(number, step.name + " needs \"" + field + "\"");
            }
        }
        // Every key is checked, including keys the step never reads.
        for (const auto& [key, field] : value.items()) {
            if (field.is_null()) {
                continue;
            }
            if (numberFields.count(key) != 0 && !field.is_number()) {
                throw Error(number, "\"" + key + "\" must be a number");
            }
            if (textFields.count(key) != 0 && !field.is_string()) {
                throw Error(number, "\"" + key + "\" must be text");
            }
        }
        // Unlike the loop above, this check does not skip null, so a flag set to null is rejected.
        for (const char* flag : {"trusted", "muted", "awake", "private"}) {
            if (value.contains(flag) && !value.at(flag).is_boolean()) {
                throw Error(number, std::string("\"") + flag + "\" must be true or false");
            }
        }
        if (value.contains("scriptError") && !value.at("scriptError").is_null()) {
            const auto& error = value.at("scriptError");
            // The range check matters because automation reads scriptError as an int.
            if (!error.is_number_integer() || error.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                error.get<std::int64_t>() > std::numeric_limits<int>::max()) {
                throw Error(number, "\"scriptError\" must be an error number, an integer");
            }
        }
        // The machine's own forms, as in the state file, are checked by decoding them now.
        try {
            if (step.name == "connectDisplay") {
                MachineState::Display::fromJSON(value.at("display"));
            } else if (step.name == "addAudioDevice") {
                MachineState::AudioDevice::fromJSON(value.at("device"));
            } else if (step.name == "setPower") {
                MachineState::Power::fromJSON(value.at("power"));
            } else if (step.name == "moveTo" && value.contains("location") &&
                       !value.at("location").is_null()) {
                MachineState::Location::fromJSON(value.at("location"));
            } else if (step.name == "setLocationAuthorization") {
                authorization(value.at("status").get<std::string>());
            } else if (step.name == "queueLocationFixes") {
                // Decoding the fixes here also checks each fix's "time", in the same way play will
                // read it.
                locationFixes(step);
            } else if (step.name == "setAutomation") {
                // Checks "permission" and, when given, "answer" by building the Automation that
                // play will build again.
                automation(value);
            } else if (step.name == "setCalendarAccess" || step.name == "setCalendarAnswer") {
                permission(value.at("status").get<std::string>(), "status");
            } else if (step.name == "addCalendar") {
                MachineState::Calendar::fromJSON(value.at("calendar"));
            } else if (step.name == "addCalendarEvent" || step.name == "changeCalendarEvent") {
                MachineState::CalendarEvent::fromJSON(value.at("event"));
            }
        } catch (const json::DecodingError& error) {
            throw Error(number, error.what());
        }
        if (value.contains("frame") && !value.at("frame").is_null()) {
            const auto& frame = value.at("frame");
            // openWindow reads frame[0] to frame[3] as doubles, so exactly four numbers are
            // required.
            if (!frame.is_array() || frame.size() != 4 ||
                !std::all_of(frame.begin(), frame.end(),
                             [](const json::Value& each) { return each.is_number(); })) {
                throw Error(number, "\"frame\" must be [x, y, width, height]");
            }
        }
        // Equal times are allowed; only a time earlier than the one before is rejected.
        if (step.at < last) {
            throw Error(number, "\"at\" goes back in time");
        }
        last = step.at;
        script.steps_.push_back(std::move(step));
    }
    return script;
}

// The lookup reads a fresh snapshot of the machine state, so an app launched by an earlier step is
// found. An app ID that is not running throws an Error carrying the step's line.
int MachineScript::pid(const Step& step, SimulatedMachine& machine) const {
    const std::string id = step.fields.at("app").get<std::string>();
    const MachineState state = machine.state();
    if (const auto* app = state.findAppByID(id)) {
        return app->pid;
    }
    throw Error(step.line, "no running app \"" + id + "\"");
}

WindowElement MachineScript::window(const Step& step, SimulatedMachine& machine,
                                    const std::string& key) const {
    // A name bound by "as" wins over an app ID with the same text.
    const std::string name = step.fields.at(key).get<std::string>();
    if (const auto found = named_.find(name); found != named_.end()) {
        return found->second;
    }
    const MachineState state = machine.state();
    // Otherwise the name is taken as an app ID, and the window is that app's focused window; an
    // app without a focused window is reported as having no such window.
    if (const auto* app = state.findAppByID(name); app != nullptr && app->focusedWindow) {
        return {app->pid, *app->focusedWindow};
    }
    throw Error(step.line, "no window \"" + name + "\"");
}

void MachineScript::play(const Step& step, SimulatedMachine& machine) {
    // Caller steps are left to the caller, so they are not played here.
    if (callerSteps_.count(step.name) != 0) {
        return;
    }
    const json::Value& f = step.fields;
    // "number" fields were checked to be numbers by parse, so reading them as double does not fail
    // on their type.
    const auto number = [&](const char* key) { return f.at(key).get<double>(); };
    try {
        const std::string& name = step.name;
        if (name == "launch") {
            machine.launch(f.at("app").get<std::string>());
        } else if (name == "launchHidden") {
            machine.launchHidden(f.at("app").get<std::string>());
        } else if (name == "activate") {
            machine.activate(pid(step, machine));
        } else if (name == "hide") {
            machine.hide(pid(step, machine));
        } else if (name == "unhide") {
            machine.unhide(pid(step, machine));
        } else if (name == "quit") {
            machine.quit(pid(step, machine));
        } else if (name == "openWindow") {
            MachineState::Window made;
            made.title = optionalText(f, "title");
            made.document = optionalText(f, "document");
            if (const auto subrole = optionalText(f, "subrole")) {
                made.subrole = *subrole;
            }
            if (f.contains("frame") && !f.at("frame").is_null()) {
                const auto& frame = f.at("frame");
                made.frame = Rect{frame[0].get<double>(), frame[1].get<double>(), frame[2].get<double>(),
                                  frame[3].get<double>()};
            }
            // The window is opened in the app given by "app", which has to be running.
            const WindowElement opened = machine.openWindow(pid(step, machine), made);
            if (const auto as = optionalText(f, "as")) {
                // Naming a window again with the same "as" replaces the earlier binding.
                named_[*as] = opened;
            }
        } else if (name == "closeWindow") {
            machine.closeWindow(window(step, machine, "window"));
        } else if (name == "focusWindow") {
            machine.focusWindow(window(step, machine, "window"));
        } else if (name == "minimizeWindow") {
            machine.minimizeWindow(window(step, machine, "window"));
        } else if (name == "unminimizeWindow") {
            machine.unminimizeWindow(window(step, machine, "window"));
        } else if (name == "moveWindow") {
            machine.moveWindow(window(step, machine, "window"), number("x"), number("y"));
        } else if (name == "resizeWindow") {
            machine.resizeWindow(window(step, machine, "window"), number("width"), number("height"));
        } else if (name == "retitleWindow") {
            // A retitle without "title" passes nullopt.
            machine.retitleWindow(window(step, machine, "window"), optionalText(f, "title"));
        } else if (name == "changeDocument") {
            machine.changeDocument(window(step, machine, "window"), optionalText(f, "document"),
                                   optionalText(f, "title"));
        } else if (name == "sleep") {
            machine.sleep(number("seconds"));
        } else if (name == "lock") {
            machine.lock();
        } else if (name == "unlock") {
            machine.unlock();
        } else if (name == "setIdle") {
            // setIdle without "seconds", or with it set to null, passes nullopt.
            machine.setIdle(f.contains("seconds") && !f.at("seconds").is_null()
                                ? std::optional(number("seconds"))
                                : std::nullopt);
        } else if (name == "setTrusted") {
            machine.setTrusted(f.at("trusted").get<bool>());
        } else if (name == "joinWiFi") {
            machine.joinWiFi(f.at("network").get<std::string>());
        } else if (name == "leaveWiFi") {
            machine.leaveWiFi();
        } else if (name == "setLocationAuthorization") {
            machine.setLocationAuthorization(authorization(f.at("status").get<std::string>()));
        } else if (name == "queueLocationFixes") {
            machine.queueLocationFixes(locationFixes(step));
        } else if (name == "failNextLocation") {
            // Without "error", the machine's own failNextLocation() with no argument is used.
            if (f.contains("error")) {
                machine.failNextLocation(f.at("error").get<std::string>());
            } else {
                machine.failNextLocation();
            }
        } else if (name == "moveTo") {
            // moveTo without "location", or with it set to null, passes nullopt.
            machine.moveTo(f.contains("location") && !f.at("location").is_null()
                               ? std::optional(MachineState::Location::fromJSON(f.at("location")))
                               : std::nullopt);
        } else if (name == "connectDisplay") {
            machine.connectDisplay(MachineState::Display::fromJSON(f.at("display")));
        } else if (name == "disconnectDisplay") {
            machine.disconnectDisplay(f.at("id").get<std::string>());
        } else if (name == "setMainDisplay") {
            machine.setMainDisplay(f.at("id").get<std::string>());
        } else if (name == "addAudioDevice") {
            machine.addAudioDevice(MachineState::AudioDevice::fromJSON(f.at("device")));
        } else if (name == "removeAudioDevice") {
            machine.removeAudioDevice(f.at("id").get<std::string>());
        } else if (name == "setDefaultOutput") {
            // Without "id", the default output is set to nullopt.
            machine.setDefaultOutput(optionalText(f, "id"));
        } else if (name == "setVolume") {
            machine.setVolume(number("volume"));
        } else if (name == "setMuted") {
            machine.setMuted(f.at("muted").get<bool>());
        } else if (name == "setPower") {
            machine.setPower(MachineState::Power::fromJSON(f.at("power")));
        } else if (name == "setDataSource") {
            machine.setDataSource(f.at("id").get<std::string>(), f.at("source").get<std::string>());
        } else if (name == "setDisplayKeptAwake") {
            machine.setDisplayKeptAwake(f.at("awake").get<bool>());
        } else if (name == "showTab") {
            // A tab is private only when "private" is present, not null and true.
            machine.showTab(
                f.at("app").get<std::string>(),
                {f.at("url").get<std::string>(), optionalText(f, "title"),
                 f.contains("private") && !f.at("private").is_null() && f.at("private").get<bool>()});
        } else if (name == "closeTabs") {
            machine.closeTabs(f.at("app").get<std::string>());
        } else if (name == "setAutomation") {
            machine.setAutomation(f.at("app").get<std::string>(), automation(f));
        } else if (name == "setCalendarAccess") {
            // Calendar access goes through the machine's general setPermission under the name
            // "calendar".
            machine.setPermission("calendar", permission(f.at("status").get<std::string>(), "status"));
        } else if (name == "setCalendarAnswer") {
            machine.setCalendarAnswer(permission(f.at("status").get<std::string>(), "status"));
        } else if (name == "addCalendar") {
            machine.addCalendar(MachineState::Calendar::fromJSON(f.at("calendar")));
        } else if (name == "addCalendarEvent") {
            machine.addCalendarEvent(MachineState::CalendarEvent::fromJSON(f.at("event")));
        } else if (name == "changeCalendarEvent") {
            machine.changeCalendarEvent(MachineState::CalendarEvent::fromJSON(f.at("event")));
        } else if (name == "removeCalendarEvent") {
            machine.removeCalendarEvent(f.at("id").get<std::string>());
        } else if (name == "calendarChanged") {
            // A requestCalendarAccess step, and any other name not matched above, does nothing
            // here.
            machine.notifyCalendarChanged();
        }
        // requestCalendarAccess is the application's own act: the caller plays it.
    } catch (const OperationError& error) {
        // Only OperationError is turned into an Error carrying the line; any other exception
        // passes through unchanged.
        throw Error(step.line, error.what());
    }
}

Date MachineScript::start() const {
    // An empty script starts at a fixed default time; otherwise the start is the first step's "at"
    // in seconds, and parse's ordering makes that the earliest time in the script.
    return steps_.empty() ? 1'757'916'000.0 : static_cast<Date>(steps_.front().at) / 1000.0;
}

} // namespace ostrel::dev
