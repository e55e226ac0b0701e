#pragma once

#include <QWidget>

namespace ostrel::ui {

// The small drawn mark of the Google Calendar choice, as wide as it is given and top-aligned: a
// white rounded square (corners 0.2 of its side) with a light grey outline, a blue band across its
// top with only the top corners rounded, and "31" in bold blue under the band.
//
// Threading: the GUI thread only.
class GoogleCalendarMark : public QWidget {
    Q_OBJECT
public:
    explicit GoogleCalendarMark(int side, QWidget* parent = nullptr);

    // The mark's blue.
    static QColor blue() { return QColor::fromRgbF(0.26f, 0.52f, 0.96f); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrel::ui
