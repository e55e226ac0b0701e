#pragma once

#include "core/assistant/PetState.hpp"
#include "core/foundation/Date.hpp"
#include "core/observations/SignalObservation.hpp"

#include <optional>

namespace ostrel {

// What the mascot's mood is made of, and the mood it gives. It collects the inputs (every
// observation the observation writer hands its watchers, the flags the chat, the window and the
// autopilot's question set) and answers two questions: which mood to show at an instant, and when
// that answer can next change, so that its owner needs exactly one timer. It does no input or
// output and reads no clock: every operation takes the instant it is about.
//
// A plain value without locking, used on its owner's thread alone. The observation writer calls its
// watchers on its own queue: the owner's watcher hands each observation over to the owner's thread,
// and notice() is called there.
//
// Instants are seconds since 1970. An instant that has not happened yet is absent rather than a
// distant past: no window opens at it, no change is announced for it, and nothing is ever added to
// a stand-in that could overflow. Every window is half-open, [from, from + length).
struct PetMind {
    // How long each passing mood lasts, in seconds.
    static constexpr double waking = 2.5;
    static constexpr double oops = 2.5;
    static constexpr double working = 3.0;
    // Follows the working mood at once: from 3.0 s to 5.5 s after a run.
    static constexpr double celebrating = 2.5;
    static constexpr double organizing = 3.5;
    static constexpr double talking = 4.0;
    static constexpr double learning = 300.0;
    // A lesson has a motivating slot every motivatingEvery seconds, the first one that far into
    // it (never at its start), each motivating seconds long.
    static constexpr double motivatingEvery = 1200.0;
    static constexpr double motivating = 5.0;
    // Coming back this soon after the recorded arrival is the same visit: the wake mood is not
    // shown again, though the learning mood is stretched.
    static constexpr double sameArrival = 60.0;

    // The class now set up, from its setup to its end, half-open.
    struct Lesson {
        Date start = 0;
        Date end = 0;

        friend bool operator==(const Lesson&, const Lesson&) = default;
    };

    // Set directly by their owners; whoever changes one asks for the mood again at once, since a
    // flag has no instant of its own.
    bool asking = false;     // an autopilot banner is asking the user a question
    bool dragging = false;   // the user is dragging the cloud
    bool listening = false;  // the chat is open and waiting for the user
    bool thinking = false;   // a request to the assistant is under way
    bool handingOff = false; // a hand-off task is running

    // Changed only through the operations below.
    bool asleep = false;               // the computer sleeps, is idle or is locked
    bool locked = false;               // the screen is locked
    std::optional<Date> arrived;       // the last time the user came back
    std::optional<Date> learningUntil; // the learning mood lasts until this instant
    std::optional<Date> ran;           // the last setup run
    std::optional<Date> tidied;        // the last tidy-up
    std::optional<Date> undone;        // the last undo
    std::optional<Date> answeredAt;    // the last reply shown
    std::optional<Lesson> lesson;

    // One observation as the writer's watchers get it, at its own time (its milliseconds / 1000).
    // Signals the mood does not read change nothing; so does a class start whose payload does not
    // read or says the screen was locked.
    void notice(const SignalObservation& observation);

    // A reply was shown at `at`: no longer thinking, and talking for a while.
    void answered(Date at);

    // A class routine was set up at `at` for a class ending at `until`. An end not after the start
    // changes nothing, so an earlier lesson stays.
    void classSetUp(Date at, Date until);

    // The mood at instant t: the first rule that holds, from dragging down to idle. Never peek,
    // which only the window shows.
    PetState state(Date t) const;

    // The earliest instant strictly after t at which state() can give another answer; nothing
    // when no window or lesson lies ahead. Flag changes are not foreseen.
    std::optional<Date> nextChange(Date after) const;

    friend bool operator==(const PetMind&, const PetMind&) = default;

private:
    void arrival(Date t);
    void learnUntilAtLeast(Date until);
};

} // namespace ostrel
