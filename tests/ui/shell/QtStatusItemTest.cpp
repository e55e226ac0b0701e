// The tray item's right-click menu where Qt draws it (the X11 tray), which pops it up at the
// pointer: it opens beside the icon instead, on the two screens of tests/ui/screens.json.

#include "ui/shell/QtStatusItem.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

TEST(QtStatusItemTest, TheRightClickMenuOpensBesideTheIconNeverOverIt) {
    QtStatusItem item;
    ASSERT_EQ(item.tray(), nullptr) << "no tray offscreen: the icon's frame is unknown, the pointer stands in";
    item.setMenu({{"Open Ostrel", [] {}}, {"Pause for today", [] {}}, {"Quit Ostrel", [] {}}});
    QMenu& menu = item.menu();

    struct Case {
        const char* name;
        QPoint pointer;
        bool below; // a top panel's icon: the menu under it; a bottom one's: above it
    };
    const std::vector<Case> cases = {
        {"a top panel in the middle", {712, 14}, true},
        {"a top panel at the right edge", {1430, 12}, true},
        {"a bottom panel on the side screen", {2400, 985}, false},
        {"a bottom panel at the side screen's right edge", {3350, 990}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCursor::setPos(c.pointer);
        ASSERT_EQ(QCursor::pos(), c.pointer);
        // As Qt's X11 tray shows it on a right click.
        menu.popup(c.pointer);
        ASSERT_TRUE(menu.isVisible());
        const QRect shown = menu.geometry();
        const QRect icon(c.pointer - QPoint(12, 12), QSize(24, 24));
        EXPECT_FALSE(shown.intersects(icon)) << "the menu covers the icon at " << shown.x() << "," << shown.y();
        if (c.below) {
            EXPECT_EQ(shown.top(), icon.bottom() + 1);
        } else {
            EXPECT_EQ(shown.bottom() + 1, icon.top());
        }
        const QScreen* screen = QGuiApplication::screenAt(c.pointer);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->availableGeometry().contains(shown)) << "on its screen";
        menu.hide();
    }
}

} // namespace
} // namespace ostrel::ui
