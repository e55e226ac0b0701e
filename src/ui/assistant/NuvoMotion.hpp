#pragma once

#include "core/assistant/PetState.hpp"

#include <optional>

// How the mascot moves apart from its frames: the rest on the first frame ahead of each play of a
// mood, the gentle bob of the sprite and the one-off hop when it celebrates. Offsets are in points,
// upward; times in seconds since the movement started.
//
// Pure: no clock is read; the view passes the time that has passed.
namespace ostrel::ui::NuvoMotion {

// The pause on the first frame before each play of the mood's frames: idle 10 s, sleep 14 s,
// learning 8 s, asking 4 s; none for the others.
std::optional<double> restPause(PetState state);

// Whether the mood holds still while the user has left the computer alone: the moods that rest
// between plays (idle, sleep, learning, asking) are the mascot's waiting; the others tell of
// something happening and play in full, seen or not.
bool settles(PetState state);

struct Bob {
    double amplitude = 0; // from -amplitude to +amplitude
    double period = 0;    // one way; it then comes back the same way

    friend bool operator==(const Bob&, const Bob&) = default;
};

// The bob of a mood: none with reduced motion, nor for peek and dragged; a slow, shallow one
// asleep (0.6 pt, 4.5 s), else 1.2 pt over 3.2 s.
std::optional<Bob> bob(PetState state, bool reduceMotion);

// Where the bob is after elapsed seconds: from -amplitude to +amplitude eased in and out, and back,
// without end.
double bobOffset(const Bob& bob, double elapsed);

// The hop lasts this long and is played once.
inline constexpr double hopDuration = 1.1;

// Where the hop is after elapsed seconds: up 18 pt, down, up 10 pt, down, then 0 from 0.9 of its
// duration on (and before it starts or after it ends).
double hopOffset(double elapsed);

} // namespace ostrel::ui::NuvoMotion
