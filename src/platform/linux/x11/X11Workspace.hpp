#pragma once

#include "platform/AppInfo.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "platform/linux/ProcessIdentity.hpp"
#include "platform/linux/x11/DeadlineThread.hpp"
#include "platform/linux/x11/X11ClientWindow.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The running applications of an X11 desktop as its EWMH window manager shows them. An app is the
// managed windows of one process (_NET_WM_PID, else the X server's own record of the client's
// pid), told apart from a later process with the same pid by the process's start time; which
// installed app it is comes from AppIdentity, window by window (the application id a window
// states in _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE or the startup id, else its WM_CLASS,
// else its executable), and ProcessIdentity says which window's answer is the process's: not a
// splash's (_NET_WM_WINDOW_TYPE_SPLASH), and the first window naming an installed app over one
// that names none before it. It is regular when one of its windows is a normal window not kept off
// the taskbar, hidden when every window is iconified, and front when it owns _NET_ACTIVE_WINDOW.
//
// It launches with its first window that is not a splash (a process showing only splashes is no
// app yet, and no event or list tells of it), and terminates when its last window goes. An app
// whose launch was told while it was no regular app (it showed a dialog first) is told launched
// again once it is one, since whoever records launches passes over those of agents. When a
// window naming an installed app comes after windows that named none, the process's app under
// the stand-in name terminates and the app it is launches (activated too when in front), so
// whoever keeps a record by app id hears of the app under its id from then on; the instance
// announced before is no longer running.
//
// Launching starts a desktop entry's Exec as a desktop launcher does (DesktopExec: a session of
// its own, the user's home as its folder, none of our output), and so does opening a document
// with a given app (the Exec with the file); pages and other documents go through the desktop's
// opener (XdgOpener), started the same way. Hiding iconifies each window, unhiding
// de-iconifies them without activating, activating asks the manager as a pager does, and quitting
// only ever sends WM_DELETE_WINDOW to the windows that take it: it never kills, and never uses
// _NET_CLOSE_WINDOW (a manager may kill a client that ignores it).
//
// It does not report sleep and wake (SleepAwareWorkspace adds them) and does not follow windows
// of processes it cannot identify by pid. Without an EWMH manager it is not available and every
// operation throws; a lost connection ends every app at once and fails what was waiting. Without
// an X display at all (a Wayland session) it sees no app, but still starts apps and opens pages
// and documents: each completion then comes once the start or the opener succeeded, with no app
// instance (none can be seen).
//
// Threading: every member may be called from any thread. The picture is kept on the connection's
// event thread from the server's events and read under a mutex; operations run on the event
// thread (waiting for it), so they are ordered with the events. Events and completions are never
// sent while the mutex is held.
class X11Workspace final : public Workspace {
public:
    // Where installed apps and default handlers come from (the platform wires its DesktopAppIndex
    // and MimeAssociations); each may be called from any thread.
    struct Sources {
        // The installed desktop entries now; never null.
        std::function<std::shared_ptr<const DesktopEntries>()> entries;
        // The desktop id of the default app of a URL scheme ("https"); absent when none.
        std::function<std::optional<std::string>(const std::string& scheme)> schemeHandler;
        // The desktop id of the app that opens the existing file at path; absent when none.
        std::function<std::optional<std::string>(const std::string& path)> documentHandler;
        // How near the installed app's entry comes to listing the type of the existing file at
        // path (MimeAssociations::typeDistance); none: it never does.
        std::function<std::optional<int>(const std::string& appID, const std::string& path)> typeDistance = {};
    };

    // The sources as the platform keeps them: the index's current entries and its associations.
    static Sources sourcesFrom(const DesktopAppIndex& index, const MimeAssociations& associations);

    struct Limits {
        // How long a launch may take to show its first window before it counts as failed: long
        // enough for a big app's cold start on a slow disk.
        std::chrono::milliseconds firstWindow = std::chrono::seconds(30);
        // How long a hidden launch keeps hiding the windows its app shows.
        std::chrono::milliseconds hideNewWindows = std::chrono::seconds(10);
    };

    // connection, opener: must outlive this. environment: the PATH that programs are found in.
    // ownPid: this process, reported by ownPid().
    X11Workspace(X11Connection& connection, Sources sources, const XdgOpener& opener, AppInfo::Environment environment,
                 int ownPid, Limits limits);
    X11Workspace(X11Connection& connection, Sources sources, const XdgOpener& opener, AppInfo::Environment environment);
    ~X11Workspace() override;

    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    Availability availability() const override;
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
    // Starts the entry's Exec with the document, as a launcher does for a file dropped on it, and
    // answers as launchApp does for a start: with the first window of a new instance of the app,
    // or at the time limit with the instance that ran (a single-instance app took the document).
    void openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                          OpenCompletion completion) override;

    std::optional<AppInstance> instance(int pid) const override;
    bool isRunning(const AppInstance& app) const override;
    void hide(const AppInstance& app) override;
    void unhide(const AppInstance& app) override;
    void requestQuit(const AppInstance& app) override;

    std::optional<std::string> defaultHandler(const std::string& scheme) const override;
    std::optional<std::string> appName(const std::string& appID) const override;

    // How a polite quit went: every window was asked, some were (others do not take
    // WM_DELETE_WINDOW), or none could be.
    enum class QuitAsked { all, some, none };
    // quit(pid) with its answer; throws as quit does.
    QuitAsked quitApp(int pid);

    // The scheme of a URL in lower case ("https"); "" when it has none.
    static std::string schemeOf(const std::string& url);

