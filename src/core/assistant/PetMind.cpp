#include "core/assistant/PetMind.hpp"

#include "core/observations/EventStartPayload.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// The celebrating mood ends this long after a run.
constexpr double celebratedBy = PetMind::working + PetMind::celebrating;

// Whether t lies in [from, from + length); never for an instant that has not happened.
bool within(const std::optional<Date>& from, double length, Date t) {
    return from && *from <= t && t < *from + length;
}

// The motivating slot of a lesson that t falls in: the lesson's start plus a whole number of
// slots. Its bounds are always worked out by begin(), both where the mood is read and where the
// next change is announced, so the instant announced is exactly the instant the mood changes at:
// a division alone can round t into the slot before or after the one whose bounds hold it.
struct Slot {
    const PetMind::Lesson& lesson;
    double index = 0;

    static Slot at(const PetMind::Lesson& lesson, Date t) {
        Slot slot{lesson, std::floor(std::max(0.0, t - lesson.start) / PetMind::motivatingEvery)};
        if (slot.index > 0 && t < slot.begin(slot.index)) {
            slot.index -= 1;
        } else if (t >= slot.begin(slot.index + 1)) {
            slot.index += 1;
        }
        return slot;
    }

    Date begin(double i) const { return lesson.start + i * PetMind::motivatingEvery; }
    Date start() const { return begin(index); }
    Date nudgeEnd() const { return start() + PetMind::motivating; }
    Date next() const { return begin(index + 1); }
};

} // namespace

void PetMind::notice(const SignalObservation& observation) {
    const Date t = static_cast<Date>(observation.ts) / 1000.0;
    const Signal& signal = observation.signal;
    if (signal == Signal::quevStart) {
        arrival(t);
    } else if (signal == Signal::unlock) {
        locked = false;
        arrival(t);
    } else if (signal == Signal::wake) {
        // Waking to a locked screen is not the user back yet: the unlock is.
        if (!locked) {
            arrival(t);
        }
    } else if (signal == Signal::lock) {
        asleep = true;
        locked = true;
    } else if (signal == Signal::sleep || signal == Signal::userIdle) {
        asleep = true;
    } else if (signal == Signal::userActive) {
        asleep = false;
    } else if (signal == Signal::eventStart) {
        // A class that starts while nobody is at the screen teaches the cloud nothing.
        const auto payload = observation.decoded<EventStartPayload>();
        if (payload && !payload->locked) {
            learnUntilAtLeast(t + learning);
        }
    } else if (signal == Signal::quevRun) {
        ran = t;
    } else if (signal == Signal::quevTidy) {
        tidied = t;
    } else if (signal == Signal::quevUndo) {
        undone = t;
    }
}

void PetMind::answered(Date at) {
    thinking = false;
    answeredAt = at;
}

void PetMind::classSetUp(Date at, Date until) {
    if (until > at) {
        lesson = Lesson{at, until};
    }
}

PetState PetMind::state(Date t) const {
    if (dragging) {
        return PetState::dragged;
    }
    if (handingOff) {
        return PetState::working;
    }
    if (within(undone, oops, t)) {
        return PetState::oops;
    }
    if (within(ran, working, t)) {
        return PetState::working;
    }
    if (ran && *ran + working <= t && t < *ran + celebratedBy) {
        return PetState::celebrating;
    }
    if (within(tidied, organizing, t)) {
        return PetState::organizing;
    }
    if (thinking) {
        return PetState::thinking;
    }
    if (within(answeredAt, talking, t)) {
        return PetState::talking;
    }
    if (listening) {
        return PetState::listening;
    }
    if (asking) {
        return PetState::asking;
    }
    if (within(arrived, waking, t)) {
        return PetState::wake;
    }
    if (asleep) {
        return PetState::sleep;
    }
    if (learningUntil && t < *learningUntil) {
        return PetState::learning;
    }
    if (lesson && lesson->start <= t && t < lesson->end) {
        // The first slot is the lesson's start, where nobody needs a nudge yet.
        const Slot slot = Slot::at(*lesson, t);
        if (slot.index >= 1 && t < slot.nudgeEnd()) {
            return PetState::motivating;
        }
    }
    return PetState::idle;
}

std::optional<Date> PetMind::nextChange(Date after) const {
    std::optional<Date> earliest;
    const auto consider = [&](const std::optional<Date>& from, double length) {
        if (!from) {
            return;
        }
        const Date candidate = *from + length;
        if (candidate > after && (!earliest || candidate < *earliest)) {
            earliest = candidate;
        }
    };
    consider(undone, oops);
    consider(ran, working);
    consider(ran, celebratedBy);
    consider(tidied, organizing);
    consider(arrived, waking);
    consider(learningUntil, 0);
    consider(answeredAt, talking);
    if (lesson && after < lesson->end) {
        const Slot slot = Slot::at(*lesson, after);
        consider(slot.nudgeEnd(), 0);
        consider(slot.next(), 0);
        consider(lesson->end, 0);
    }
    return earliest;
}

void PetMind::arrival(Date t) {
    asleep = false;
    if (!arrived || t >= *arrived + sameArrival) {
        arrived = t;
    }
    // Every arrival stretches the learning mood, also one that is the same visit.
    learnUntilAtLeast(t + learning);
}

void PetMind::learnUntilAtLeast(Date until) {
    if (!learningUntil || until > *learningUntil) {
        learningUntil = until;
    }
}

} // namespace ostrel
