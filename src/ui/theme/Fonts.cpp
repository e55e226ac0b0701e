#include "ui/theme/Fonts.hpp"

#include "ui/WarmUp.hpp"

#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <array>
#include <memory>
#include <set>
#include <tuple>
#include <stdexcept>

namespace ostrel::ui {
namespace {

struct Face {
    Fonts::Weight weight;
    const char* face;
    QFont::Weight qt;
};

// The one table from the weights the windows use to the faces fonts-quicksand ships.
constexpr std::array<Face, 5> faces{{
    {Fonts::Weight::regular, "Regular", QFont::Normal},
    {Fonts::Weight::medium, "Medium", QFont::Medium},
    {Fonts::Weight::semibold, "Bold", QFont::Bold},
    {Fonts::Weight::bold, "Bold", QFont::Bold},
    {Fonts::Weight::black, "Bold", QFont::Bold},
}};

const Face& faceOf(Fonts::Weight weight) {
    for (const Face& f : faces) {
        if (f.weight == weight) return f;
    }
    return faces.front();
}

// Each bundled face's family as the font file names it: the Medium face calls itself "Quicksand
// Medium" (style Regular), so a face is chosen by family, not by weight alone.
const QHash<QString, QString>& families() {
    static const QHash<QString, QString> registered = [] {
        QHash<QString, QString> byFace;
        for (const char* face : {"Regular", "Medium", "Bold"}) {
            const QString path = QStringLiteral(":/Fonts/Quicksand-%1.ttf").arg(QLatin1String(face));
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList names = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
            if (names.isEmpty()) throw std::runtime_error("Couldn't load the bundled font " + path.toStdString());
            byFace.insert(QLatin1String(face), names.front());
        }
        return byFace;
    }();
    return registered;
}

// The printable ASCII every window writes.
const QString& printable() {
    static const QString text = [] {
        QString characters;
        for (char16_t c = 0x20; c < 0x7f; ++c) characters.append(QChar(c));
        return characters;
    }();
    return text;
}

// The middle dot, dashes, ellipsis, quotes and the arrow the windows' texts use; the arrow is not
// in the bundled faces, so these also find the desktop's fallback font.
const QString& marks() {
    static const QString text = QString::fromUtf16(u"\u00B7\u2013\u2014\u2026\u2018\u2019\u201C\u201D\u2192");
    return text;
}

// Glyphs drawn in one piece of a queued warming: each new glyph is rendered by FreeType once.
constexpr qsizetype glyphsPerPiece = 24;

// Shapes text in f, loading the tables and fallback fonts it needs.
void measure(const QFont& f, const QString& text) { QFontMetrics(f).horizontalAdvance(text); }

// Draws text in f once at devicePixelRatio, into an image of a window's format (translucent
// windows draw into premultiplied ARGB), so the glyphs are made in the form windows draw them.
void draw(const QFont& f, const QString& text, qreal devicePixelRatio) {
    const QFontMetrics metrics(f);
    QImage image(QSize(metrics.horizontalAdvance(text) + 2, metrics.height() + 2) * devicePixelRatio,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(f);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(1, 1 + metrics.ascent()), text);
}

} // namespace

bool Fonts::firstWarming(int size, Weight weight, qreal devicePixelRatio) {
    // The faces, not the weights: the weights sharing a face share its glyphs.
    static std::set<std::tuple<QString, int, qreal>> warmed;
    return warmed.emplace(faceName(weight), size, devicePixelRatio).second;
}

QString Fonts::family() { return families().value(QStringLiteral("Regular")); }

QFont Fonts::font(int size, Weight weight) {
    QFont f(families().value(faceName(weight)));
    f.setPixelSize(size);
    f.setWeight(qtWeight(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void Fonts::warm(int size, Weight weight, qreal devicePixelRatio) {
    if (!firstWarming(size, weight, devicePixelRatio)) return;
    const QFont f = font(size, weight);
    measure(f, printable());
    measure(f, marks());
    draw(f, printable() + marks(), devicePixelRatio);
}

void Fonts::warm(WarmUp& queue, int size, Weight weight, qreal devicePixelRatio) {
    if (!firstWarming(size, weight, devicePixelRatio)) return;
    // Made by the first piece, on its turn: even the font's making may load the face.
    auto f = std::make_shared<QFont>();
    queue.add([f, size, weight] {
        *f = font(size, weight);
        QFontMetrics(*f).height();
    });
    queue.add([f] { measure(*f, printable()); });
    queue.add([f] { measure(*f, marks()); });
    const QString characters = printable() + marks();
    for (qsizetype from = 0; from < characters.size(); from += glyphsPerPiece) {
        queue.add([f, piece = characters.mid(from, glyphsPerPiece), devicePixelRatio] { draw(*f, piece, devicePixelRatio); });
    }
}

QString Fonts::faceName(Weight weight) { return QString::fromLatin1(faceOf(weight).face); }

QFont::Weight Fonts::qtWeight(Weight weight) { return faceOf(weight).qt; }

} // namespace ostrel::ui