private:
    enum class Placement { front, behind, hidden };

    // A window as it said it is, and whose it is.
    struct Window : X11ClientWindow::Properties {
        std::uint64_t app = 0;  // 0: a window of no process we can tell
        IdentifiedApp identity; // the app this window alone names
    };
    struct App {
        std::uint64_t serial = 0;
        int pid = 0;
        std::uint64_t start = 0;
        ProcessIdentity process;
        bool shown = false;    // announced: it had a window that is not a splash
        IdentifiedApp identity; // as announced
        std::vector<xcb_window_t> windows; // in the order they were managed
        bool hidden = false;               // as last reported
        bool regular = false;              // as last seen with windows
        bool launchedRegular = false;      // its launch was told while it was a regular app
    };
    // A launch or open waiting for its app's first window.
    struct Waiting {
        std::uint64_t id = 0;
        std::optional<int> pid;  // the started process, when we started it
        std::string appID;       // or any new instance of that app
        std::uint64_t afterSerial = 0;
        Placement placement = Placement::front;
        std::optional<xcb_window_t> formerFront;
        OpenCompletion completion;
        std::chrono::steady_clock::time_point deadline;
        bool opened = false; // the opener said it opened the target (opens only)
    };
    struct Hiding {
        std::uint64_t serial = 0;
        std::chrono::steady_clock::time_point until;
    };
    // What the event thread hands on once the mutex is released, in this order.
    struct Outbox {
        std::vector<WorkspaceEvent> events;
        std::vector<std::pair<OpenCompletion, OpenOutcome>> completions;
        std::vector<std::function<void()>> actions;
    };

    // A window the client list named that the picture does not have yet, as read.
    struct NewWindow {
        xcb_window_t id;
        Window window;
        std::optional<int> pid;
        std::optional<std::uint64_t> start;
    };

    void start();
    void handle(const xcb_generic_event_t& event);
    // Takes in the client list, its stacking and the active window as they are now.
    void refresh();
    // The windows of list the picture does not have yet, read (each a round trip, without lock_).
    std::vector<NewWindow> readNewWindows(const std::vector<xcb_window_t>& list);
    // The steps of refresh(); each caller holds lock_.
    // Takes the window in, with its process's app (a new one for a process not seen before).
    void adopt(NewWindow& item, Outbox& out);
    // Forgets the windows the list no longer names.
    void dropGoneWindows(const std::vector<xcb_window_t>& list);
    // Forgets the apps whose last window went and tells of their end.
    void endAppsWithoutWindows(Outbox& out);
    // Makes the app of the active window the front one and tells of it.
    void followFront(std::optional<xcb_window_t> active, Outbox& out);
    void rereadWindow(xcb_window_t window);
    Window readWindow(xcb_window_t window, std::optional<int>& pid, std::optional<std::uint64_t>& start) const;
    IdentifiedApp identify(int pid, const Window& window) const;
    // Takes what the app's window names into the app's identity and tells of a change. Caller
    // holds lock_.
    void name(App& app, const Window& window, Outbox& out);
    void settle(Outbox& out); // caller holds lock_
    void deliver(Outbox& out);
    void lose();
    void expire();
    // The earliest deadline of a waiting launch or open; on the deadline thread.
    std::optional<std::chrono::steady_clock::time_point> nextDeadline() const;

    // Operations; each runs on the event thread.
    std::uint64_t requireApp(int pid) const;
    std::uint64_t requireInstance(const AppInstance& app) const;
    void hideApp(std::uint64_t serial);
    void unhideApp(std::uint64_t serial);
    void activateApp(std::uint64_t serial);
    QuitAsked askToQuit(std::uint64_t serial);
    void requireAvailable() const;
    // No X display at all: apps are started and targets opened without seeing any window.
    bool windowless() const;
    // requireAvailable(), except that a windowless workspace may start and open.
    void requireStartable() const;
    void startApp(const std::string& appID, Placement placement, OpenCompletion completion,
                  const std::vector<std::string>& targets = {});
    std::uint64_t await(Waiting waiting);
    void open(const std::string& target, const std::optional<std::string>& handler, Placement placement,
              OpenCompletion completion);

    RunningApp describe(const App& app) const; // caller holds lock_
    bool regular(const App& app) const;        // caller holds lock_
    static AppInstance instanceOf(const App& app);
    const App* findApp(std::uint64_t serial) const; // shown apps only
    const App* runningByID(const std::string& appID) const;
    std::vector<xcb_window_t> stackedWindows(const App& app) const; // top first

    X11Connection& connection_;
    const Sources sources_;
    const XdgOpener& opener_;
    const AppInfo::Environment environment_;
    const int ownPid_;
    const Limits limits_;
    Subscribers<WorkspaceEvent> subscribers_;

    mutable std::mutex lock_;
    std::map<xcb_window_t, Window> windows_;
    std::map<std::uint64_t, App> apps_; // by serial: launch order
    std::vector<xcb_window_t> stacking_;
    std::optional<std::uint64_t> front_;
    std::uint64_t nextSerial_ = 1;
    std::vector<Waiting> waiting_;
    std::vector<Hiding> hiding_;
    std::uint64_t nextWaiting_ = 1;
    bool lost_ = false;
    mutable std::shared_ptr<const DesktopEntries> identityEntries_;
    mutable std::shared_ptr<const AppIdentity> identity_;

    // Expires the waiting launches and opens at their deadlines.
    DeadlineThread deadlines_{[this] { return nextDeadline(); }, [this] { expire(); }};
    X11Listener listener_;
};

} // namespace ostrel
