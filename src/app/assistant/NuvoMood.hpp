#pragma once

// The mascot's mood, kept fed. It owns the mascot's PetMind and feeds it every observation the
// writer hands its watchers, the conversation engine's thinking, answered and hand-off hooks, the
// autopilot's class set-up and the flags the window sets (asking, dragging, listening). After each
// change it reads the mood for the clock's now and arms one timer at the mind's next change, so a
// passing mood (wake, working, talking, a lesson's nudge) ends on time with nobody polling.
// Observers are told the new mood only when it differs from the one they were last told; the
// engine's hooks are taken in together, once the engine's task is over.
//
// It draws nothing: the mascot window and the simulator's stand-in for the mascot each own one and
// show what it says.
//
// Threading: main executor only. The writer calls its watchers on its own queue; the watcher hops
// to the main executor itself, and nothing it posts (nor the timer, nor an engine hook) reaches a
// destroyed mood. The writer keeps its watchers for its own life, which may be longer than this.

#include "app/shell/ChangeNotifier.hpp"
#include "core/assistant/PetMind.hpp"
#include "core/assistant/PetState.hpp"
#include "core/foundation/Date.hpp"
#include "platform/Executor.hpp"
#include "platform/Runtime.hpp"
#include "platform/Subscription.hpp"

#include <functional>
#include <optional>

namespace ostrel {

class NuvoTalk;
class ObservationWriter;

class NuvoMood {
public:
    struct Services {
        Runtime& runtime;                    // clock and main executor (the one timer)
        ObservationWriter* writer = nullptr; // none: no observations reach the mood
        NuvoTalk* talk = nullptr;            // none: no thinking, answered or hand-off flags
    };

    // Installs the writer's watcher and the engine's three hooks (replacing the engine's earlier
    // ones), then reads the mood for now.
    explicit NuvoMood(Services services);
    ~NuvoMood();

    NuvoMood(const NuvoMood&) = delete;
    NuvoMood& operator=(const NuvoMood&) = delete;

    // The mood at the clock's now.
    PetState state() const;
    // What the mood is made of, e.g. handingOff for the window's dimming.
    const PetMind& mind() const { return mind_; }

    // A class routine was set up at `at` for a class ending at `until`; refreshes.
    void classSetUp(Date at, Date until);
    // The flags the window owns (the banner's question, a drag, the open chat); each refreshes.
    void setAsking(bool on);
    void setDragging(bool on);
    void setListening(bool on);

    // Reads the mood for now, tells the observers when it changed, and re-arms the one timer at
    // the mind's next change (none when nothing lies ahead).
    void refresh();

    // Told the new mood, on the main executor, whenever it changes; kept until the token goes.
    [[nodiscard]] Subscription observe(std::function<void(PetState)> observer);

private:
    Date now() const;
    // refresh() once the task that calls this ends.
    void refreshSoon();

    Services services_;
    PetMind mind_;
    PetState shown_ = PetState::idle;
    std::optional<Date> opens_; // a noticed window that opens after the clock's now
    bool refreshPosted_ = false;
    TaskHandle timer_;
    ChangeNotifier<PetState> observers_;
    // Last, so that it goes first: nothing posted or hooked reaches the members after that.
    LifetimeGuard guard_;
};

} // namespace ostrel
