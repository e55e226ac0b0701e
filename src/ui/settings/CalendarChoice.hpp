#pragma once

#include <QAbstractButton>

class QLabel;

namespace ostrel::ui {

// One calendar to choose on the Calendar page: its mark, its name over a line saying how it
// stands, and a check mark at the end, on a rounded card (radius 16) that is filled pale and
// outlined blue while chosen and only faintly filled otherwise. A click chooses it, also when it is
// chosen already (the page asks the model again).
//
// Threading: the GUI thread only.
class CalendarChoice : public QAbstractButton {
    Q_OBJECT
public:
    // mark: the calendar's drawn mark; the choice takes it as a child.
    CalendarChoice(QWidget* mark, const QString& title, QWidget* parent = nullptr);

    void setDetail(const QString& detail);
    bool chosen() const { return chosen_; }
    void setChosen(bool chosen);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* detail_;
    bool chosen_ = false;
};

// The desktop calendar's mark: a white rounded square with the calendar symbol in the sky's blue.
class DesktopCalendarMark : public QWidget {
    Q_OBJECT
public:
    explicit DesktopCalendarMark(int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrel::ui
