// The stacking column: every child at the height it asks for at the column's width, however many
// there are; a child that grows restacks the column and the scroll area around it follows; handing
// the widgets over again in another order moves them.

#include "ui/theme/StackColumn.hpp"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// A widget with a fixed size hint and no height for width; counts how often it was measured.
class StackBlock : public QWidget {
public:
    StackBlock(int height, QWidget* parent) : QWidget(parent), height_(height) {}
    QSize sizeHint() const override {
        ++measured;
        return {10, height_};
    }
    mutable int measured = 0;

private:
    int height_;
};

// A widget whose height depends on its width: a word-wrapped label in a layout.
QWidget* wrappedText(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, box);
    label->setWordWrap(true);
    layout->addWidget(label);
    return box;
}

// A size request travels one widget up per turn of the loop (the label, its box, the column, the
// page, the scroll area): a few turns, as a running loop would make at once.
void settleStack() {
    for (int turn = 0; turn < 6; ++turn) {
        QApplication::processEvents();
    }
}

// A column of 200 on a page in a resizing scroll area of 240 x `height`, as the Home window holds
// its pages.
struct ScrolledColumn {
    ScrolledColumn(int height, QMargins margins, int spacing) {
        area.setAttribute(Qt::WA_DontShowOnScreen);
        area.setWidgetResizable(true);
        area.resize(240, height);
        page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(margins);
        layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        column = new StackColumn(200, spacing, page);
        layout->addWidget(column);
        area.setWidget(page);
        area.show();
    }

    QScrollArea area;
    QWidget* page = nullptr;
    StackColumn* column = nullptr;
};

TEST(StackColumnTest, ChildrenGetTheHeightTheyAskForAGapApart) {
    StackColumn column(200, 7);
    const QString longText = QString("words that wrap ").repeated(20);
    auto* fixed = new StackBlock(30, &column);
    auto* clamped = new StackBlock(500, &column);
    clamped->setMaximumHeight(40);
    auto* tall = new StackBlock(2, &column);
    tall->setMinimumHeight(12);
    QWidget* text = wrappedText(longText, &column);
    column.setWidgets({fixed, clamped, tall, text});

    const struct {
        const char* name;
        QWidget* widget;
        int height;
    } cases[] = {
        {"size hint", fixed, 30},
        {"held to its maximum", clamped, 40},
        {"held to its minimum", tall, 12},
        {"height for the column's width", text, text->heightForWidth(200)},
    };
    int y = 0;
    for (const auto& one : cases) {
        EXPECT_EQ(one.widget->geometry(), QRect(0, y, 200, one.height)) << one.name;
        y += one.height + 7;
    }
    EXPECT_GT(text->heightForWidth(200), text->fontMetrics().height() * 2) << "the text wraps at 200";
    EXPECT_EQ(column.sizeHint(), QSize(200, y - 7));
    EXPECT_EQ(column.minimumSizeHint(), QSize(200, y - 7));
    EXPECT_EQ(column.height(), y - 7);

    column.setWidgets({});
    EXPECT_EQ(column.sizeHint().height(), 0) << "an empty stack has no height";
}

// A box layout shares out the space it is given and squeezes its items once the sum of their
// wishes passes what it hands out; a long column must not.
TEST(StackColumnTest, AVeryLongColumnInAScrollAreaSqueezesNothing) {
    ScrolledColumn scrolled(300, {0, 10, 0, 20}, 26);
    StackColumn* column = scrolled.column;
    QWidget* page = scrolled.page;
    QScrollArea& area = scrolled.area;

    std::vector<QWidget*> children;
    for (int n = 0; n < 400; ++n) {
        children.push_back(wrappedText(QString("row %1 ").arg(n) + QString("with some words ").repeated(1 + n % 5), column));
    }
    column->setWidgets(children);
    settleStack();
    int bottom = 0;
    for (QWidget* child : children) {
        ASSERT_EQ(child->height(), child->heightForWidth(200)) << child->findChild<QLabel*>()->text().toStdString();
        bottom = child->geometry().bottom() + 1;
    }
    EXPECT_EQ(column->height(), bottom);
    EXPECT_EQ(page->height(), 10 + bottom + 20);
    EXPECT_EQ(area.verticalScrollBar()->maximum(), page->height() - area.viewport()->height());
}

TEST(StackColumnTest, AChildThatGrowsRestacksAndTheScrollAreaFollows) {
    ScrolledColumn scrolled(100, {0, 0, 0, 0}, 5);
    StackColumn* column = scrolled.column;
    QWidget* page = scrolled.page;
    QScrollArea& area = scrolled.area;
    QWidget* first = wrappedText("short", column);
    QWidget* second = wrappedText("short", column);
    column->setWidgets({first, second});
    settleStack();
    const int before = column->height();
    const int lineHeight = first->height();

    first->findChild<QLabel*>()->setText(QString("now it wraps over several lines ").repeated(6));
    settleStack();
    EXPECT_GT(first->height(), 2 * lineHeight);
    EXPECT_EQ(first->height(), first->heightForWidth(200));
    EXPECT_EQ(second->y(), first->height() + 5) << "the next child moved down";
    EXPECT_EQ(column->height(), before - lineHeight + first->height());
    EXPECT_EQ(page->height(), std::max(column->height(), area.viewport()->height())) << "the page follows";
    EXPECT_EQ(area.verticalScrollBar()->maximum(), page->height() - area.viewport()->height());
    EXPECT_GT(area.verticalScrollBar()->maximum(), 0);
}

