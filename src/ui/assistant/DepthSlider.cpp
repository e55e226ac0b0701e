/*
 * Shows and sets the assistant's depth with a three-stop slider and a caption under it. The
 * slider's value is the raw depth number. Moving the slider stores the depth in NuvoTalk; an
 * observer on talk's depth property redraws the control. Both paths go through showDepth, which
 * reads the depth back from talk and sets the slider with its signals blocked, so matching the
 * slider never stores the depth again. DepthStopSlider snaps presses and drags to the nearest
 * stop, takes the wheel only while focused, and paints its own track, dots and knob.
 */
#include "ui/assistant/DepthSlider.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel::ui {

namespace {

// Also sets the inset: the end stops sit half a knob plus one pixel in from each side, so the knob
// is drawn whole at either end.
constexpr int depthKnobSide = 16;

// The slider's face: a thin track with a dot at each stop, blue up to the knob, and a white knob;
// a click or a drag lands on the nearest stop.
class DepthStopSlider : public QSlider {
public:
    explicit DepthStopSlider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {160, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int stopAt(int x) const;
    double stopX(int stop) const;
};

DepthStopSlider::DepthStopSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // Stops 0 to 2, turned into depths by Codex::depthFromRaw when one is chosen.
    setRange(0, 2);
    setSingleStep(1);
    setPageStep(1);
    setTracking(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// Spreads the stops evenly between the insets. At the fixed width of 160, left is 9 and right is
// 151, so stops 0, 1 and 2 lie at 9, 80 and 151. The max(1, …) keeps a one-value range from
// dividing by zero.
double DepthStopSlider::stopX(int stop) const {
    const double left = depthKnobSide / 2.0 + 1;
    const double right = width() - depthKnobSide / 2.0 - 1;
    return left + (right - left) * stop / std::max(1, maximum() - minimum());
}

// Only a strictly closer stop replaces best, so a tie keeps the lower stop. x 44 is 35 from stop 0
// and 36 from stop 1, giving 0; x 45 gives 1.
int DepthStopSlider::stopAt(int x) const {
    int best = minimum();
    for (int stop = minimum(); stop <= maximum(); ++stop) {
        if (std::abs(stopX(stop) - x) < std::abs(stopX(best) - x)) {
            best = stop;
        }
    }
    return best;
}

void DepthStopSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Jumps straight to the nearest stop instead of taking QSlider's page step toward the
        // click. setValue emits valueChanged, which stores the depth.
        setValue(stopAt(event->position().toPoint().x()));
        event->accept();
        return;
    }
    QSlider::mousePressEvent(event);
}

void DepthStopSlider::mouseMoveEvent(QMouseEvent* event) {
    // Follows the pointer only while the left button is held; moves without it go to QSlider.
    if (event->buttons() & Qt::LeftButton) {
        setValue(stopAt(event->position().toPoint().x()));
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

// A wheel turned over the page scrolls the page: only a slider the student chose (it has the
// keyboard) takes the wheel, so scrolling past it never changes how hard the assistant thinks.
void DepthStopSlider::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSlider::wheelEvent(event);
}

void DepthStopSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    const double left = stopX(minimum());
    const double right = stopX(maximum());
    const double knob = stopX(value());
    painter.setPen(Qt::NoPen);
    // The grey track spans from the first stop to the last.
    painter.setBrush(QColor::fromRgbF(0.11f, 0.23f, 0.37f, 0.16f));
    painter.drawRoundedRect(QRectF(left, middle - 2, right - left, 4), 2, 2);
    painter.setBrush(Sky::button());
    // The blue part runs from the first stop to the knob's centre; at stop 0 its width is 0.
    painter.drawRoundedRect(QRectF(left, middle - 2, knob - left, 4), 2, 2);
    for (int stop = minimum(); stop <= maximum(); ++stop) {
        // Dots at and below the current value are blue; the later ones are a darker grey.
        painter.setBrush(stop <= value() ? Sky::button() : QColor::fromRgbF(0.11f, 0.23f, 0.37f, 0.32f));
        painter.drawEllipse(QPointF(stopX(stop), middle), 3.5, 3.5);
    }
    const QRectF knobRect(knob - depthKnobSide / 2.0, middle - depthKnobSide / 2.0, depthKnobSide, depthKnobSide);
    // A faint shadow one pixel below the knob.
    painter.setBrush(QColor(0, 0, 0, 28));
    painter.drawEllipse(knobRect.translated(0, 1));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    if (hasFocus()) {
        // The ring shows only while the slider has keyboard focus, which it can get by Tab alone.
        FocusRing::paintEllipse(painter, knobRect, FocusRing::Ground::pale);
    }
}

} // namespace

DepthSlider::DepthSlider(NuvoTalk& talk, QWidget* parent) : QWidget(parent), talk_(talk) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel* label = plainLabel(Fonts::font(12, Fonts::Weight::semibold), Sky::inkSoft(), this);
    label->setText("Thinking");
    label->setFixedWidth(64);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(label);
    slider_ = new DepthStopSlider(this);
    slider_->setAccessibleName("Thinking");
    row->addWidget(slider_);
    row->addStretch();
    column->addLayout(row);
    caption_ = plainLabel(Fonts::font(12, Fonts::Weight::regular), Sky::inkSoft(), this);
    caption_->setWordWrap(true);
    column->addWidget(caption_);

    showDepth();
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // depthFromRaw gives none for a number it does not know, and balanced is stored then.
        // showDepth then shows whatever talk actually holds.
        talk_.setDepth(Codex::depthFromRaw(value).value_or(Codex::Depth::balanced));
        showDepth();
    });
    // Only a change of the depth property redraws; talk's other properties are ignored here.
    watching_ = talk_.observe([this](NuvoTalk::Property property) {
        if (property == NuvoTalk::Property::depth) {
            showDepth();
        }
    });
}

DepthSlider::~DepthSlider() = default;

// Each Depth has its own line; any other value gives an empty caption.
std::string_view DepthSlider::caption(Codex::Depth depth) {
    switch (depth) {
    case Codex::Depth::quick:
        return "GPT-6-Sol, light reasoning. Fastest.";
    case Codex::Depth::balanced:
        return "GPT-6-Sol, more reasoning. A few seconds slower.";
    case Codex::Depth::deep:
        return "GPT-6-Astra. Smartest, and slowest.";
    }
    return "";
}

void DepthSlider::showDepth() {
    const Codex::Depth depth = talk_.depth();
    // Blocks valueChanged while the slider is matched to talk, so a depth set elsewhere is not
    // stored back.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(static_cast<int>(depth));
    // Repaints even when setValue changed nothing.
    slider_->update();
    caption_->setText(qtext(caption(depth)));
}

} // namespace ostrel::ui
