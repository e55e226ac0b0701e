#pragma once

#include "app/onboarding/Onboarding.hpp"

#include <QWidget>

#include <array>

namespace ostrel::ui {

// The set-up window's progress: five small clouds in a row, one for each numbered step, full
// strength when the step is done or current and faded otherwise, the current one with a sun dot
// and a done one with a green tick; under them "Step 2 of 5". Hidden (and silent) on the steps
// before the numbered ones; on the closing screen all five show with no label.
//
// Threading: the GUI thread only.
class StepDots : public QWidget {
public:
    static constexpr QSize dot{38, 21};
    static constexpr int spacing = 10;
    // The current step's sun sits 2 beyond its cloud's trailing edge and 3 above its top: the
    // widget reaches that far around the row of clouds, so the sun is drawn whole.
    static constexpr int markReach = 2;
    static constexpr int markRise = 3;
    static constexpr int sunSize = 9;

    explicit StepDots(QWidget* parent = nullptr);

    // Shows the model's state now.
    void showState(const Onboarding& onboarding);

    // Each dot's rectangle, left to right.
    QRect dotRect(int index) const;
    // Where the current step's sun is drawn on the dot at index.
    QRectF sunRect(int index) const;
    QString label() const { return label_; }
    bool shown() const { return shown_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Mark { none, current, done };
    struct DotState {
        bool full = false;
        Mark mark = Mark::none;
    };

    std::array<DotState, Onboarding::numbered.size()> dots_{};
    QString label_;
    bool shown_ = false;
};

} // namespace ostrel::ui
