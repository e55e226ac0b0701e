#include "ui/MainLoopTurns.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ostrel::ui {
namespace {

std::vector<MainLoopTurns*> polling;
GPollFunc glibPoll = nullptr;

bool onGlib(const QAbstractEventDispatcher& dispatcher) {
    return dispatcher.inherits("QEventDispatcherGlib");
}

} // namespace

// Qt's GLib dispatcher does not tell when the loop wakes, only (sometimes) when it is about to
// wait; GLib itself does, at its poll. Every poll ends a turn, one that may not wait (timeout 0)
// as well: it is where the loop looks for input again, so work sliced over many iterations counts
// as many short turns, as the student feels it.
struct MainLoopTurns::Poll {
    static gint measured(GPollFD* fds, guint count, gint timeout) {
        const std::vector<MainLoopTurns*> meters = polling;
        for (MainLoopTurns* meter : meters) meter->aboutToBlock();
        const gint result = glibPoll(fds, count, timeout);
        for (MainLoopTurns* meter : meters) meter->awake();
        return result;
    }
};

MainLoopTurns::MainLoopTurns(QObject* parent) : QObject(parent) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr) throw std::logic_error("the main loop's turns are measured after the application is made");
    if (onGlib(*dispatcher)) {
        GMainContext* context = g_main_context_default();
        if (polling.empty()) {
            glibPoll = g_main_context_get_poll_func(context);
            g_main_context_set_poll_func(context, &Poll::measured);
        }
        polling.push_back(this);
    } else {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &MainLoopTurns::awake, Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MainLoopTurns::aboutToBlock,
                Qt::DirectConnection);
    }
    // Measuring starts now, inside whatever turn made the meter.
    awake();
}

MainLoopTurns::~MainLoopTurns() {
    const auto found = std::find(polling.begin(), polling.end(), this);
    if (found == polling.end()) return;
    polling.erase(found);
    if (polling.empty()) g_main_context_set_poll_func(g_main_context_default(), glibPoll);
}


void MainLoopTurns::reset() {
    longest_ = 0;
    turns_ = 0;
}

void MainLoopTurns::awake() {
    // A nested loop wakes again inside a turn; the turn runs on until the outer loop waits.
    if (inTurn_) return;
    inTurn_ = true;
    started_ = Clock::now();
}

void MainLoopTurns::aboutToBlock() {
    if (!inTurn_) return;
    inTurn_ = false;
    const Clock::time_point ended = Clock::now();
    const double seconds = std::chrono::duration<double>(ended - started_).count();
    ++turns_;
    if (seconds > longest_) longest_ = seconds;
    if (log_ && seconds >= 0.001) {
        const double endedMs = std::chrono::duration<double, std::milli>(ended.time_since_epoch()).count();
        std::fprintf(log_.get(), "%.1f %.2f\n", endedMs, seconds * 1000);
        std::fflush(log_.get());
    }
}

void MainLoopTurns::logFromEnvironment() {
    const char* path = std::getenv("OSTREL_TURN_LOG");
    if (path == nullptr || *path == '\0') return;
    auto* meter = new MainLoopTurns(QCoreApplication::instance());
    meter->log_.reset(std::fopen(path, "a"));
    if (!meter->log_) std::fprintf(stderr, "ostrel: cannot write the turn log %s\n", path);
}

} // namespace ostrel::ui
