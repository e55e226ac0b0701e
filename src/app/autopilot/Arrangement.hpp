#pragma once

#include "core/foundation/Rect.hpp"
#include "core/routines/RoutineEdits.hpp"
#include "platform/Displays.hpp"
#include "platform/Executor.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/Workspace.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Finds the windows a run means while their apps are still starting, and puts them where the
// routine's layout says.
//
// Each target names one window: the standard window of its app that shows its document, or, for a
// target without a document, the app's front standard window. Only that window is ever placed or
// reported: while it has not shown up the target waits, whatever other windows its app has (an
// empty window of its own, a start page), so a placement never lands on a window the run did not
// mean.
//
// A pass goes through the targets still pending: one whose window is not there yet stays pending;
// otherwise the target is done whatever follows. A target with a placement has its window go to
// its place (Windows::target) unless it is there already or has none, in one move-resize
// (WindowAccessibility::setFrame). A target with `before` (a document the run opened in an app
// that ran already) reports its window to `opened` unless the window was among `before`: one the
// app had shown the document in before is not the run's. Passes run 0.5 s apart on the main
// executor's timers, at most 20 of them (about 10 s); what is still pending then is dropped. The
// first pass runs as soon as the executor gets to it, never inside start().
//
// The next pass reads each moved window back. One that settled elsewhere (the app refused the
// size, the compositor moved it, the request was lost) is asked once more, and then left wherever
// it settles: an app that keeps its own size is not fought over.
//
// `moved` hears of each window about to move from a known frame, before its first move, so the
// caller can record how to put it back; the second try is not reported again, since the frame to
// go back to is the one before the first. A window whose frame could not be read is moved
// unrecorded.
//
// The handle is the only owner: stop() or destroying it ends the arrangement, after which no pass
// runs, no window moves and neither callback is called again. Both may be called from inside a
// callback (the run is being undone): the window being reported is then left alone. Several
// arrangements may run at once, each on its own copy of its targets.
//
// Threads: start, stop, destruction and every pass belong to the main executor; the roles'
// calls are made there, synchronously.
class Arrangement {
public:
    using Moved = std::function<void(WindowElement window, Rect formerFrame)>;
    using Opened = std::function<void(WindowElement window)>;

    // One window to find, and what to do with it.
    struct Target {
        std::string appID;
        // The document (an absolute path) the window shows; none: the app's front standard window.
        std::optional<std::string> document;
        // Where the window goes; none: it is only found, to be reported.
        std::optional<RoutineEdits::Placement> placement;
        // For a document the run opens in an app that runs already: the windows of that app
        // before the open. The window found is reported to `opened` unless it is one of them.
        std::optional<std::vector<WindowElement>> before;

        friend bool operator==(const Target&, const Target&) = default;
    };

    static constexpr int maxPasses = 20;
    static constexpr double passInterval = 0.5;

    // Every reference must outlive the returned handle.
    static std::unique_ptr<Arrangement> start(std::vector<Target> targets, Workspace& workspace,
                                              WindowAccessibility& accessibility, Displays& displays,
                                              Executor& main, Moved moved, Opened opened = {});
    // The layout's entries, in its order, as targets of their apps' front windows.
    static std::unique_ptr<Arrangement> start(const RoutineEdits::Layout& layout, Workspace& workspace,
                                              WindowAccessibility& accessibility, Displays& displays,
                                              Executor& main, Moved moved);

    ~Arrangement();
    Arrangement(const Arrangement&) = delete;
    Arrangement& operator=(const Arrangement&) = delete;

    void stop();
    // False once stopped or once every target is done or dropped and no moved window waits to be
    // read back.
    bool isRunning() const;

    // Puts a window at frame in one move-resize. The result is not checked: the window stays
    // wherever the app lets it.
    static void restore(WindowAccessibility& accessibility, WindowElement window, Rect frame);

private:
    // A window asked to move, to be read back at the next pass.
    struct Asked {
        WindowElement window;
        Rect target;
    };

    Arrangement(std::vector<Target> targets, Workspace& workspace, WindowAccessibility& accessibility,
                Displays& displays, Executor& main, Moved moved, Opened opened);

    void pass();
    // Reads back the windows moved by the pass before; asks each that settled elsewhere once more.
    void readBack();
    // The target's window among the running apps, when it has shown up.
    std::optional<WindowElement> find(const Target& target, const std::vector<RunningApp>& running) const;
    // Reports and places the window found for target; false when a callback stopped this.
    bool act(const Target& target, WindowElement window);

    std::vector<Target> pending_;
    std::vector<Asked> asked_;
    Workspace& workspace_;
    WindowAccessibility& accessibility_;
    Displays& displays_;
    Executor& main_;
    Moved moved_;
    Opened opened_;
    int passes_ = 0;
    TaskHandle next_;
    // Shared with a running pass, which may outlive this object when a callback destroys it.
    std::shared_ptr<bool> stopped_ = std::make_shared<bool>(false);
};

} // namespace ostrel
