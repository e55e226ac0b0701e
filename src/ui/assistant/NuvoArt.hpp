#pragma once

#include "core/assistant/PetState.hpp"

#include <QImage>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::ui {

// The mascot's frames: the manifest "manifest.json" and the frames "nuvo/MOOD/frame_NN.png" of a
// resource folder (the application's is ":/Pet"). The manifest is read once, on first use; a
// missing or unreadable manifest, or one without the pet "nuvo", leaves every mood at the
// default clip (one frame, 6 fps, looping).
//
// Frames are decoded when loaded, not when first drawn, and kept for the four moods asked for
// last: switching among a few moods reads no file. A mood whose files are missing is kept as what
// loaded (possibly nothing), so it is not looked for again while it stays among the four.
//
// Threading: the GUI thread only.
class NuvoArt {
public:
    struct Clip {
        int frameCount = 1; // below 1 counts as 1
        bool loop = true;   // else the last frame stays
        double fps = 6;     // below 1 counts as 1

        friend bool operator==(const Clip&, const Clip&) = default;
    };

    // How many moods stay decoded.
    static constexpr std::size_t kept = 4;

    explicit NuvoArt(QString folder);

    NuvoArt(const NuvoArt&) = delete;
    NuvoArt& operator=(const NuvoArt&) = delete;

    // The clips of the pet "nuvo" in the manifest's text, by mood name; empty when the text is
    // not JSON of the shape {"pets": {"nuvo": {MOOD: {"frame_count", "loop", "fps"}}}}.
    static std::map<std::string, Clip> clips(std::string_view manifest);

    // The mood's clip, with frame count and fps at least 1; the default clip without one.
    Clip clip(PetState state) const;

    // The mood's frames in order, missing or undecodable files left out; possibly none. Makes the
    // mood the most recent one, loading it when it is not kept.
    const std::vector<QImage>& frames(PetState state);

    // The kept moods, oldest request first.
    const std::vector<PetState>& recent() const { return recent_; }

    // The resource folder the application's frames are in.
    static const QString& applicationFolder();

private:
    QString folder_;
    mutable std::optional<std::map<std::string, Clip>> clips_; // read on first use
    std::map<PetState, std::vector<QImage>> cache_;
    std::vector<PetState> recent_;
};

} // namespace ostrel::ui
