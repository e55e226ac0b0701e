/*
 * Builds the Settings pages' world from a JSON state, for pictures and the developer tool. The
 * constructor runs four steps in a fixed order. First the agent script goes into the scratch home,
 * then the simulated machine and the settings take their keys, then the app model is built over
 * services that point into the scratch folder, and last the model is driven into the named state
 * once the pages exist. Virtual time is settled between steps, and waitFor gets answers from child
 * processes by settling inside a real-time loop.
 */
#include "ui/shots/SettingsStage.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "app/settings/SettingsRules.hpp"
#include "platform/InstallKind.hpp"
#include "platform/SettingsKeys.hpp"
#include "ui/shots/Shots.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

namespace ostrel::ui::shots {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t settingsDefaultAt = 1'757'930'400'000; // Mon 15 Sep 2025 12:00 in Berlin
// Real seconds on the steady clock, because virtual time cannot move a child process along; the
// error text in waitFor repeats this figure.
constexpr double settingsAgentDeadline = 20;                  // seconds for the agent's status

void writeAgentScript(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Replaces the mode with owner read, write and execute, so the shell script can be run as a
    // program.
    fs::permissions(path, fs::perms::owner_all);
}

// The agent as the bridge finds it in the scratch home: its status says whether it is signed in,
// and signing in waits until it is stopped.
std::string agentScript(bool signedIn) {
    // The script answers by its arguments: "login status" prints the status line and exits 0, a
    // bare "login" becomes a sleep that lasts until its process is stopped, and anything else
    // exits 1. Only the ready state gets the signed-in line.
    return std::string("#!/bin/sh\n") + "if [ \"$1\" = login ] && [ \"$2\" = status ]; then echo '" +
           (signedIn ? "Logged in using ChatGPT" : "Not logged in") +
           "'; exit 0; fi\n"
           "if [ \"$1\" = login ]; then exec sleep 600; fi\n"
           "exit 1\n";
}

// HOME and TMPDIR point into the scratch folder, so the agent is looked for and writes there, and
// PATH is cut down to the system folders.
Codex::Setup agentSetup(const fs::path& scratch) {
    Codex::Setup setup;
    setup.environment = {{"HOME", (scratch / "home").string()},
                         {"TMPDIR", (scratch / "tmp").string()},
                         {"PATH", "/usr/bin:/bin"},
                         {"LANG", "C.UTF-8"}};
    // An install that never finishes: the picture of one under way.
    setup.installCommand = {"/bin/sh", "-c", "exec sleep 600"};
    setup.limits.grace = 1;
    return setup;
}

// What the stage's model server offers.
ModelServer modelServerOf(const json::Value& given) {
    // An array means a server that answers with those models, so [] gives an answering server with
    // no models; a non-string entry such as 3 is refused.
    if (given.is_array()) {
        ModelServer server{ModelServer::Reach::answering, {}};
        for (const json::Value& name : given) {
            if (!name.is_string()) throw json::DecodingError("\"modelServer\" lists model names");
            server.models.push_back(name.get<std::string>());
        }
        return server;
    }
    // Anything that is neither an array nor one of the three words, a number included, reads as
    // empty text and ends at the throw below.
    const std::string text = given.is_string() ? given.get<std::string>() : "";
    if (text == "notRunning") return {ModelServer::Reach::notRunning, {}};
    if (text == "notAnswering") return {ModelServer::Reach::notAnswering, {}};
    if (text == "odd") return {ModelServer::Reach::odd, {}};
    throw json::DecodingError("\"modelServer\" is a list of names, notRunning, notAnswering or odd");
}

MachineState::Permission calendarPermissionOf(const std::string& text) {
    if (text == "granted") return MachineState::Permission::granted;
    if (text == "denied") return MachineState::Permission::denied;
    if (text == "notDetermined") return MachineState::Permission::notDetermined;
    throw json::DecodingError("\"calendarAccess\" is notDetermined, denied or granted, not " + text);
}

} // namespace

// The initializers follow the members' declaration order. time_ is built from "at" in milliseconds
// divided by 1000, so 90'000 gives 90 seconds. runtime_ and machine_ then take time_, and
// calendar_ takes "tz", with Europe/Berlin as the default.
SettingsStage::SettingsStage(MachineState machine, Settings& settings, const json::Value& state)
    : scratch_(fs::temp_directory_path(), "ostrel-settings-"),
      time_(static_cast<Date>(json::ObjectReader(state).value<std::int64_t>("at", settingsDefaultAt)) / 1000.0),
      runtime_(time_), machine_(std::move(machine), &time_), platform_(machine_.platform()), settings_(settings),
      windows_(runtime_), calendar_(json::ObjectReader(state).value<std::string>("tz", "Europe/Berlin"), "en_US") {
    const json::ObjectReader reader(state);
    // Registered before model_ exists, so the null check covers flushes while the model is absent
    // or being torn down.
    time_.addFlusher([this] {
        if (model_ && model_->writer() != nullptr) {
            model_->writer()->flush();
        }
    });
    // The agent's HOME and TMPDIR must exist before any child is started with them.
    fs::create_directories(scratch_.path() / "tmp");
    fs::create_directories(scratch_.path() / "home");

    const std::string agent = setUpAgent(reader);
    setUpMachineAndSettings(state, reader);
    // modelServices may create languageModel_, which the model then holds a pointer to.
    model_ = std::make_unique<AppModel>(modelServices(state, reader));
    // Runs what building the model made due, before the pages read the model.
    time_.settle();
    pages_ = std::make_unique<SettingsPages>(*model_, effects_);
    // Comes after the pages are made, because it ends by polling them.
    bringModelToState(reader, agent);
}

