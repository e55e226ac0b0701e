#pragma once

#include "app/settings/RecordedSettingsEffects.hpp"
#include "app/settings/SettingsPages.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/foundation/Json.hpp"
#include "platform/Platform.hpp"
#include "platform/PrivateFolder.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedLanguageModel.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <functional>
#include <memory>
#include <string>

namespace ostrel::ui::shots {

// The Settings pages' world for the developer tool and the pictures: the app model over a
// simulated machine in virtual time, with its store and the assistant's agent in a scratch folder
// of its own (never the user's home), recorded windows and effects, and the pages over them.
//
// The state object names how things stand (every key optional; {} is a fresh install):
//   "version" text ("" reads dev); "at" ms and "tz" zone of the virtual clock;
//   "stepsDone" bool: calendar, location and windows allowed and the login entry made;
//   "loginItem", "nuvoHidden", "talk" (talking on), "paused" bools; "depth" 0 to 2;
//   "day" the observing day (the first launch that many days back, less one);
//   "agent": "unknown" (no report yet), "missing", "installing", "signedOut", "signingIn", "ready";
//   "npm": "missing" (none where npm is looked for), "fails" or "installs" (one of the stage's own
//   that fails, or puts a signed-out agent in place): installing runs it instead of waiting;
//   "install" bool: an install is run to its end first (with "npm");
//   "modelServer": the local model server, an array of the model names it lists, or "notRunning",
//   "notAnswering" or "odd" (absent: no language model at all); "model" the model name set;
//   "google": false for no Google client with the copy (the student may enter one);
//   "googleServer" the base address of a Google of the caller's own (tests); "googleSignedIn",
//   "googleConnecting" bools; "googleError" text; "calendarSource" "apple" or "google";
//   "calendarAccess" "notDetermined", "denied" or "granted"; "classCalendar" the calendar the
//   set-up was told holds the classes.
// An agent state is real: a script in the scratch home answers the agent's status, and installing
// or signing in runs a child that waits until the stage goes.
//
// Threading: one thread drives it (the GUI thread for pictures). Throws json::DecodingError for a
// state of the wrong shape and std::runtime_error when the agent does not answer in time.
class SettingsStage {
public:
    SettingsStage(MachineState machine, Settings& settings, const json::Value& state);
    ~SettingsStage();

    SettingsStage(const SettingsStage&) = delete;
    SettingsStage& operator=(const SettingsStage&) = delete;

    AppModel& app() { return *model_; }
    SettingsPages& pages() { return *pages_; }
    RecordedSettingsEffects& effects() { return effects_; }
    RecordedWindows& windows() { return windows_; }
    VirtualTime& time() { return time_; }
    SimulatedMachine& machine() { return machine_; }
    Settings& settings() { return settings_; }
    // Runs what is due now.
    void settle();


private:
    // The constructor's steps, in order; each reads its keys of the state.
    std::string setUpAgent(const json::ObjectReader& reader);
    void setUpMachineAndSettings(const json::Value& state, const json::ObjectReader& reader);
    AppModel::Services modelServices(const json::Value& state, const json::ObjectReader& reader);
    void bringModelToState(const json::ObjectReader& reader, const std::string& agent);
    // Asks the agent how it stands and waits (up to 20 s) for the first answer.
    void waitForAgent();
    // Settles virtual time until done (up to 20 s); throws std::runtime_error with otherwise.
    void waitFor(const std::function<bool()>& done, const std::string& otherwise);

    class QuietSurface final : public BannerSurface {
    public:
        void present(const BannerContent&) override {}
        void hide() override {}
    };

    PrivateFolder scratch_;
    VirtualTime time_;
    VirtualRuntime runtime_;
    SimulatedMachine machine_;
    Platform platform_;
    Settings& settings_;
    SecureRandom random_{11};
    QuietSurface surface_;
    RecordedWindows windows_;
    Calendar calendar_;
    RecordedSettingsEffects effects_;
    std::unique_ptr<SimulatedLanguageModel> languageModel_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<SettingsPages> pages_;
};

} // namespace ostrel::ui::shots
