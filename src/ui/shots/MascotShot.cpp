/*
 * Draws the mascot as still pictures: one frame of a mood, a sheet of every mood's frames, or the
 * empty chat panel. The art comes from the folder named in "art" or from the application's own
 * folder. Each frame is drawn by a fresh NuvoView on its own virtual time, so pictures share no
 * motion state. Each entry point checks the mood, frame or trail position before drawing, and
 * reports problems as ShotErrors prefixed with its shot's name.
 */
#include "platform/sim/VirtualTime.hpp"
#include "ui/assistant/ChatPanel.hpp"
#include "ui/assistant/NuvoArt.hpp"
#include "ui/assistant/NuvoMotion.hpp"
#include "ui/assistant/NuvoView.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QPainter>

namespace ostrel::ui::shots {
namespace {

QString artFolder(const json::Value& state) {
    const auto folder = json::ObjectReader(state).optional<std::string>("art");
    return folder ? QString::fromStdString(*folder) : NuvoArt::applicationFolder();
}

// The sprite of one frame of a mood, as the mascot's window draws it, standing still.
QImage still(NuvoArt& art, PetState mood, std::size_t index) {
    VirtualTime time;
    NuvoView view(time.makeExecutor("main"), art, [] { return true; });
    view.showMood(mood);
    view.showFrame(index);
    return view.picture();
}

// A waiting mood as the window holds it while the user is away: its first frame at the bottom of
// its bob.
QImage heldStill(NuvoArt& art, PetState mood) {
    VirtualTime time;
    NuvoView view(time.makeExecutor("main"), art, [] { return false; });
    view.showMood(mood);
    view.setAway(true);
    return view.picture();
}

} // namespace

QImage mascot(const json::Value& state) {
    PetState mood = PetState::idle;
    // Frames count from 1 in the state and from 0 in the view.
    std::int64_t frame = 1;
    bool heldStillNow = false;
    QString folder;
    try {
        const json::ObjectReader reader(state);
        if (const auto name = reader.optional<std::string>("mood")) {
            const auto known = fromString<PetState>(*name);
            if (!known) throw ShotError("mascot: \"mood\" is one of the fifteen moods (idle, sleep, ...), not " + *name);
            mood = *known;
        }
        frame = reader.value<std::int64_t>("frame", 1);
        heldStillNow = reader.value<bool>("still", false);
        folder = artFolder(state);
    } catch (const json::DecodingError& e) {
        throw ShotError(std::string("mascot: ") + e.what());
    }
    NuvoArt art(folder);
    const std::size_t count = art.frames(mood).size();
    // The upper bound is at least 1, so a mood with 4 frames takes 1 to 4, and one with no frames
    // still takes 1.
    if (frame < 1 || std::size_t(frame) > std::max<std::size_t>(count, 1)) {
        throw ShotError("mascot: \"frame\" is from 1 to " + std::to_string(std::max<std::size_t>(count, 1)) + " for " +
                        std::string(toString(mood)));
    }
    // Only a mood that settles can be held still, and only on its first frame.
    if (heldStillNow) {
        if (!NuvoMotion::settles(mood)) {
            throw ShotError("mascot: \"still\" is for a waiting mood (idle, sleep, learning, asking), not " +
                            std::string(toString(mood)));
        }
        if (frame != 1) {
            throw ShotError("mascot: held still it shows its first frame");
        }
        return heldStill(art, mood);
    }
    // Frame 3 draws index 2.
    return still(art, mood, std::size_t(frame - 1));
}

QImage moods(const json::Value& state) {
    QString folder;
    try {
        folder = artFolder(state);
    } catch (const json::DecodingError& e) {
        throw ShotError(std::string("moods: ") + e.what());
    }
    NuvoArt art(folder);
    // One row a mood: its name, then each frame on the sky's horizon colour, at the window's size.
    constexpr int label = 110;
    constexpr int cellWidth = NuvoView::viewWidth;
    constexpr int cellHeight = NuvoView::viewHeight;
    // The sheet is as wide as the mood with the most frames, with at least one cell.
    std::size_t widest = 1;
    for (PetState mood : allPetStates) widest = std::max(widest, art.frames(mood).size());
    // Width is the label column plus the widest row's cells, and height is one cell per mood. If
    // the widest mood has 6 frames, the width is 110 plus six cell widths.
    QImage sheet(label + int(widest) * cellWidth, int(allPetStates.size()) * cellHeight, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Sky::horizon());
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Sky::ink());
    painter.setFont(Fonts::font(13, Fonts::Weight::bold));
    int y = 0;
    for (PetState mood : allPetStates) {
        painter.drawText(QRect(8, y, label - 8, cellHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromUtf8(toString(mood).data(), qsizetype(toString(mood).size())));
        const std::size_t count = art.frames(mood).size();
        for (std::size_t index = 0; index < count; ++index) {
            // Each frame gets its own view, so no frame depends on the ones drawn before it.
            const QImage picture = still(art, mood, index);
            painter.drawImage(QRect(label + int(index) * cellWidth, y, cellWidth, cellHeight), picture);
        }
        // A soft rule runs under each row, then the pen goes back to ink for the next label.
        painter.setPen(Sky::inkSoft());
        painter.drawLine(0, y + cellHeight - 1, sheet.width(), y + cellHeight - 1);
        painter.setPen(Sky::ink());
        y += cellHeight;
    }
    return sheet;
}

// The empty chat panel with only its trail, rendered at its own size. It uses the same trail
// defaults and range check as chat.
QImage chatPanel(const json::Value& state) {
    NuvoPlacement::Trail trail{NuvoPlacement::chatWidth - NuvoPlacement::chatReach, false};
    try {
        const json::ObjectReader reader(state);
        trail.x = reader.value<double>("trailX", trail.x);
        trail.bubbleBelow = reader.value<bool>("below", false);
    } catch (const json::DecodingError& e) {
        throw ShotError(std::string("chat-panel: ") + e.what());
    }
    if (!(trail.x >= NuvoPlacement::trailMin && trail.x <= NuvoPlacement::trailMax)) {
        throw ShotError("chat-panel: \"trailX\" is from 40 to 290");
    }
    ChatPanel panel(trail);
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    panel.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace ostrel::ui::shots
