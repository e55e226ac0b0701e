/*
 * Renders still pictures of the set-up flow for screenshots. onboarding() reads a FlowShot from
 * the state, builds a simulated machine to match, starts an AppModel on virtual time inside a
 * Stage, walks its Onboarding to the asked step with bringFlowTo() and paints an OnboardingView in
 * an offscreen cloud window at twice its size. diagram() looks a name up in a table of picture
 * makers and paints that one picture on a coloured backdrop. Both turn bad state into ShotError
 * and paint through render(), which handles pending events first.
 */
#include "app/autopilot/BannerSurface.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/onboarding/AlertDiagram.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/SettingsDiagram.hpp"
#include "ui/onboarding/StepPictures.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace ostrel::ui::shots {

namespace {

using Step = Onboarding::Step;
using Permission = MachineState::Permission;

// A banner surface that shows and hides nothing, so the model's banners leave no trace in the
// shot.
class StillSurface final : public BannerSurface {
public:
    void present(const BannerContent&) override {}
    void hide() override {}
};

// The tray the closing screen speaks of: there, or not (GNOME without an AppIndicator extension).
class StillTray final : public StatusItem {
public:
    explicit StillTray(bool present) : present_(present) {}
    // Only availability carries information, taken from the flag given at construction; every
    // setter is a no-op and frame() knows no place on screen.
    Availability availability() const override {
        return present_ ? Availability::yes("the shot's tray") : Availability::no("no tray in this shot");
    }
    void setIcon(const std::string&) override {}
    void setToolTip(const std::string&) override {}
    void setAccessibleName(const std::string&) override {}
    void setOnClick(OnClick) override {}
    void setMenu(std::vector<MenuEntry>) override {}
    std::optional<Rect> frame() const override { return std::nullopt; }
    void show() override {}

private:
    bool present_;
};

QImage render(QWidget& widget) {
    // Pending events are handled first so layouts and queued updates are done before painting.
    QApplication::processEvents();
    // Twice the widget's size at a pixel ratio of 2: a 400 x 300 widget gives an 800 x 600 image
    // drawn at double resolution.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

Step stepNamed(const std::string& name) {
    // Tries each step number from 0 up to done by its string name; this needs Step to run without
    // gaps from 0 with done last.
    for (int number = 0; number <= static_cast<int>(Step::done); ++number) {
        if (toString(static_cast<Step>(number)) == name) return static_cast<Step>(number);
    }
    throw ShotError("\"step\": move, welcome, calendar, location, documents, browser, login or done, not \"" + name +
                    "\"");
}

// The flow on a simulated machine with nothing granted, in a scratch data folder of its own.
struct Stage {
    // The machine is given the stage's virtual time, which is declared before the runtime and
    // machine that use it. Documents access starts not granted.
    explicit Stage(MachineState state) : machine(std::move(state), &time) {
        machine.setTrusted(false);
        // The flusher may run before the model is made or after it is reset, so it checks for both
        // a model and a writer.
        time.addFlusher([this] {
            if (model && model->writer() != nullptr) model->writer()->flush();
        });
    }
    // The model is dropped before settling, so work still queued on virtual time runs without it
    // and the flusher finds no model.
    ~Stage() {
        model.reset();
        time.settle();
    }

    VirtualTime time{1'757'916'000};
    VirtualRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    SecureRandom random{1};
    StillSurface surface;
    RecordedWindows windows{runtime};
    Calendar calendar{"UTC", "en_US"};
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

// What a shot of the set-up flow asks for, read from its state (below).
struct FlowShot {
    // Each field's default is what an absent key gives; browser defaults to the id set here, and
    // "" means no browser.
    std::string stepName = "welcome";
    bool google = false;
    std::optional<std::string> pick;
    bool connecting = false;
    std::optional<std::string> error;
    std::vector<std::string> granted;
    std::vector<std::string> refused;
    bool waiting = false;
    bool box = false;
    bool wayland = false;
    bool helperPending = false;
    bool moveFailed = false;
    std::vector<std::string> missing;
    std::vector<std::string> calendars;
    bool tray = true;
    std::string browser = "com.google.Chrome";

    // Every key is optional. A DecodingError becomes a ShotError with the same message; pick is
    // checked later, in onboarding(), and the windowHelper keys are read by applyWindowHelper().
    static FlowShot read(const json::Value& state) {
        FlowShot shot;
        try {
            const json::ObjectReader reader(state);
            shot.stepName = reader.value<std::string>("step", "welcome");
            shot.google = reader.value<bool>("google", false);
            shot.pick = reader.optional<std::string>("pick");
            shot.connecting = reader.value<bool>("connecting", false);
            shot.error = reader.optional<std::string>("error");
            shot.granted = reader.value<std::vector<std::string>>("granted", {});
            shot.refused = reader.value<std::vector<std::string>>("refused", {});
            shot.waiting = reader.value<bool>("waiting", false);
            shot.box = reader.value<bool>("box", false);
            shot.wayland = reader.value<bool>("wayland", false);
            shot.helperPending = reader.value<bool>("helperPending", false);
            shot.moveFailed = reader.value<bool>("moveFailed", false);
            shot.missing = reader.value<std::vector<std::string>>("missing", {});
            shot.tray = reader.value<bool>("tray", true);
            shot.calendars = reader.value<std::vector<std::string>>("calendars", {});
            // The current default is passed, so an absent key keeps it.
            shot.browser = reader.value<std::string>("browser", shot.browser);
        } catch (const json::DecodingError& e) {
            throw ShotError(e.what());
        }
        return shot;
    }

    // Exact, case-sensitive matches of the name in the list.
    bool listed(const std::vector<std::string>& list, const char* name) const {
        return std::find(list.begin(), list.end(), name) != list.end();
    }
    bool isGranted(const char* name) const { return listed(granted, name); }
    bool isRefused(const char* name) const { return listed(refused, name); }
    bool isMissing(const char* name) const { return listed(missing, name); }
};

// The simulated desktop the shot's state describes: its default browser and calendars.
MachineState flowMachineState(const FlowShot& shot) {
    MachineState machineState = MachineState::withOwnApp();
    // An empty browser id installs no browser and leaves https with no default handler.
    if (!shot.browser.empty()) {
        MachineState::InstalledApp app;
        app.appID = shot.browser;
        // Only the one compared id gets its own name; any other id is shown with the other name.
        app.name = shot.browser == "org.mozilla.firefox" ? "Firefox" : "Google Chrome";
        machineState.installed.push_back(app);
        machineState.defaultHandlers["https"] = shot.browser;
    }
    for (const std::string& title : shot.calendars) {
        // Ids come from the position in the list: the first title gets "calendar-0", the second
        // "calendar-1".
        machineState.calendars.push_back(
            {"calendar-" + std::to_string(machineState.calendars.size()), title});
    }
    return machineState;
}

// What the student already granted or refused, and what the desktop lacks.
void setUpFlowMachine(SimulatedMachine& machine, const FlowShot& shot, const json::Value& state) {
    if (shot.isGranted("calendar"))
        machine.setPermission("calendar", Permission::granted);
    if (shot.isRefused("calendar"))
        machine.setPermission("calendar", Permission::denied);
    if (shot.isGranted("location"))
        machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    if (shot.isRefused("location"))
        machine.setLocationAuthorization(MachineState::LocationAuthorization::denied);
    // Location becomes unavailable either way: when it is listed as missing or when
    // locationServices is refused.
    if (shot.isMissing("location") || shot.isRefused("locationServices")) {
        machine.setAvailability("location", Availability::no("GeoClue is not installed"));
    }
    if (shot.isMissing("wifi"))
        machine.setAvailability("wifi", Availability::no("NetworkManager is not running"));
    if (shot.isMissing("calendar")) {
        machine.setAvailability("eventStore",
                                Availability::no("Evolution Data Server is not on the session bus"));
    }
    if (shot.isGranted("documents"))
        machine.setTrusted(true);
    if (shot.isGranted("login"))
        machine.addLoginItem("org.ostrel.Ostrel");
    if (shot.isRefused("browser")) {
        machine.setAutomation(shot.browser, {Permission::notDetermined, Permission::denied});
    }
    // Accessibility is unavailable in a Wayland session and also when the helper is pending, since
    // that case is a Wayland desktop too.
    if (shot.wayland || shot.helperPending) {
        machine.setAvailability("accessibility", Availability::no("a Wayland session"));
    }
    // Only a pending helper makes the helper installable; applyWindowHelper() then applies the
    // windowHelper keys of the raw state.
    machine.setWindowHelperInstallable(shot.helperPending);
    applyWindowHelper(state, machine);
    // Sets how the machine answers trust and location requests made while the flow is walked:
    // trust refused, location left undetermined.
    machine.answerTrustRequests(false);
    machine.answerLocationRequests(MachineState::LocationAuthorization::notDetermined);
}

// Walks the flow to the shot's step (skipping what comes before), then puts that step in the
// state asked for. misplaced and moves are the model's view of the program's place.
void bringFlowTo(Onboarding& onboarding, AppModel& model, VirtualTime& time, const FlowShot& shot,
                 Step target, bool& misplaced, std::vector<std::function<void(bool)>>& moves) {
    // A failed move: performing the step may ask for a move, and if a callback was queued the
    // latest one is answered with false.
    if (target == Step::move && shot.moveFailed) {
        onboarding.perform();
        if (!moves.empty())
            moves.back()(false);
    }
    if (target != Step::move) {
        // Any other target first marks the program as in place, so needsMove() no longer holds the
        // flow on the move step.
        misplaced = false;
        onboarding.refresh();
        // Welcome is left by performing it; later steps are skipped until the target or done is
        // reached.
        if (onboarding.step() == Step::welcome && target != Step::welcome)
            onboarding.perform();
        while (onboarding.step() != target && onboarding.step() != Step::done) {
            // With a pending helper, the documents step is performed rather than skipped until the
            // flow reports the helper pending.
            if (shot.helperPending && onboarding.step() == Step::documents &&
                !onboarding.windowsHelperPending()) {
                onboarding
                    .perform(); // allowed: the helper waits for the next login, and the step is passed by
                continue;
            }
            onboarding.skip();
        }
        // Ending on done without meeting the target means this state never shows that step.
        if (onboarding.step() != target) {
            throw ShotError("the flow does not stop at \"" + shot.stepName + "\" in this state");
        }
    }
    // pick is "google" or "desktop" by now; "desktop" maps to CalendarSource::apple.
    if (shot.pick)
        onboarding.pickCalendar(*shot.pick == "google" ? CalendarSource::google : CalendarSource::apple);
    model.setGoogleConnecting(shot.connecting);
    model.setGoogleError(shot.error);
    // A refused browser is shown after one attempt: the step is performed and time settled so the
    // machine's answer is applied.
    if (target == Step::browser && shot.isRefused("browser")) {
        onboarding.perform();
        time.settle();
    }
    // Performs the step once more and leaves it waiting for an answer; a pending helper on the
    // documents step is shown that way too.
    if (shot.waiting || (shot.helperPending && target == Step::documents))
        onboarding.perform();
}

} // namespace

// The set-up window on one step. State: "step" (default "welcome"), "google" (the build has a
// Google client), "pick" ("google" or "desktop"), "connecting", "error" (a Google failure's text),
// "granted" (steps already done), "refused" (location, calendar or browser refused), "waiting"
// (the step's button pressed once, not answered), "box" (our consent box up), "wayland" (windows
// private in this session), "helperPending" (the window consent given on a Wayland desktop whose
// helper answers only after the next login), "windowHelper" and "windowHelperDetail" (how putting
// that helper in place went, as an earlier start left it: applyWindowHelper()), "browser" (the
// default browser's app id, default Chrome; "" for none), "moveFailed", "missing" (services the
// desktop lacks: "location" for GeoClue, "wifi" for NetworkManager, "calendar" for Evolution Data
// Server), "tray" (the desktop
// shows a tray, default true), "calendars" (the desktop's calendars by title, holding no events).
QImage onboarding(const json::Value& state) {
    const FlowShot shot = FlowShot::read(state);
    const Step target = stepNamed(shot.stepName);
    if (shot.pick && *shot.pick != "google" && *shot.pick != "desktop") {
        throw ShotError("\"pick\": google or desktop");
    }

    Stage stage(flowMachineState(shot));
    setUpFlowMachine(stage.machine, shot, state);
    // Only the move step starts out of place; needsMove() reads this flag through the lambda
    // below, and bringFlowTo() may clear it.
    bool misplaced = target == Step::move;
    // Move requests are collected, not carried out, so bringFlowTo() can answer them.
    std::vector<std::function<void(bool)>> moves;
    // The model's database file goes in the stage's scratch folder, which is new for each shot.
    AppModel::Services services{stage.runtime,
                                stage.platform,
                                stage.machine.loginItems(),
                                stage.machine.commands(),
                                stage.settings,
                                stage.random,
                                stage.surface,
                                stage.windows,
                                stage.calendar,
                                "en_US",
                                std::filesystem::path(stage.folder.path().toStdString()) / "quev.sqlite",
                                "dev"};
    services.needsMove = [&misplaced] { return misplaced; };
    services.moveToApplications = [&moves](std::function<void(bool)> done) { moves.push_back(std::move(done)); };
    // A client id is set only when the state asks for Google.
    if (shot.google) services.google.clientID = "shot";
    stage.model = std::make_unique<AppModel>(std::move(services));
    // The tray is set before time first settles, so the model sees the asked availability from the
    // start.
    const StillTray stillTray(shot.tray);
    stage.model->setStatusItem(&stillTray);
    stage.time.settle();
    Onboarding& onboarding = stage.model->onboarding();
    onboarding.refresh();
    bringFlowTo(onboarding, *stage.model, stage.time, shot, target, misplaced, moves);

    auto* view = new OnboardingView(onboarding, stage.runtime.clock(), stage.platform.appearance, stage.runtime.main(),
                                    false);
    const std::unique_ptr<CloudPanel> window(CloudWindow::make(CloudWindow::onboardingSize, CloudWindow::lightsAt, view));
    // WA_DontShowOnScreen lets show() lay out and polish the window without putting it on the
    // screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    view->reload();
    if (shot.box) {
        // The consent box names the settings pane of the target step: calendars or location for
        // those steps, windows for any other.
        const SettingsPane pane = target == Step::calendar ? SettingsPane::calendars
                                  : target == Step::location ? SettingsPane::location
                                                             : SettingsPane::windows;
        // The box's answer is ignored; it only has to be on screen.
        view->askConsent(pane, [](bool) {});
    }
    const QImage image = render(*window);
    // stillTray is a local that ends before stage, whose model was given its address, so the
    // status item is cleared and the window actions dropped before returning.
    onboarding.setWindowActions({});
    stage.model->setStatusItem(nullptr);
    return image;
}

// One picture of the set-up flow by name, on a patch of the onboarding sky's colour.
QImage diagram(const json::Value& state) {
    std::string name;
    try {
        // An absent name reads as "" and so fails below with the list of known names.
        name = json::ObjectReader(state).value<std::string>("name", "");
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }
    // Each maker creates a new picture only when chosen; the map keeps names in sorted order,
    // which is also the order of the known list in the error.
    const std::map<std::string, std::function<Diagram*()>> makers{
        {"alert", [] { return new AlertDiagram("“Ostrel” would like to use your current location.", std::nullopt,
                                               {"Allow", "Don't Allow"}, 0, false); }},
        {"alert-message", [] { return new AlertDiagram("“Ostrel” would like to see the windows open on this computer.",
                                                       QString("It reads their names to know which files you use, never "
                                                               "what's in them."),
                                                       {"Allow", "Don't Allow"}, 0, false); }},
        {"alert-second", [] { return new AlertDiagram("“Ostrel” would like full access to your calendar.", std::nullopt,
                                                      {"Allow Full Access", "Don't Allow"}, 1, false); }},
        {"alert-none", [] { return new AlertDiagram("“Ostrel” would like full access to your calendar.", std::nullopt,
                                                    {"Allow Full Access", "Don't Allow"}, 5, false); }},
        {"settings", [] {
             return new SettingsDiagram({SettingsDiagram::Page::Frame::desktop, "Privacy", "Location",
                                         "Location Services", "mappin", std::nullopt},
                                        false);
         }},
        {"settings-subrow", [] {
             return new SettingsDiagram({SettingsDiagram::Page::Frame::desktop, "Online Accounts", "Google", "Calendar",
                                         "calendar", QString("Shared with the desktop calendar")},
                                        false);
         }},
        {"extensions", [] {
             return new SettingsDiagram({SettingsDiagram::Page::Frame::browser, "chrome://extensions", "Extensions",
                                         "Ostrel", "", QString("Tells Ostrel the page in front"), "Some other extension"},
                                        false);
         }},
        {"move", [] { return new StepPicture(StepPicture::Kind::move, false); }},
        {"sunrise", [] { return new StepPicture(StepPicture::Kind::sunrise, false); }},
        {"calendars", [] { return new StepPicture(StepPicture::Kind::calendars, false); }},
        {"symbol-power", [] { return new StepPicture(StepPicture::Kind::symbol, false, nullptr, "power"); }},
        {"symbol-signin",
         [] { return new StepPicture(StepPicture::Kind::symbol, false, nullptr, "person.crop.circle.badge.checkmark"); }},
        {"symbol-unknown", [] { return new StepPicture(StepPicture::Kind::symbol, false, nullptr, "no.such.symbol"); }},
        {"tray", [] { return new StepPicture(StepPicture::Kind::tray, false); }},
        {"launcher", [] { return new StepPicture(StepPicture::Kind::launcher, false); }},
    };
    const auto found = makers.find(name);
    if (found == makers.end()) {
        std::string known;
        for (const auto& [one, maker] : makers) known += (known.empty() ? "" : ", ") + one;
        throw ShotError("no diagram called \"" + name + "\" (known: " + known + ")");
    }
    QWidget backdrop;
    backdrop.setAttribute(Qt::WA_DontShowOnScreen);
    // Room for the picture plus the bleed above and below it.
    backdrop.setFixedSize(Diagram::size.width(), Diagram::size.height() + 2 * Diagram::bleed);
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.45f, 0.66f, 0.93f));
    backdrop.setPalette(palette);
    Diagram* picture = found->second();
    // Parenting to backdrop hands ownership to Qt, so the picture is deleted with the backdrop.
    picture->setParent(&backdrop);
    backdrop.show();
    return render(backdrop);
}

} // namespace ostrel::ui::shots
