#pragma once

#include <QWidget>
#include <cstddef>
#include <vector>

namespace ostrel::ui {

// A column that stacks the widgets it is given top to bottom at its own width, a fixed gap apart,
// each at the height it needs there (its height for the width when it has one, else its size hint
// within its minimum and maximum). Its size hint and its minimum size are the stack's, so the layout
// around it grows with it: the column says it has no height for width, since a layout takes the
// minimum height of a widget that has one as unknown, and a scroll area then misses the growth.
//
// Unlike a box layout it never shares out space: a child always gets the height it asks for, however
// long the column, and handing over the same widgets again (in a new order, some added, some gone)
// only moves the ones whose place changed. A child asking for a new size (a renamed row) restacks
// the column once the loop is back; restack() does it at once.
//
// Threading: the GUI thread only.
class StackColumn : public QWidget {
    Q_OBJECT
public:
    StackColumn(int width, int spacing, QWidget* parent = nullptr);

    // The widgets of the column, top to bottom; each must be a child of the column. Children left out
    // stay where they are and are not counted (the caller hides or deletes them). A widget new to
    // the column is shown, unless the caller hid it (hide()): a hidden widget keeps its place, and
    // the caller shows it when it chooses.
    void setWidgets(std::vector<QWidget*> widgets);
    const std::vector<QWidget*>& widgets() const { return widgets_; }

    // Places the widgets again now and, when the stack's height changed, asks the layout around for
    // the new size.
    void restack();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    // Places the widgets from the first-th on, below the one before it.
    void restackFrom(std::size_t first);

    int spacing_;
    int height_ = 0;
    std::vector<QWidget*> widgets_;
};

} // namespace ostrel::ui
