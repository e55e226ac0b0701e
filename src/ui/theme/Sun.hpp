#pragma once

#include <QPainter>
#include <QWidget>

namespace ostrel::ui {

// The drawn sun: a disc of the sky's sun colour, centred in the widget. The banner shows it at
// diameter 30 in a 44 x 44 frame.
//
// paint() draws the glowing sun of the larger pictures: a soft halo 2.2 diameters across, fading
// from pale gold at 0.3 diameters from the centre to nothing at 1.1, behind a disc that is
// near-white at its centre and deepens to the sun's orange at its rim, with a warm glow around it.
// A diameter of 0 or less draws nothing.
class Sun : public QWidget {
public:
    Sun(int diameter, QSize frame, QWidget* parent = nullptr);

    static void paint(QPainter& painter, QPointF centre, double diameter);
    // The square the glowing sun takes: 2.2 diameters a side, none for a diameter of 0 or less.
    static double footprint(double diameter) { return diameter > 0 ? 2.2 * diameter : 0; }

    int diameter() const { return diameter_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
};

} // namespace ostrel::ui
