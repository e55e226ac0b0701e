// Moving a cloud window on an X11 desktop with openbox, by real pointer events: a drag of its sky
// moves it by the pointer's whole travel and ends at the release; a quick click or a tap moves
// nothing, and the pointer moving on afterwards does not take the window along.

#include "X11Desktop.hpp"

#include "support/TestDeadline.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel::ui {
namespace {

bool loopUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, test::testDeadlineMs(std::chrono::seconds(10)));
}

// Where the server shows the window once it shows it at one place for two reads in a row.
std::optional<QRect> settledAt(xcb_window_t window) {
    std::optional<QRect> shown;
    std::optional<QRect> before;
    const bool settled = loopUntil([&] {
        before = std::exchange(shown, test::shownAt(window));
        return shown && before == shown;
    });
    return settled ? shown : std::nullopt;
}

// A face of plain sky: opaque all over, so a window without a compositor is shaped to all of it,
// and no control on it.
QWidget* sky() {
    auto* face = new QWidget;
    QPalette palette = face->palette();
    palette.setColor(QPalette::Window, QColor(0x7f, 0xb2, 0xe8));
    face->setPalette(palette);
    face->setAutoFillBackground(true);
    return face;
}

// What of the pointer reached the window through Qt: each press, move and release, globally.
class PointerLog final : public QObject {
public:
    std::vector<std::pair<QEvent::Type, QPoint>> seen;

    bool saw(QEvent::Type type, QPoint at) const {
        return std::find(seen.begin(), seen.end(), std::make_pair(type, at)) != seen.end();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            seen.emplace_back(type, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        }
        return false;
    }
};

TEST(CloudMoveX11Test, OnlyADragOfTheSkyMovesTheWindowAndTheMoveEndsAtTheRelease) {
    const int far = QApplication::startDragDistance();
    const QPoint farther(140, 80);
    struct Case {
        const char* name;
        bool drag;
        QPoint wobble; // a tap's, pressed and released at once as a touchpad's tap is
    };
    const std::vector<Case> cases = {
        {"a quick click", false, {}},
        {"a tap that wobbles a pixel", false, {1, 0}},
        {"a drag", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CloudPanel> window(
            CloudWindow::make(CloudWindow::settingsSize, CloudWindow::lightsAt, sky()));
        PointerLog log;
        window->installEventFilter(&log);
        window->move(100, 80);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::testDeadlineMs(std::chrono::seconds(10))));
        const auto id = static_cast<xcb_window_t>(window->winId());
        const std::optional<QRect> start = settledAt(id);
        ASSERT_TRUE(start.has_value());

        // On the sky, well away from the lights.
        const QPoint press = start->topLeft() + QPoint(400, 420);
        test::pointerTo(press);
        if (c.drag) {
            // A hand's drag: Qt has each step before the next one comes.
            test::firstButton(true);
            ASSERT_TRUE(loopUntil([&] { return log.saw(QEvent::MouseButtonPress, press); }));
            const QPoint begun = press + QPoint(far + 2, 0);
            test::pointerTo(begun);
            ASSERT_TRUE(loopUntil([&] { return log.saw(QEvent::MouseMove, begun); }));
            QApplication::processEvents();
            test::managerCaughtUp(); // the manager took the move Qt asked for
            for (const QPoint step : {QPoint(40, 20), QPoint(90, 50), farther}) {
                test::pointerTo(press + step);
                ASSERT_TRUE(loopUntil([&] { return log.saw(QEvent::MouseMove, press + step); }));
                test::managerCaughtUp();
            }
            test::firstButton(false);
            ASSERT_TRUE(loopUntil([&] { return log.saw(QEvent::MouseButtonRelease, press + farther); }));
        } else {
            test::firstButton(true);
            if (!c.wobble.isNull()) test::pointerTo(press + c.wobble);
            test::firstButton(false);
            ASSERT_TRUE(loopUntil([&] { return log.saw(QEvent::MouseButtonRelease, press + c.wobble); }));
            QApplication::processEvents();
        }
        test::managerCaughtUp();
        const std::optional<QRect> released = settledAt(id);
        ASSERT_TRUE(released.has_value());
        if (c.drag) {
            // By all of the pointer's travel, the drag distance before the move began included.
            EXPECT_EQ(released->topLeft() - start->topLeft(), farther);
        } else {
            EXPECT_EQ(released->topLeft(), start->topLeft());
        }

        // The button is up: the pointer going on takes nothing along, nor does a click elsewhere.
        const QPoint away = press + (c.drag ? farther : QPoint()) + QPoint(160, 120);
        test::pointerTo(away);
        test::managerCaughtUp();
        const std::optional<QRect> moved = settledAt(id);
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(moved->topLeft(), released->topLeft()) << "the window followed the pointer after the release";
        test::keepShot(test::screenImage(), std::string("cloud-move-") + (c.drag ? "drag" : "click"));
        test::firstButton(true);
        test::firstButton(false);
        test::managerCaughtUp();
        window->hide();
        ASSERT_TRUE(loopUntil([&] { return !test::shownAt(id).has_value(); }));
    }
}

} // namespace
} // namespace ostrel::ui
