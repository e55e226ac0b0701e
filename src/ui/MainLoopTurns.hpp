#pragma once

#include <QObject>

#include <chrono>
#include <cstdio>
#include <memory>

namespace ostrel::ui {

// How long each turn of the main loop holds it: from the moment the loop comes back from looking
// for input and timers to the moment it looks again (on the GLib dispatcher, each poll; elsewhere
// QAbstractEventDispatcher's awake and aboutToBlock). A turn longer than a frame (16 ms) is a pause
// the student sees: a window that opens late, a click that lags. The benchmarks and the real
// application measure window openings with this same meter.
//
// With OSTREL_TURN_LOG=FILE in the environment the application appends one line per turn of at
// least a millisecond to FILE: "MONOTONIC_MS TURN_MS", the turn's end on CLOCK_MONOTONIC (the
// clock every process shares, so a harness can match turns to what it did) and its length.
//
// Threading: the GUI thread only; made after the QApplication.
class MainLoopTurns final : public QObject {
    Q_OBJECT
public:
    explicit MainLoopTurns(QObject* parent = nullptr);
    ~MainLoopTurns() override;

    // The longest turn that ended since the last reset, in seconds; 0 when none did.
    double longest() const { return longest_; }
    // How many turns ended since the last reset.
    int turns() const { return turns_; }
    void reset();

    // Starts the application's log of long turns when OSTREL_TURN_LOG names a file; nothing
    // otherwise. The meter is owned by the application object.
    static void logFromEnvironment();

private:
    struct Poll;
    friend struct Poll;
    void awake();
    void aboutToBlock();

    using Clock = std::chrono::steady_clock;
    bool inTurn_ = false;
    Clock::time_point started_;
    double longest_ = 0;
    int turns_ = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_{nullptr, &std::fclose};
};

} // namespace ostrel::ui
