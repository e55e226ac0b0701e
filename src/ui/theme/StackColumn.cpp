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
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StackColumn::setWidgets(std::vector<QWidget*> widgets) {
    widgets_ = std::move(widgets);
    // Shown first: a widget is polished when shown, and its height for a width may change by then.
    for (QWidget* widget : widgets_) {
        if (widget->isHidden()) {
            widget->show();
        }
    }
    restack();
}

void StackColumn::restack() {
    int y = 0;
    for (QWidget* widget : widgets_) {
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
