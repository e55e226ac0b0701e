#include "ui/theme/StackColumn.hpp"

#include <QEvent>
#include <algorithm>

namespace ostrel::ui {

namespace {

int heightAt(const QWidget& widget, int width) {
    if (widget.hasHeightForWidth()) {
        return std::clamp(widget.heightForWidth(width), widget.minimumHeight(), widget.maximumHeight());
    }
    return std::clamp(widget.sizeHint().height(), widget.minimumHeight(), widget.maximumHeight());
}

} // namespace

StackColumn::StackColumn(int width, int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    setAttribute(Qt::WA_TranslucentBackground);
    // It draws nothing of its own and its children repaint where they move: growing or shrinking
    // needs no repaint of what stays, which in a long scrolled column is everything in sight.
    setAttribute(Qt::WA_StaticContents);
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StackColumn::setWidgets(std::vector<QWidget*> widgets) {
    // The widgets above the first change keep their places: a column growing a few widgets at a
    // time places only those, not the whole column again each time.
    std::size_t same = 0;
    while (same < widgets.size() && same < widgets_.size() && widgets[same] == widgets_[same]) {
        ++same;
    }
    widgets_ = std::move(widgets);
    // Shown first: a widget is polished when shown, and its height for a width may change by then.
    // One the caller hid itself stays hidden, polished so that its place is the one it will show in:
    // showing it is the caller's to time.
    for (std::size_t i = same; i < widgets_.size(); ++i) {
        QWidget* widget = widgets_[i];
        if (!widget->isHidden()) {
            continue;
        }
        if (widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            widget->ensurePolished();
        } else {
            // Shown where it was made, at the top, it would repaint the widgets in sight there;
            // under the stack as it stands, it shows only where the column grows.
            widget->move(0, height_ + spacing_);
            widget->show();
        }
    }
    restackFrom(same);
}

void StackColumn::restack() { restackFrom(0); }

void StackColumn::restackFrom(std::size_t first) {
    int y = first == 0 ? 0 : widgets_[first - 1]->geometry().bottom() + 1 + spacing_;
    for (std::size_t i = first; i < widgets_.size(); ++i) {
        QWidget* widget = widgets_[i];
        const int height = heightAt(*widget, width());
        // Unchanged places are left alone: setGeometry on the same rectangle costs nothing.
        widget->setGeometry(0, y, width(), height);
        y += height + spacing_;
    }
    const int stacked = widgets_.empty() ? 0 : y - spacing_;
    if (stacked != height_) {
        height_ = stacked;
        resize(width(), height_);
        updateGeometry();
    }
}

QSize StackColumn::sizeHint() const { return {width(), height_}; }

QSize StackColumn::minimumSizeHint() const { return sizeHint(); }

bool StackColumn::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        restack();
    }
    return QWidget::event(event);
}

} // namespace ostrel::ui
