#pragma once

#include "platform/AppInfo.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"
#include "platform/linux/ProcessIdentity.hpp"
#include "platform/linux/x11/X11Workspace.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The running applications of a Wayland desktop as our compositor helper serves them
// (CompositorLink). An app is the windows of one process, told apart from a later process with
// the same pid by the process's start time. Which installed app it is comes from AppIdentity, the
// helper's app id taken as the id the window states (GNOME's and KWin's app ids are desktop ids),
// else its program; an app id no desktop entry has still makes one app, whose id and name are
// that app id (never its window's title). The helper may give one process's windows different app
// ids (an office suite's parts, a helper window before the app's own): ProcessIdentity says which
// is the process's, as on X11 (the first that an entry has, else the first one), so the window
// source, which follows one app per process, sees all its windows under one app. When an app id
// an entry has comes after one that none has, the stand-in terminates and the app launches. (The
// helpers serve no splash windows.)
//
// A process is there once it shows a window (one the helper announces before any window is not
// yet), regular from the moment one of its windows is a normal window not transient for another,
// hidden when every window is minimised, and front when it has the focused window. It launches
// with its first standard window, as an X11 app launches with its first managed one, so that the
// observers take it as the regular app it is; one showing only dialogs so far is listed but not
// launched. It terminates with its last window. Apps the helper's state shows as it comes or comes
// back (started, stopped and started again, turned off and on) ran before it did: they are listed
// as running, never told as launched.
//
// Starting apps and opening pages and documents is the starter's (the windowless X11 workspace of
// a Wayland session, which starts a desktop entry's Exec and runs the desktop's opener); this adds
// the app instance that answered: a start completes once an app of that id shows its first window
// (or, past Limits::firstWindow, with the error that it did not), an open with the handler's
// instance when it runs. Hiding minimises each window, unhiding restores them without focus,
// activating focuses the app's top normal window, and quitting asks each window to close as its
// close button would: never a kill.
//
// Without the helper it lists no app and every operation on one throws with the helper's reason;
// starting and opening still work then, answered with no instance. It does not report sleep and
// wake (SleepAwareWorkspace adds them).
//
// Threading: every member may be called from any thread. The table of apps is kept on the bus
// thread from the link's changes and read under a mutex; requests to the helper wait on the
// caller's thread. Events and completions are never sent with the mutex held.
class CompositorWorkspace final : public Workspace {
public:
    struct Limits {
        // How long a start may take to show its first window before it counts as failed.
        std::chrono::milliseconds firstWindow = std::chrono::seconds(30);
    };
    // The installed desktop entries now; never null. May be called from any thread.
    using Entries = std::function<std::shared_ptr<const DesktopEntries>()>;

    // link, starter: must outlive this. environment: the PATH Exec programs are found in.
    CompositorWorkspace(CompositorLink& link, Workspace& starter, Entries entries, AppInfo::Environment environment,
                        int ownPid, Limits limits);
    CompositorWorkspace(CompositorLink& link, Workspace& starter, Entries entries, AppInfo::Environment environment);
    ~CompositorWorkspace() override;

    CompositorWorkspace(const CompositorWorkspace&) = delete;
    CompositorWorkspace& operator=(const CompositorWorkspace&) = delete;

    Availability availability() const override { return link_.availability(); }
    std::vector<RunningApp> runningApps() const override;
    std::optional<RunningApp> frontmost() const override;
    int ownPid() const override { return ownPid_; }
    Subscription subscribe(Executor& executor, Callback callback) override;

    void launch(const std::string& appID) override;
    void launchHidden(const std::string& appID) override;
    void activate(int pid) override;
    void hide(int pid) override;
    void unhide(int pid) override;
    void quit(int pid) override;
    void openURL(const std::string& url, const std::optional<std::string>& appID = std::nullopt) override;

    std::optional<std::string> applicationPath(const std::string& appID) const override;
    void launchApp(const std::string& appID, bool activate, OpenCompletion completion) override;
    std::optional<std::string> documentHandler(const std::string& path) const override;
    void openDocument(const std::string& path, bool activate, OpenCompletion completion) override;
    void openPage(const std::string& url, OpenCompletion completion) override;
    bool hasDocument(const std::string& path) const override;
    bool opensDocuments(const std::string& appID) const override;
    std::optional<int> typeDistance(const std::string& appID, const std::string& path) const override;
    // The starter starts the app with the document; an app that did not run answers with its
    // first window, one that ran with its instance (never as started: a process the program
    // started for the document is not told apart here).
    void openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                          OpenCompletion completion) override;

    std::optional<AppInstance> instance(int pid) const override;
    bool isRunning(const AppInstance& app) const override;
    void hide(const AppInstance& app) override;
    void unhide(const AppInstance& app) override;
    void requestQuit(const AppInstance& app) override;

    std::optional<std::string> defaultHandler(const std::string& scheme) const override;
    std::optional<std::string> appName(const std::string& appID) const override;

    // quit(pid) with its answer: whether every window of the app, some or none took the request.
    // Throws as quit does, except for none.
    X11Workspace::QuitAsked quitApp(int pid);

    // The installed app an app id and process are, as this workspace names it.
    static IdentifiedApp identify(const AppIdentity& identity, const std::string& appID, int pid);
    // The same, with whether an installed app has it (else it only stands in for the app).
    static std::pair<IdentifiedApp, ProcessIdentity::Role> named(const AppIdentity& identity, const std::string& appID,
                                                                  int pid);

