#pragma once

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QPointF>
#include <QString>

#include <functional>

class QLabel;

namespace ostrel::ui {

// A drop shadow under a still widget's ink (a title) that is blurred once per look instead of on
// every paint: the widget's picture with its shadow, as QGraphicsDropShadowEffect draws them, is
// kept and drawn again as long as the widget's look (a text the owner gives: what it shows, its
// font, its colour, its size) and its place on the device stay the same. The pictures are shared
// by every shadow in the process, so a window made again finds its title's shadow ready.
//
// A transform other than a whole-pixel move is drawn the plain way, blurred each time.
//
// Threading: the GUI thread only.
class KeptShadow : public QGraphicsDropShadowEffect {
    Q_OBJECT
public:
    struct Look {
        QColor color;
        double blurRadius = 12;
        QPointF offset{0, 2};
    };

    KeptShadow(const Look& look, std::function<QString()> key, QObject* parent = nullptr);

    // The shadow for a label's text, set as the label's effect. Not for a field: the picture
    // holds the widget's own ink as well, and a text cursor would stop blinking in it.
    static KeptShadow* under(QLabel* label, const Look& look);

    // How many pictures this shadow blurred itself (not found kept).
    int blurred() const { return blurred_; }
    // Forgets every kept picture (tests that count blurs start clean).
    static void forgetAll();

protected:
    void draw(QPainter* painter) override;

private:
    std::function<QString()> key_;
    int blurred_ = 0;
};

} // namespace ostrel::ui
