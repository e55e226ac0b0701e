#pragma once

// A window opened as the application's loop opens it, measured turn by turn (MainLoopTurns, the
// meter the application logs its own turns with): a real QEventLoop runs, the window is opened from
// a zero timer inside it, and the loop runs on until the window has what it shows (loads ended,
// icons arrived: `done`), painted, for three checks in a row 10 ms apart. The checks are turns of
// their own, each a few microseconds (plus `poll`, for work in virtual time that a real loop would
// have run in turns of its own).

#include "ui/MainLoopTurns.hpp"
#include "ui/WarmUp.hpp"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace ostrel::bench {

struct Opening {
    double longestTurn = 0; // seconds
    int turns = 0;
    double untilDone = 0; // seconds from the opening until `done` first held
    bool finished = false; // false: the deadline passed first
};

inline Opening measureOpening(const std::function<void()>& open, const std::function<bool()>& done,
                              const std::function<void()>& poll = {},
                              std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    Opening opening;
    QEventLoop loop;
    ui::MainLoopTurns meter;
    const auto started = std::chrono::steady_clock::now();
    int doneChecks = 0;
    QTimer checks;
    checks.setInterval(10);
    QObject::connect(&checks, &QTimer::timeout, &loop, [&] {
        if (poll)
            poll();
        if (!done()) {
            doneChecks = 0;
        } else if (++doneChecks == 1) {
            opening.untilDone = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        } else if (doneChecks == 3) {
            opening.finished = true;
            loop.quit();
        }
    });
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, [&] {
        meter.reset();
        open();
        checks.start();
    });
    loop.exec();
    opening.longestTurn = meter.longest();
    opening.turns = meter.turns();
    return opening;
}

// Runs the queue's steps (a window made ahead) in a real loop until none is left; gives the longest
// turn in seconds. Throws past 20 s, naming the window.
inline double runWarmUp(ui::WarmUp& queue, const std::string& window) {
    QEventLoop loop;
    ui::MainLoopTurns meter;
    QObject::connect(&queue, &ui::WarmUp::finished, &loop, &QEventLoop::quit);
    bool late = false;
    QTimer::singleShot(20000, &loop, [&] {
        late = true;
        loop.quit();
    });
    loop.exec();
    if (late) throw std::runtime_error("the " + window + " window was not made ahead within 20 s");
    return meter.longest();
}

} // namespace ostrel::bench
