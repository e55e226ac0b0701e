#pragma once

#include <QImage>

#include <span>
#include <string_view>

namespace ostrel::petart {

// One mood's clip, as the manifest states it.
struct Mood {
    std::string_view name;
    int frames;
    double fps;
    bool loop;
};

// The fifteen moods of Moods.def and their drawings: each frame is a pose of the cloud and the
// props of its mood at that point of the clip. Pure drawing, the same pixels on every run.
class Moods {
public:
    static std::span<const Mood> all();
    // Frame `index` (from 0) of a mood, 256 x 256 pixels on a transparent ground.
    static QImage frame(const Mood& mood, int index);
};

} // namespace ostrel::petart
