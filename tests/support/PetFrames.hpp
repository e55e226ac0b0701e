#pragma once

// A resource folder of the test's own holding the mascot's manifest and tiny frames, in the
// layout the application reads (manifest.json, nuvo/MOOD/frame_NN.png). Each frame is a disc of
// one colour (radius 6, centred on a clear 16 x 16 square) that names its mood and number
// (frameColour), so a test can tell which frame a view draws. Widget tests only: it draws with
// QPainter.

#include "core/assistant/PetState.hpp"
#include "support/TempDir.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <filesystem>
#include <string>

namespace ostrel::test {

class PetFrames {
public:
    // The colour of frame number (from 1) of a mood.
    static QColor frameColour(PetState state, int number) {
        // Through 8-bit RGB, as the PNG keeps it.
        return QColor(QColor::fromHsv((static_cast<int>(state) * 23) % 360, 200, 40 + 20 * number).rgb());
    }

    // The folder to hand to NuvoArt.
    QString folder() const { return QString::fromStdString(dir_.path().string()); }
    const std::filesystem::path& path() const { return dir_.path(); }

    // Writes the manifest's text as given.
    void manifest(const std::string& text) const { dir_.write("manifest.json", text); }

    // Writes frames 1 ... count of the mood.
    void frames(PetState state, int count) const {
        const std::filesystem::path folder = dir_ / "nuvo" / std::string(toString(state));
        std::filesystem::create_directories(folder);
        for (int number = 1; number <= count; ++number) {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setPen(Qt::NoPen);
            painter.setBrush(frameColour(state, number));
            painter.drawEllipse(QPointF(8, 8), 6, 6);
            painter.end();
            const std::string name = (number < 10 ? "frame_0" : "frame_") + std::to_string(number) + ".png";
            image.save(QString::fromStdString((folder / name).string()), "png");
        }
    }

private:
    TempDir dir_;
};

} // namespace ostrel::test
