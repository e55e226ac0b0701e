#pragma once

#include "ui/onboarding/Diagram.hpp"

#include <QString>

namespace ostrel::ui {

// The pictures of the steps that ask nothing of a box or a settings page:
//
// - move: our icon gliding from the Downloads folder across an arrow into Applications, fading as
//   it arrives, every 1.4 s;
// - sunrise: the glowing sun (diameter 120) behind the greeting's cloud;
// - calendars: the desktop's calendar and Google's side by side on two white cards, 150 square;
// - symbol: a symbol of the theme's set on the cloud (the cloud alone for an unknown name);
// - tray: a panel with the time, the network, the battery and our tray icon ringed in sun, and the
//   tag "That's Ostrel" under it;
// - launcher: the desktop's applications list searched for "Ostrel", our icon ringed in sun as its
//   one result, and the same tag under it (for a desktop without a tray).
//
// Only the move moves. Each says in one sentence what it shows, for assistive technologies.
//
// Threading: the GUI thread only.
class StepPicture : public Diagram {
public:
    enum class Kind { move, sunrise, calendars, symbol, tray, launcher };

    StepPicture(Kind kind, bool live, QWidget* parent = nullptr, QString symbol = {});

    Kind kind() const { return kind_; }
    const QString& symbolName() const { return symbol_; }

    // Where the moving icon stands at that many seconds: its centre's offset from the arrow's
    // centre (-70 to +70) and its opacity (1 to 0).
    static QPointF moveOffset(double seconds);
    static double moveOpacity(double seconds);

protected:
    void paintAt(QPainter& painter, double seconds) override;
    bool moves() const override { return kind_ == Kind::move; }

private:
    void paintMove(QPainter& painter, double seconds) const;
    void paintSunrise(QPainter& painter) const;
    void paintCalendars(QPainter& painter) const;
    void paintSymbol(QPainter& painter) const;
    void paintTray(QPainter& painter) const;
    void paintLauncher(QPainter& painter) const;
    // The sun tag "That's Ostrel" with an arrow up, centred at centreX, its top at top.
    static void thatsOstrel(QPainter& painter, double centreX, double top);
    static double tagHeight();

    Kind kind_;
    QString symbol_;
};

} // namespace ostrel::ui
