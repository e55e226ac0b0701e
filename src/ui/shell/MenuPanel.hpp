#pragma once

#include "platform/Appearance.hpp"
#include "platform/Clock.hpp"
#include "ui/shell/MenuContent.hpp"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace ostrel::ui {

class CloudScene;
class MenuRow;

// The status menu's face: a small cloud panel of the menu's art with the header over its sky (a
// caption, a one-line title and at most two lines under it) and a column of rows. It shows one
// MenuContent and reports which row was chosen and an Escape; opening, placing and closing it is
// StatusMenu's work.
//
// It works from the keyboard as any menu does: Down and Tab go to the next row (the first when
// none is current yet), Up and Shift+Tab to the one before, both wrapping round, Home and End to
// the ends; Return, Enter or Space choose the current row. The row under the pointer becomes the
// current one, so the keys carry on from wherever the pointer was.
//
// Threading: the GUI thread only.
class MenuPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint headerOrigin{74, 72};
    static constexpr int headerWidth = 236;
    static constexpr QPoint rowsOrigin{48, 200};
    static constexpr int rowsWidth = 284;
    static constexpr int rowSpacing = 2;
    static constexpr double skyInset = 26;
    static constexpr int captionSize = 11;
    static constexpr int titleSize = 20;
    static constexpr int minimumTitleSize = 16; // 0.8 of the title's size, then it elides
    static constexpr int lineSize = 13;
    static constexpr int maxLines = 2;

    // clock and appearance drive the sky and must outlive the panel.
    MenuPanel(const MenuContent& content, const Clock& clock, Appearance& appearance, QWidget* parent = nullptr);

    const MenuContent& content() const { return content_; }

    // Told of the row clicked, and of Escape.
    void setOnChoose(std::function<void(MenuAction)> onChoose) { onChoose_ = std::move(onChoose); }
    void setOnEscape(std::function<void()> onEscape) { onEscape_ = std::move(onEscape); }

    CloudScene& scene() const { return *scene_; }
    QLabel* captionLabel() const { return caption_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* lineLabel() const { return line_; }
    const std::vector<MenuRow*>& rows() const { return rows_; }
    MenuRow* row(MenuAction action) const;
    // The row the keyboard is on; -1 for none.
    int currentRow() const { return current_; }

protected:
    bool focusNextPrevChild(bool next) override;

    void keyPressEvent(QKeyEvent* event) override;

private:
    // Makes row (or none, -1) the current one; byKeyboard shows the focus ring on it.
    void setCurrent(int row, bool byKeyboard);
    void step(int by);
    void chooseCurrent();

    int current_ = -1;
    MenuContent content_;
    CloudScene* scene_;
    QLabel* caption_;
    QLabel* title_;
    QLabel* line_;
    std::vector<MenuRow*> rows_;
    std::function<void(MenuAction)> onChoose_;
    std::function<void()> onEscape_;
};

} // namespace ostrel::ui
