/*
 * Draws one cloud per numbered step, at full strength for a step done or current and faded for the
 * rest, with a sun on the current step, a check on finished ones, and the progress label beneath.
 * showState copies the model's state into dots_, the label and the shown flag; paintEvent reads
 * only those, so the model must be passed again for the dots to change. The widget lets mouse
 * events through to what lies under it.
 */
#include "ui/onboarding/StepDots.hpp"

#include "app/onboarding/OnboardingScreen.hpp"
#include "ui/cloud/CloudArt.hpp"
#include "ui/onboarding/MockControls.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPainter>

namespace ostrel::ui {

namespace {
constexpr int labelGap = 6;
constexpr int labelFont = 12;
constexpr double faded = 0.45;
} // namespace

StepDots::StepDots(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize StepDots::sizeHint() const {
    const int count = static_cast<int>(Onboarding::numbered.size());
    // Dots and gaps, plus markReach on both sides so a sun overhanging the last dot still fits;
    // the height is the rise above the dots, a dot, the gap and one line of label.
    return {count * dot.width() + (count - 1) * spacing + 2 * markReach,
            markRise + dot.height() + labelGap + QFontMetrics(Fonts::font(labelFont, Fonts::Weight::medium)).height()};
}

QRect StepDots::dotRect(int index) const {
    const QSize hint = sizeHint();
    // The dots are centred as a block, using the hinted width.
    const int left = (width() - hint.width()) / 2 + markReach;
    return {left + index * (dot.width() + spacing), markRise, dot.width(), dot.height()};
}

QRectF StepDots::sunRect(int index) const {
    const QRect at = dotRect(index);
    // The sun's right edge sits markReach past the dot's, and its top at the dot's top less
    // markRise, the widget's top edge.
    return {static_cast<double>(at.right() + 1 - sunSize + markReach), static_cast<double>(at.top() - markRise),
            sunSize, sunSize};
}

void StepDots::showState(const Onboarding& onboarding) {
    const Onboarding::Step step = onboarding.step();
    for (std::size_t index = 0; index < Onboarding::numbered.size(); ++index) {
        const Onboarding::Step mine = Onboarding::numbered.at(index);
        const bool done = onboarding.isDone(mine);
        // Full when done or current; a current step shows the sun even if it is also done.
        dots_.at(index) = {done || mine == step, mine == step ? Mark::current : done ? Mark::done : Mark::none};
    }
    label_ = QString::fromStdString(OnboardingScreen::progressLabel(step));
    shown_ = OnboardingScreen::progressShown(step);
    // No spoken name while the dots are hidden.
    setAccessibleName(shown_ ? label_.trimmed() : QString());
    update();
}

void StepDots::paintEvent(QPaintEvent*) {
    // A hidden step paints nothing, the label included.
    if (!shown_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage cloud = CloudArt::shared().image(QStringLiteral("nuvo-3"));
    for (std::size_t index = 0; index < dots_.size(); ++index) {
        const QRect at = dotRect(static_cast<int>(index));
        painter.setOpacity(dots_.at(index).full ? 1.0 : faded);
        // Without the cloud image the clouds are skipped but the marks and label still draw.
        if (!cloud.isNull()) {
            painter.drawImage(at, cloud);
        }
        // Back to full opacity so the marks are never faded with their cloud.
        painter.setOpacity(1.0);
        if (dots_.at(index).mark == Mark::current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Sky::sun());
            painter.drawEllipse(sunRect(static_cast<int>(index)));
        } else if (dots_.at(index).mark == Mark::done) {
            // The 9 x 9 check sits in the dot's top-right corner, 9 in from its right edge and 7
            // down.
            MockControls::symbol(painter, QRectF(at.right() + 1 - 9 - 9, at.top() + 7, 9, 9),
                                 QStringLiteral("checkmark"), Sky::leaf());
        }
    }
    painter.setFont(Fonts::font(labelFont, Fonts::Weight::medium));
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.9f));
    const int labelTop = markRise + dot.height() + labelGap;
    painter.drawText(QRect(0, labelTop, width(), height() - labelTop),
                     Qt::AlignHCenter | Qt::AlignTop, label_);
}

} // namespace ostrel::ui
