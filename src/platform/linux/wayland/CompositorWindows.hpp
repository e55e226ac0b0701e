#pragma once

#include "platform/Settings.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/xdg/RecentDocuments.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrel {

// Other applications' windows on a Wayland desktop, as our compositor helper serves them
// (CompositorLink). An element's id is the helper's window id. Lists and reads come from the link's
// picture (top first, the focused window raised), which follows every change the helper announced,
// so a listener of the link reads what it was told without a round trip to the compositor (whose
// main loop may be busy drawing that very change). While a placement of ours is in flight (asked
// and not yet told as settled there, for at most the messaging time-out) the window is asked of
// the helper instead, so a read right after a move sees where the compositor put it.
// Frames are the outer frames in layout pixels, top-left, y downward, as the X11 role gives them.
// The subrole is accessibility::standardWindow for a normal window not transient for another and
// "AXDialog" for the rest. The document a window shows comes from RecentDocuments, given the
// window's app id (as the id it states and its class), its process and its title; without one,
// documents are never known.
//
// Trust is our own consent setting ("windowConsent") and a helper that answers: requestTrust()
// stores the consent and runs the installer given (which puts the helper in place for the user
// and turns it on), and so does every start while the consent is kept, so that a helper the
// student or an update turned off, or removed, is put back; helperStatus() says how it went. The
// trust notice follows each change of the consent, the helper's answering and that status. Moves and resizes go to the
// helper's MoveResize with the window's other half as it is now (the helper clears maximised
// first); they answer what the helper answered. A Wayland client takes a new size only once it
// acknowledged it, so until the helper tells of the frame asked (or for at most the messaging
// time-out) the other half is the one last asked: a size, a position and a size again in a row
// end where asked, and the position never puts the old size back.
//
// Threading: every member may be called from any thread; reads wait for one answer of the helper
// at most the messaging time-out. Observers follow the link's changes on the bus thread and hand
// their notices to the executor given.
class CompositorWindows final : public WindowAccessibility {
public:
    // Puts the helper in place and turns it on, and says how that went (starting, nextLogin or
    // failed); blocks, and runs on a thread of this role's own.
    using Installer = std::function<WindowHelperStatus()>;
    // How the helper stands now, read when it stopped answering or the desktop told that its state
    // changed: turned off or failed, with why; nothing when that cannot be said (it runs, or the
    // desktop does not answer). Blocks; runs on the installer's thread.
    using Standing = std::function<std::optional<WindowHelperStatus>()>;

    // link, settings and documents (which may be null) must outlive this. installable: whether
    // installer can put a helper in place on this desktop (and why not). With the consent kept,
    // the installer runs at once.
    CompositorWindows(CompositorLink& link, Settings& settings, Installer installer = {},
                      Availability installable = Availability::no("no helper of ours is installed from here"),
                      const RecentDocuments* documents = nullptr, Standing standing = {});
    ~CompositorWindows() override;

    CompositorWindows(const CompositorWindows&) = delete;
    CompositorWindows& operator=(const CompositorWindows&) = delete;

    Availability availability() const override { return link_.availability(); }
    // The link's while the helper answers or nothing installs one, else whether the installer can.
    Availability requestable() const override;
    // none without an installer or before it first ran in this process.
    WindowHelperStatus helperStatus() const override;
    bool isTrusted() const override;
    Subscription subscribeTrust(Executor& executor, TrustCallback callback) override;
    void requestTrust() override;
    void setMessagingTimeout(double seconds) override;

    // nullptr without trust or when no window of pid is shown.
    std::unique_ptr<AccessibilityObserver> observe(int pid, Executor& executor,
                                                   AccessibilityObserver::Callback callback) override;

    std::optional<std::vector<WindowElement>> windows(int pid) const override;
    // The process's focused window, else the one focused last, else its top one.
    std::optional<WindowElement> focusedWindow(int pid) const override;
    std::optional<std::string> subrole(WindowElement element) const override;
    std::optional<std::string> title(WindowElement element) const override;
    // What RecentDocuments tells of the window; nothing without it.
    std::optional<std::string> document(WindowElement element) const override;
    std::optional<Rect> frame(WindowElement element) const override;
    std::optional<bool> minimized(WindowElement element) const override;
    bool setSize(WindowElement window, double width, double height) override;
    bool setPosition(WindowElement window, double x, double y) override;
    // One MoveResize with the whole frame.
    bool setFrame(WindowElement window, Rect frame) override;
    // The helper's Close, as the window's close button: false for a window it cannot close.
    bool closeWindow(WindowElement window) override;

private:
    class Observer;
    struct TrustNotice {};

    // The window of element as the helper has it now, when it is a window of element.pid and
    // trust is given.
    std::optional<CompositorWindow> read(const WindowElement& element) const;
    bool place(const WindowElement& element, const Rect& frame);
    // Whether a placement of ours of window id is in flight.
    bool placing(std::uint64_t id) const;
    // The frame last asked of window id while the compositor has not settled it, else now.
    Rect pendingOr(std::uint64_t id, const Rect& now) const;
    void changed(const CompositorChange& change); // bus thread
    // Runs the installer on the installing thread, or once more after the run under way.
    void install();
    // Runs the installer until no further run was asked, then tells the outcome (installing thread).
    void installs();
    // Reads how the helper stands (standing_) on the installing thread, when it does not answer and
    // no install runs; the status follows what it says.
    void follow();

    CompositorLink& link_;
    Settings& settings_;
    const Installer installer_;
    const Availability installable_;
    const RecentDocuments* const documents_;
    const Standing standing_;

    mutable std::mutex lock_;
    std::map<int, std::uint64_t> lastFocused_; // by pid
    bool available_ = false;                   // the link's, as last told
    struct Asked {
        Rect frame;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::uint64_t, Asked> asked_; // placements not yet settled, by window

    std::mutex consentLock_;
    Subscribers<TrustNotice> trustNotices_;
    std::uint64_t listener_ = 0;

    mutable std::mutex installLock_;
    WindowHelperStatus status_;
    bool installing_ = false;
    bool installAgain_ = false;
    std::thread installThread_; // joined when this goes
};

} // namespace ostrel
