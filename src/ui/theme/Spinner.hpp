#pragma once

#include <QTimer>
#include <QWidget>

namespace ostrel::ui {

// A small turning arc in Sky::inkSoft over a faint ring, shown while something is on its way (the
// model asked, the assistant thinking, a task handed off). It turns only while shown, so a hidden
// one costs nothing; a picture of it is its first frame.
//
// Threading: the GUI thread only.
class Spinner : public QWidget {
public:
    static constexpr int side = 14;

    explicit Spinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace ostrel::ui
