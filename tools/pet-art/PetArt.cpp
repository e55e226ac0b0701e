// ostrel-pet-art: draws the mascot's frames and their manifest, run by the build.
//
//   ostrel-pet-art --out FOLDER            FOLDER/manifest.json and FOLDER/nuvo/MOOD/frame_NN.png
//   ostrel-pet-art --sheet PNG [--cell N]  every mood's frames side by side, one row a mood, each
//                                          frame N pixels square (128 by default) on the sky
//
// The frames are the same bytes on every run, so the build's resources only change with the art.

#include "Moods.hpp"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using ostrel::petart::Mood;
using ostrel::petart::Moods;

// Builds the QString from the view's size, so the view need not end in a null character.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Frame files are numbered from 1 and padded to two digits: index 0 gives frame_01.png, and index
// 11 gives frame_12.png.
QString frameName(int index) { return QString("frame_%1.png").arg(index + 1, 2, 10, QChar('0')); }

// Stops at the first folder or file that fails, after reporting it on stderr, so the manifest is
// written only when every frame was.
bool writeFrames(const QString& folder) {
    QJsonObject clips;
    for (const Mood& mood : Moods::all()) {
        const QString moodFolder = folder + "/nuvo/" + text(mood.name);
        // mkpath also makes nuvo/ above the mood's folder, and it succeeds when the folder already
        // exists, so the tool can write over an earlier output.
        if (!QDir().mkpath(moodFolder)) {
            std::cerr << "ostrel-pet-art: cannot make " << moodFolder.toStdString() << "\n";
            return false;
        }
        for (int i = 0; i < mood.frames; ++i) {
            const QString path = moodFolder + "/" + frameName(i);
            if (!Moods::frame(mood, i).save(path, "PNG")) {
                std::cerr << "ostrel-pet-art: cannot write " << path.toStdString() << "\n";
                return false;
            }
        }
        // Each clip's entry is keyed by the mood's name, the same name its frames' folder uses,
        // and its frame_count matches the files just written.
        clips[text(mood.name)] = QJsonObject{{"frame_count", mood.frames}, {"loop", mood.loop}, {"fps", mood.fps}};
    }
    QFile manifest(folder + "/manifest.json");
    // QJsonObject keeps its keys sorted, so the manifest's bytes do not depend on the order of
    // Moods::all().
    const QByteArray json = QJsonDocument(QJsonObject{{"pets", QJsonObject{{"nuvo", clips}}}}).toJson();
    // Truncate drops the tail of a longer, older manifest. A short write counts as a failure.
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) || manifest.write(json) != json.size()) {
        std::cerr << "ostrel-pet-art: cannot write " << manifest.fileName().toStdString() << "\n";
        return false;
    }
    return true;
}

bool writeSheet(const QString& path, int cell) {
    // The labels need fonts, and fonts a GUI application: offscreen, never the user's display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "ostrel-pet-art";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    // Width in pixels of the label column at the left of each row.
    const int label = 110;
    int columns = 0;
    // The sheet is as wide as the longest clip; rows with shorter clips leave the sky showing on
    // their right.
    for (const Mood& mood : Moods::all()) columns = std::max(columns, mood.frames);
    const auto rows = static_cast<int>(Moods::all().size());
    // For example, with cell 128, a longest clip of 12 frames and 15 moods, the sheet is 110 +
    // 1536 = 1646 pixels wide and 1920 high.
    QImage sheet(label + columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient sky(0, 0, 0, sheet.height());
    sky.setColorAt(0, QColor(74, 135, 224));
    sky.setColorAt(1, QColor(184, 219, 252));
    painter.fillRect(sheet.rect(), sky);
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    int row = 0;
    for (const Mood& mood : Moods::all()) {
        const int y = row * cell;
        // Every second row gets a faint white band, so the rows stand apart.
        if (row % 2 == 1) painter.fillRect(QRect(0, y, sheet.width(), cell), QColor(255, 255, 255, 28));
        painter.setPen(Qt::white);
        // The label is the name over "frames @ fps", followed by " once" for a clip that does not
        // loop.
        painter.drawText(QRect(8, y, label - 8, cell), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                         QString("%1\n%2 @ %3%4").arg(text(mood.name)).arg(mood.frames).arg(mood.fps)
                             .arg(mood.loop ? "" : " once"));
        for (int i = 0; i < mood.frames; ++i) {
            // Each 256-pixel frame is scaled into its cell; SmoothPixmapTransform keeps the
            // scaling smooth.
            painter.drawImage(QRectF(label + i * cell, y, cell, cell), Moods::frame(mood, i));
        }
        ++row;
    }
    // The painter is ended before saving, so all of its drawing is in the image.
    painter.end();
    if (!sheet.save(path, "PNG")) {
        std::cerr << "ostrel-pet-art: cannot write " << path.toStdString() << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string usage = "usage: ostrel-pet-art --out FOLDER | --sheet PNG [--cell PIXELS]\n";
    QString out, sheet;
    int cell = 128;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Every flag takes a value, so a flag in last place has none and is refused.
        if (i + 1 >= argc) {
            std::cerr << usage;
            return 2;
        }
        // A flag given twice keeps its last value.
        if (argument == "--out") out = argv[++i];
        else if (argument == "--sheet") sheet = argv[++i];
        else if (argument == "--cell") cell = std::atoi(argv[++i]);
        else {
            std::cerr << usage;
            return 2;
        }
    }
    // Exactly one of --out and --sheet must be given. The cell must be between 16 and 512 pixels,
    // and atoi's 0 for a non-number fails here too. --cell is checked even with --out, which does
    // not use it.
    if ((out.isEmpty() == sheet.isEmpty()) || cell < 16 || cell > 512) {
        std::cerr << usage;
        return 2;
    }
    // Exit codes: 0 on success, 1 when a write fails, 2 for bad usage.
    if (!out.isEmpty()) return writeFrames(out) ? 0 : 1;
    return writeSheet(sheet, cell) ? 0 : 1;
}
