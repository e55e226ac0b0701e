#pragma once

#include "app/autopilot/Arrangement.hpp"
#include "app/autopilot/DocumentApps.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "core/episodes/Item.hpp"
#include "core/foundation/Date.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/Logger.hpp"
#include "core/learning/Routine.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "platform/AudioSystem.hpp"
#include "platform/Displays.hpp"
#include "platform/Executor.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/Workspace.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ostrel {

// Sets the computer up for a routine: opens its apps, documents and pages, puts other apps away,
// mutes the sound, starts its shortcut and places its windows; and later tidies such a run up or
// undoes it. Each of the three records its observation ("quev.run", "quev.tidy", "quev.undo").
//
// A document opens with the app it was shown in (the caller says which, from the history: see
// DocumentApps), started with the document as a launcher does, so that no other app and no empty
// window of its own comes up for it; an app of the routine is started bare only when none of the
// documents the run opens goes to it. Of the apps a document was shown in, the routine's own come
// first, then the one seen last; one that takes no document at its start is used only when the
// desktop's default for the document is that same app, which then opens it. When every app it was
// shown in is gone the desktop's default opens it, and the run says so (Run::byDefault). A
// document the history says nothing of goes to the routine's app whose entry lists its type, or
// else the nearest parent of it (the first such app on a tie), else to the desktop's default. The windows placed are the windows showing the
// documents (Arrangement), and a document window opened in an app that ran before the run is
// recorded so that undo closes that window rather than the app.
//
// Launches finish and windows show up after run() has returned: what they start or move reaches
// the ledger on the main executor, and nothing reaches it once this runner is gone.
//
// Threading: main executor only. Nothing here throws; whatever is missing skips its one step.
class SetupRunner {
public:
    // The record of one run.
    struct Run {
        std::string id; // upper-case UUID text; keys the ledger and the observations
        Routine routine;
        std::string name; // the routine's display name, as the caller gave it
        // Empty from run(): the caller fills it from the ledger before tidying up or undoing.
        std::vector<AppInstance> launched;
        std::vector<Item> opened; // what this run asked to open, in routine order
        // Documents among opened that the desktop's default app opened, because every app they
        // were shown in is gone (or takes no documents), in routine order.
        std::vector<Item> byDefault;
        std::vector<AppInstance> hid;
        // false when this run muted an audible output; absent otherwise. Only false unmutes.
        std::optional<bool> wasMuted;
        std::optional<std::string> mutedDevice; // the unique id of the device this run muted
        bool placementStarted = false;          // the layout was not empty and the process trusted
    };

    // The system this runner acts on. Every reference must outlive the runner.
    struct Roles {
        Workspace& workspace;
        AudioSystem& audio;
        WindowAccessibility& accessibility;
        Displays& displays;
        Shortcuts& shortcuts;
    };

    // An item opens at once only this long after its trigger; a later one stays behind.
    static constexpr double activationWindow = 3.0;

    SetupRunner(ObservationWriter& writer, RunLedger& ledger, Roles roles, Executor& main, SecureRandom& random);
    ~SetupRunner();

    SetupRunner(const SetupRunner&) = delete;
    SetupRunner& operator=(const SetupRunner&) = delete;

    // Performs the routine now. open: items already open, not opened again; triggeredAt: when the
    // trigger behind this run happened; automatic: the autopilot ran it by itself (recorded);
    // bringToFront: opened apps and documents come forward when the trigger is recent; shownIn:
    // the apps the routine's documents were shown in (none known: each goes by its type).
    Run run(const Routine& routine, const std::string& name, const std::vector<Item>& open, Date triggeredAt,
            bool automatic, bool bringToFront, const DocumentApps::Shown& shownIn = {});

    // At the end of its class: hides what the run opened, shows what it hid, unmutes what it muted.
    // Documents and pages stay open; nothing is quit.
    void tidyUp(const Run& run);
    // Reverses the run: stops its placement, asks the apps it started to quit and the document
    // windows it opened in other apps to close, shows what it hid, moves each other window it
    // moved back to its frame from before the run (one move-resize each) and unmutes what it
    // muted. Pages stay open.
    void undo(const Run& run);

    static const Logger& log();

private:
    // How one document of the routine opens.
    struct DocumentPlan {
        Item item;
        std::string path;
        std::optional<std::string> app; // started with the document; none: the desktop's default opens it
        std::string shownBy;            // the app that will show it
        bool ownAppGone = false;        // the default opens it because its own apps are gone
    };
    // The windows of the apps that run now, by app id, before the run opens anything in them.
    using WindowsBefore = std::map<std::string, std::vector<WindowElement>, text::Less>;

    // The plan of each document of the routine that exists and that some app opens, in order.
    std::vector<DocumentPlan> planDocuments(const Routine& routine, const DocumentApps::Shown& shownIn) const;
    std::optional<DocumentPlan> planDocument(const Item& item, const std::string& path,
                                             const std::vector<std::string>& routineApps,
                                             const DocumentApps::Shown& shownIn) const;
    // Opens the routine's apps, documents and pages (step by step as run() says) into run.opened
    // and run.byDefault; gives the paths of the documents it asked to open.
    std::vector<std::string> openItems(Run& run, const std::unordered_set<Item>& alreadyOpen,
                                       const std::vector<DocumentPlan>& plans, bool activate);
    bool launch(Run& run, const Item& item, const std::string& appID, bool activate);
    bool openDocument(Run& run, const DocumentPlan& plan, bool activate);
    void putAway(Run& run);
    // Starts finding the run's windows: those the layout places and those of the documents it
    // opened in apps that ran before it.
    void arrange(Run& run, const std::vector<DocumentPlan>& plans, const std::vector<std::string>& openedPaths,
                 const WindowsBefore& before);
    WindowsBefore windowsBefore(const std::vector<DocumentPlan>& plans) const;

    // The completion of an open: logs a failure (naming appFile for an app's launch) and, when
    // record is set and the open started the app, hands it to the ledger on the main executor
    // while this runner lives.
    Workspace::OpenCompletion completion(std::optional<std::string> appFile, bool record, const std::string& runID);
    void stopArranging(const std::string& runID);
    void unmute(const Run& run);

    ObservationWriter& writer_;
    RunLedger& ledger_;
    Roles roles_;
    Executor& main_;
    SecureRandom& random_;
    std::map<std::string, std::unique_ptr<Arrangement>> arrangements_; // by run id, while placing
    // Declared last, so it is destroyed first: completions and moves stop reaching the ledger.
    LifetimeGuard guard_;
};

} // namespace ostrel
