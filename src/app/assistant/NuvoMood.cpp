#include "app/assistant/NuvoMood.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "core/observations/ObservationWriter.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace ostrel {

NuvoMood::NuvoMood(Services services) : services_(services) {
    if (services_.writer != nullptr) {
        // Runs on the writer's queue for as long as the writer lives; once this mood is gone it
        // posts nothing, and what it posted before finds the guard closed.
        services_.writer->watch(guard_.wrap([this](const SignalObservation& observation) {
            services_.runtime.main().post(guard_.wrap([this, observation] {
                mind_.notice(observation);
                // Stored times are rounded to the millisecond, so a run recorded now can lie a
                // fraction of one ahead of the clock: its window opens then, and the mind announces
                // only ends of windows.
                const Date at = static_cast<Date>(observation.ts) / 1000.0;
                if (at > now()) {
                    opens_ = std::max(opens_.value_or(at), at);
                }
                refresh();
            }));
        }));
    }
    if (services_.talk != nullptr) {
        // The engine ends a turn with several hooks in a row (no longer thinking, then answered);
        // one refresh after them all tells the observers the mood the turn ends in, without a
        // mood in between that would show for no time at all.
        services_.talk->setOnThinking(guard_.wrap([this](bool on) {
            mind_.thinking = on;
            refreshSoon();
        }));
        services_.talk->setOnAnswered(guard_.wrap([this] {
            mind_.answered(now());
            refreshSoon();
        }));
        services_.talk->setOnHandoff(guard_.wrap([this](bool on) {
            mind_.handingOff = on;
            refreshSoon();
        }));
    }
    refresh();
}

NuvoMood::~NuvoMood() {
    guard_.invalidate();
    timer_.cancel();
}

Date NuvoMood::now() const {
    return services_.runtime.clock().now();
}

PetState NuvoMood::state() const {
    return mind_.state(now());
}

void NuvoMood::classSetUp(Date at, Date until) {
    mind_.classSetUp(at, until);
    refresh();
}

void NuvoMood::setAsking(bool on) {
    mind_.asking = on;
    refresh();
}

void NuvoMood::setDragging(bool on) {
    mind_.dragging = on;
    refresh();
}

void NuvoMood::setListening(bool on) {
    mind_.listening = on;
    refresh();
}

void NuvoMood::refreshSoon() {
    if (refreshPosted_) {
        return;
    }
    refreshPosted_ = true;
    services_.runtime.main().post(guard_.wrap([this] {
        refreshPosted_ = false;
        refresh();
    }));
}

void NuvoMood::refresh() {
    const Date at = now();
    timer_.cancel();
    std::optional<Date> next = mind_.nextChange(at);
    if (opens_ && *opens_ > at) {
        next = std::min(next.value_or(*opens_), *opens_);
    } else {
        opens_.reset();
    }
    if (next) {
        timer_ = services_.runtime.main().postAt(*next, guard_.wrap([this] { refresh(); }));
    }
    const PetState mood = mind_.state(at);
    if (mood != shown_) {
        shown_ = mood;
        observers_.notify(mood);
    }
}

Subscription NuvoMood::observe(std::function<void(PetState)> observer) {
    return observers_.observe(std::move(observer));
}

} // namespace ostrel