std::string SettingsStage::setUpAgent(const json::ObjectReader& reader) {
    const std::string agent = reader.value<std::string>("agent", "unknown");
    // Only these three states need an agent on disk, and the script reports signed in just for
    // "ready". unknown, missing and installing write no script, and any other word is refused.
    if (agent == "ready" || agent == "signedOut" || agent == "signingIn") {
        writeAgentScript(scratch_.path() / "home" / ".local" / "bin" / "codex", agentScript(agent == "ready"));
    } else if (agent != "unknown" && agent != "missing" && agent != "installing") {
        throw json::DecodingError("\"agent\" is unknown, missing, installing, signedOut, signingIn or ready, not " + agent);
    }
    return agent;
}

void SettingsStage::setUpMachineAndSettings(const json::Value& state, const json::ObjectReader& reader) {
    // stepsDone goes first so that the window helper and calendarAccess below can override what it
    // grants. For example, stepsDone with windowHelper "failed" ends untrusted.
    if (reader.value<bool>("stepsDone", false)) {
        machine_.setTrusted(true);
        machine_.setPermission("calendar", MachineState::Permission::granted);
        machine_.setLocationAuthorization(MachineState::LocationAuthorization::always);
    }
    applyWindowHelper(state, machine_);
    if (const auto access = reader.optional<std::string>("calendarAccess")) {
        machine_.setPermission("calendar", calendarPermissionOf(*access));
    }
    if (reader.value<bool>("googleSignedIn", false)) {
        machine_.setKeychainItem({"Ostrel Google Calendar", "refresh-token", "secret"});
    }
    if (const auto source = reader.optional<std::string>("calendarSource")) {
        if (!fromString<CalendarSource>(*source)) throw json::DecodingError("\"calendarSource\" is apple or google");
        settings_.set("calendarSource", *source);
    }
    if (const auto hidden = reader.optional<bool>("nuvoHidden")) settings_.set(settingsKeys::nuvoHidden, *hidden);
    if (const auto talk = reader.optional<bool>("talk")) settings_.set(settingsKeys::nuvoTalkEnabled, *talk);
    if (const auto depth = reader.optional<std::int64_t>("depth")) {
        // A value that changes when narrowed to int is refused as well, so a large number cannot
        // wrap into 0, 1 or 2.
        if (!Codex::depthFromRaw(static_cast<int>(*depth)) || *depth != static_cast<int>(*depth)) {
            throw json::DecodingError("\"depth\" is 0, 1 or 2");
        }
        settings_.set(settingsKeys::nuvoDepth, static_cast<double>(*depth));
    }
    if (const auto day = reader.optional<std::int64_t>("day")) {
        // Day 1 puts the first launch at now and day 3 puts it two days back; the bound keeps the
        // day count well inside int.
        if (*day < 1 || *day > 10'000) throw json::DecodingError("\"day\" is 1 to 10000");
        const Date now = time_.clock().now();
        settings_.set("firstLaunch", SettingsDate{calendar_.addingDays(-static_cast<int>(*day - 1), now)});
    }

    if (reader.value<bool>("damagedCopy", false)) {
        // A copy the store set aside beside the data, as the check at the start leaves it.
        const fs::path kept = scratch_.path() / "data" / "Quev" / "quev.sqlite.damaged-1";
        fs::create_directories(kept.parent_path());
        std::ofstream(kept) << "old pages";
        settings_.set(settingsKeys::damagedStoreCopy, kept.string());
    }
    if (const auto calendarName = reader.optional<std::string>("classCalendar")) {
        settings_.set(settingsKeys::classCalendar, *calendarName);
    }
    if (const auto name = reader.optional<std::string>("model")) settings_.set(settingsKeys::languageModelName, *name);
}

AppModel::Services SettingsStage::modelServices(const json::Value& state, const json::ObjectReader& reader) {
    AppModel::Services services{runtime_,  platform_, machine_.loginItems(), machine_.commands(),
                                settings_, random_,   surface_,              windows_,
                                calendar_, "en_US",   scratch_.path() / "data" / "Quev" / "quev.sqlite",
                                reader.value<std::string>("version", "1.2.3")};
    // The default "debian" passes the same check as a given kind, and an unknown word throws
    // rather than falling back.
    const std::string installKind = reader.value<std::string>("installKind", "debian");
    if (const auto kind = installKindFromString(installKind)) {
        services.installKind = *kind;
    } else {
        throw json::DecodingError("\"installKind\" is debian, portable or source, not " + installKind);
    }
    // On by default, so only an explicit false leaves the client ID unset here.
    if (reader.value<bool>("google", true)) {
        services.google.clientID = "ostrel-dev";
    }
    if (const auto server = reader.optional<std::string>("googleServer")) {
        services.google.endpoints = GoogleEndpoints::local(*server);
        services.google.requestTimeout = 20;
    }
    services.codex = agentSetup(scratch_.path());
    // Any npm key clears the never-ending install command, so installing takes the npm route and
    // can end; the key's value chooses what that npm does.
    if (const auto npm = reader.optional<std::string>("npm")) {
        const fs::path bin = scratch_.path() / "home" / ".local" / "bin";
        services.codex.installCommand.clear();
        if (*npm == "missing") {
            // The only folder searched for npm is the agent's bin folder, and this branch writes
            // no npm there.
            services.codex.npmFolders = {bin};
        } else if (*npm == "fails" || *npm == "installs") {
            // "installs" writes a signed-out agent to $HOME/.local/bin/codex and makes it
            // executable; "fails" exits 1 and writes nothing.
            writeAgentScript(bin / "npm", *npm == "fails" ? std::string("#!/bin/sh\nexit 1\n")
                                                          : "#!/bin/sh\ncat > \"$HOME/.local/bin/codex\" <<'AGENT'\n" +
                                                                agentScript(false) + "AGENT\nchmod +x \"$HOME/.local/bin/codex\"\n");
        } else {
            throw json::DecodingError("\"npm\" is missing, fails or installs, not " + *npm);
        }
    }
    // Without the key, services.model stays as Services leaves it; a value of the wrong shape
    // throws from modelServerOf.
    if (state.is_object() && state.contains("modelServer")) {
        languageModel_ = std::make_unique<SimulatedLanguageModel>(runtime_.main());
        languageModel_->setServer(modelServerOf(state.at("modelServer")));
        services.model = languageModel_.get();
    }
    return services;
}

void SettingsStage::bringModelToState(const json::ObjectReader& reader, const std::string& agent) {
    // stepsDone implies the login entry, just as loginItem does.
    if (reader.value<bool>("loginItem", false) || reader.value<bool>("stepsDone", false)) {
        model_->launchAtLogin().set(true);
    }
    model_->refresh();
    // Pausing needs an autopilot; without one the key is ignored rather than refused.
    if (reader.value<bool>("paused", false) && model_->autopilot() != nullptr) {
        model_->autopilot()->setPausedUntil(SettingsRules::pauseEnd(time_.clock().now(), calendar_));
    }
    if (reader.value<bool>("googleConnecting", false)) model_->setGoogleConnecting(true);
    if (const auto error = reader.optional<std::string>("googleError")) model_->setGoogleError(*error);

    // Every agent state except unknown waits for the agent's first report, missing and installing
    // included.
    if (agent != "unknown") {
        waitForAgent();
    }
    if (NuvoTalk* talk = model_->talk()) {
        // With no npm key this install runs the sleeping command and never ends, so it stays under
        // way. In the same way, signingIn leaves the script's bare login sleeping.
        if (agent == "installing") talk->install();
        if (agent == "signingIn") talk->signIn();
        if (reader.value<bool>("install", false)) {
            // An install that ends (the stage's npm, or none): shown as it came out.
            talk->install();
            waitFor([talk] { return !talk->installing(); }, "the install did not end");
        }
    }
    // The model server as the page finds it once asked.
    pages_->poll(SettingsSection::general);
    // Runs what the poll and the steps above made due, so the stage is returned with nothing
    // pending.
    time_.settle();
}

SettingsStage::~SettingsStage() {
    // The pages go first because they hold a reference to the model. The model goes before
    // languageModel_ because it holds a raw pointer to it, and the settle in between runs what
    // stopping the model made due.
    pages_.reset();
    model_.reset(); // stops the agent's children
    time_.settle();
    languageModel_.reset();
}

void SettingsStage::waitForAgent() {
    NuvoTalk* talk = model_->talk();
    if (talk == nullptr) {
        return;
    }
    // refreshCodex only starts the query; the answer arrives later through virtual time, hence the
    // wait.
    talk->refreshCodex();
    waitFor([talk] { return talk->codex().has_value(); }, "the assistant's agent did not say how it stands");
}

void SettingsStage::waitFor(const std::function<bool()>& done, const std::string& otherwise) {
    // The answer comes from a child process, back on the main executor of virtual time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(settingsAgentDeadline);
    // Each round settles virtual time so that a posted answer can run, then sleeps 5 ms of real
    // time so that the child can make progress.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        time_.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked once more so that a result landing in the last settle still counts.
    if (!done()) {
        throw std::runtime_error(otherwise + " within 20 s");
    }
}

void SettingsStage::settle() {
    time_.settle();
}

} // namespace ostrel::ui::shots