private:
    enum class Placement { front, behind, hidden };
    using Key = int; // the pid

    struct App {
        std::uint64_t serial = 0;
        int pid = 0;
        std::set<std::string> helperIDs; // the helper's app ids taken in
        ProcessIdentity process;
        std::optional<std::uint64_t> start;
        IdentifiedApp identity;
        bool hidden = false;
        bool regular = false;  // once one of its windows was a standard one
        bool launched = false; // told as launched, or running before this looked
    };
    struct Waiting {
        std::string appID;
        Placement placement = Placement::front;
        std::uint64_t formerFront = 0; // the window in front when it started (behind only)
        OpenCompletion completion;
    };
    struct Outbox {
        std::vector<WorkspaceEvent> events;
        std::vector<std::pair<OpenCompletion, OpenOutcome>> completions;
        std::vector<std::function<void()>> actions;
    };

    void changed(const CompositorChange& change); // bus thread
    // alreadyRunning: the apps new to the table were running before the helper showed them (it
    // came or came back), and are not told as launched. Caller holds lock_.
    void settle(const CompositorPicture& picture, Outbox& out, bool alreadyRunning = false);
    // The steps of settle(), in its order; each with lock_ held.
    // The apps of the processes that show a window, as known or new; before gets the identity each
    // known one was announced with.
    std::map<Key, App> shownApps(const CompositorPicture& picture, bool alreadyRunning,
                                 std::map<Key, IdentifiedApp>& before);
    // Takes a helper's app id of the app's process in; it names the process while undecided.
    void takeHelperID(App& app, const CompositorApp& shown);
    // Tells how the app changed with its windows (announced: the identity it had; null when new);
    // true when it launched now.
    bool updateApp(App& app, const CompositorPicture& picture, const IdentifiedApp* announced, Outbox& out);
    void settleFront(const CompositorPicture& picture, const std::vector<Key>& launchedNow, Outbox& out);
    // Answers the starts whose app now shows its first window.
    void answerWaiting(Outbox& out);
    // Brings back the window that was in front before an app started behind it.
    void restoreFront(std::uint64_t window);
    void deliver(Outbox& out);
    void expire(std::uint64_t waiting);
    RunningApp describe(const App& app) const;
    static AppInstance instanceOf(const App& app);
    const App* runningByID(const std::string& appID) const; // caller holds lock_

    // The serial of the running app of pid or of the instance; throw OperationError when none.
    const App& requireApp(int pid) const; // caller holds lock_
    std::uint64_t requireInstance(const AppInstance& app) const;
    // requireAvailable(), then the serial of pid's app.
    std::uint64_t requireRunning(int pid) const;
    void requireAvailable() const;
    // The app's windows in the helper's picture, top first.
    std::vector<CompositorWindow> windowsOf(std::uint64_t serial) const;
    void activateApp(std::uint64_t serial);
    void hideApp(std::uint64_t serial);
    void unhideApp(std::uint64_t serial);
    // How many windows were asked to close.
    std::size_t askToQuit(std::uint64_t serial);
    // Waits for an app of appID to show its first window after the starter started it.
    OpenCompletion awaitFirstWindow(const std::string& appID, Placement placement, OpenCompletion completion);
    OpenCompletion withRunningHandler(const std::optional<std::string>& handler, OpenCompletion completion);

    CompositorLink& link_;
    Workspace& starter_;
    const Entries entries_;
    const AppInfo::Environment environment_;
    const int ownPid_;
    const Limits limits_;
    Subscribers<WorkspaceEvent> subscribers_;

    mutable std::mutex lock_;
    std::map<Key, App> apps_;
    std::optional<Key> front_;
    std::uint64_t nextSerial_ = 1;
    std::map<std::uint64_t, Waiting> waiting_;
    std::uint64_t nextWaiting_ = 1;
    mutable std::shared_ptr<const DesktopEntries> identityEntries_;
    mutable std::shared_ptr<const AppIdentity> identity_;

    std::uint64_t listener_ = 0; // last: removed before the rest goes
};

} // namespace ostrel