TEST(StackColumnTest, HandingTheWidgetsOverAgainReordersAndLeavesOutTheOnesGone) {
    StackColumn column(100, 4);
    column.setAttribute(Qt::WA_DontShowOnScreen);
    column.show();
    auto* a = new StackBlock(10, &column);
    auto* b = new StackBlock(20, &column);
    auto* c = new StackBlock(30, &column);
    column.setWidgets({a, b, c});
    EXPECT_TRUE(a->isVisible() && b->isVisible() && c->isVisible()) << "handed widgets are shown";
    EXPECT_EQ(c->y(), 10 + 4 + 20 + 4);

    c->hide();
    column.setWidgets({b, a});
    EXPECT_EQ(b->geometry(), QRect(0, 0, 100, 20));
    EXPECT_EQ(a->geometry(), QRect(0, 24, 100, 10));
    EXPECT_EQ(column.height(), 34);
    EXPECT_EQ(column.widgets(), (std::vector<QWidget*>{b, a}));
}

// A column that grows a few widgets at a time (a long list made over several turns) places only
// the new ones: the widgets above keep their places without being measured again, whatever the
// change below them (added at the end, one replaced, one taken out).
TEST(StackColumnTest, HandingOverTheSameWidgetsWithChangesBelowMeasuresOnlyFromTheFirstChange) {
    StackColumn column(100, 4);
    std::vector<StackBlock*> blocks;
    for (int n = 0; n < 6; ++n) {
        blocks.push_back(new StackBlock(10 + n, &column));
    }
    auto widgets = [&blocks](std::initializer_list<std::size_t> indices) {
        std::vector<QWidget*> chosen;
        for (std::size_t index : indices) {
            chosen.push_back(blocks[index]);
        }
        return chosen;
    };
    column.setWidgets(widgets({0, 1, 2}));

    const struct {
        const char* change;
        std::vector<QWidget*> widgets;
        std::size_t firstChanged;
    } cases[] = {
        {"two added at the end", widgets({0, 1, 2, 3, 4}), 3},
        {"the third replaced", widgets({0, 1, 5, 3, 4}), 2},
        {"the second taken out", widgets({0, 5, 3, 4}), 1},
    };
    for (const auto& one : cases) {
        for (StackBlock* block : blocks) {
            block->measured = 0;
        }
        column.setWidgets(one.widgets);
        int y = 0;
        for (std::size_t i = 0; i < one.widgets.size(); ++i) {
            auto* block = static_cast<StackBlock*>(one.widgets[i]);
            if (i < one.firstChanged) {
                EXPECT_EQ(block->measured, 0) << one.change << ": measured again above the change, at " << i;
            } else {
                EXPECT_GT(block->measured, 0) << one.change << ": placed without being measured, at " << i;
            }
            EXPECT_EQ(block->geometry(), QRect(0, y, 100, block->sizeHint().height())) << one.change << " at " << i;
            y += block->height() + 4;
        }
        EXPECT_EQ(column.height(), y - 4) << one.change;
    }
}

// A widget the caller hid stays hidden whenever the widgets are handed over, new to the column or
// moved in it, and keeps its place: the caller shows it when it chooses (a window showing again
// brings its rows out of sight back a few at a time).
TEST(StackColumnTest, AWidgetTheCallerHidStaysHiddenInItsPlace) {
    StackColumn column(100, 4);
    column.setAttribute(Qt::WA_DontShowOnScreen);
    column.show();
    auto* a = new StackBlock(10, &column);
    auto* b = new StackBlock(20, &column);
    auto* c = new StackBlock(30, &column);
    b->hide();
    column.setWidgets({a, b, c});
    EXPECT_TRUE(a->isVisible() && c->isVisible());
    EXPECT_TRUE(b->isHidden()) << "a new widget the caller hid was shown";
    EXPECT_EQ(c->geometry(), QRect(0, 10 + 4 + 20 + 4, 100, 30)) << "the hidden widget lost its place";

    auto* d = new StackBlock(5, &column);
    c->hide();
    column.setWidgets({d, a, b, c});
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(b->isHidden() && c->isHidden()) << "a moved widget the caller hid was shown";
    EXPECT_EQ(c->geometry(), QRect(0, 5 + 4 + 10 + 4 + 20 + 4, 100, 30));

    b->show();
    column.setWidgets({d, a, b, c});
    EXPECT_TRUE(b->isVisible()) << "shown again by the caller";
    EXPECT_TRUE(c->isHidden());
}

} // namespace
} // namespace ostrel::ui
