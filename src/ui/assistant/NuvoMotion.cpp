/*
 * Pure functions of a mood and of elapsed seconds: restPause sets the rest between plays and
 * settles is derived from it, so both always name the same moods; bob picks an amplitude and
 * period, and bobOffset and hopOffset turn elapsed time into an upward offset with simple
 * polynomial easing curves.
 */
#include "ui/assistant/NuvoMotion.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel::ui::NuvoMotion {

namespace {

// The ease-in-ease-out curve of the desktop's animations (cubic Bézier 0.42, 0, 0.58, 1), close
// enough as the smooth step for a movement of a point or two.
double easeInOut(double p) { return p * p * (3 - 2 * p); }
double easeOut(double p) { return 1 - (1 - p) * (1 - p); }
double easeIn(double p) { return p * p; }

} // namespace

std::optional<double> restPause(PetState state) {
    switch (state) {
    case PetState::idle: return 10.0;
    case PetState::sleep: return 14.0;
    case PetState::learning: return 8.0;
    case PetState::asking: return 4.0;
    default: return std::nullopt;
    }
}

bool settles(PetState state) {
    return restPause(state).has_value();
}

std::optional<Bob> bob(PetState state, bool reduceMotion) {
    if (reduceMotion || state == PetState::peek || state == PetState::dragged) {
        return std::nullopt;
    }
    if (state == PetState::sleep) {
        return Bob{0.6, 4.5};
    }
    return Bob{1.2, 3.2};
}

double bobOffset(const Bob& bob, double elapsed) {
    // A period of zero or less would divide by zero, and a non-finite time would give NaN, so both
    // return the bottom of the bob instead.
    if (bob.period <= 0 || !std::isfinite(elapsed)) {
        return -bob.amplitude;
    }
    // Example with the awake bob (1.2, 3.2) at 4.0 s: fmod(4.0, 6.4) / 3.2 = 1.25, so way = 0.75,
    // easeInOut gives 0.84375 and the offset is -1.2 + 2.4 × 0.84375 = 0.825 pt.
    const double cycle = std::fmod(std::max(elapsed, 0.0), 2 * bob.period) / bob.period; // 0 ..< 2
    const double way = cycle < 1 ? cycle : 2 - cycle;
    return -bob.amplitude + 2 * bob.amplitude * easeInOut(way);
}

double hopOffset(double elapsed) {
    struct Key {
        double time; // fraction of the duration
        double value;
        double (*curve)(double);
    };
    // Each key's curve leads from it to the next one.
    static constexpr std::array<Key, 5> keys{{
        {0, 0, easeOut}, {0.25, 18, easeIn}, {0.5, 0, easeOut}, {0.72, 10, easeIn}, {0.9, 0, nullptr}}};
    const double t = elapsed / hopDuration;
    // Written as !(t > 0) so that NaN, zero and negative times all give 0, like times past the
    // last key.
    if (!(t > 0) || t >= keys.back().time) {
        return 0;
    }
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        if (t < keys[k + 1].time) {
            const double p = (t - keys[k].time) / (keys[k + 1].time - keys[k].time);
            // Example at 0.4 s: t ≈ 0.364 lies between keys 0.25 and 0.5, p ≈ 0.455, easeIn gives
            // ≈ 0.207, so the offset is 18 − 18 × 0.207 ≈ 14.3 pt.
            return keys[k].value + (keys[k + 1].value - keys[k].value) * keys[k].curve(p);
        }
    }
    // The loop always returns first, since t is already known to be below the last key's time.
    return 0;
}

} // namespace ostrel::ui::NuvoMotion
