#pragma once

#include <QFont>
#include <QString>

namespace ostrel::ui {

class WarmUp;

// The windows' one typeface, Quicksand, a rounded font bundled into the binary and registered with
// the application's font database on first use, so the desktop's own font set never decides how a
// window looks.
//
// Quicksand ships Light, Regular, Medium and Bold faces; the weights the windows ask for map onto
// them by one table (semibold and black have no face of their own and take Bold, the nearest face
// that still reads as heavier than Medium).
//
// Threading: the GUI thread only, after the QApplication exists.
class Fonts {
public:
    enum class Weight { regular, medium, semibold, bold, black };

    // The family of the regular face ("Quicksand"), for text that names no weight; registers the
    // faces first, as every call here does. Throws std::runtime_error when a bundled face cannot be
    // registered (a broken build).
    static QString family();
    // A font of the family, size logical pixels tall (a window's point is one logical pixel, so the
    // sizes the windows name are used as they are), in the face weight maps to.
    static QFont font(int size, Weight weight);
    // The bundled face weight maps to ("Bold" for semibold) and the Qt weight that selects it
    // within that face's family.
    static QString faceName(Weight weight);
    static QFont::Weight qtWeight(Weight weight);

    // Loads the face at that size and draws the characters the windows write (printable ASCII and
    // the few typographic marks of their texts) once at devicePixelRatio, so the text of the window
    // that first uses the font draws from glyphs already made. A face already warmed at that size
    // and ratio (semibold, bold and black share one) is not warmed again.
    static void warm(int size, Weight weight, qreal devicePixelRatio);
    // The same as pieces queued on queue, one a turn: the face loaded, the text shaped, the
    // fallback for the marks the face lacks found, the glyphs drawn a few at a time. Done at once,
    // the first face held the start's main loop for 100 to 380 ms.
    static void warm(WarmUp& queue, int size, Weight weight, qreal devicePixelRatio);

    // Whether the face weight maps to is warmed at size and devicePixelRatio for the first time;
    // from now on it counts as warmed.
    static bool firstWarming(int size, Weight weight, qreal devicePixelRatio);
};

} // namespace ostrel::ui
