// The chat panel beside the mascot on the offscreen desktop: where it opens on the tests' two
// screens, what it reports, and that Escape and a lost focus close it, each dropping the panel.

#include "ui/assistant/ChatPanel.hpp"
#include "ui/assistant/NuvoChat.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

// The screens of tests/ui/screens.json in the screens' own space (y up from the primary's
// bottom): the 1440 x 900 primary and the 1920 x 1200 side screen to its right, 200 higher.
std::vector<Screen> chatTestScreens() {
    Screen primary;
    primary.id = 1;
    primary.name = "primary";
    primary.frame = primary.visibleFrame = {0, 0, 1440, 900};
    primary.main = true;
    Screen side;
    side.id = 2;
    side.uuid = "edid-side";
    side.name = "side";
    side.frame = side.visibleFrame = {1440, -100, 1920, 1200};
    return {primary, side};
}

class NuvoChatTest : public ::testing::Test {
protected:
    void TearDown() override {
        chat.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::vector<std::string> log;
    NuvoChat chat{{[this](bool open) { log.emplace_back(open ? "open" : "closed"); },
                   [this](std::optional<std::uint32_t> screen) {
                       log.push_back("opened on " + (screen ? std::to_string(*screen) : std::string("none")));
                   }}};
    const std::vector<Screen> screens = chatTestScreens();
};

TEST_F(NuvoChatTest, OpensAboveTheMascotInItsCornerWithTheTrailAtItAndTakesTheKeyboard) {
    // The mascot at its default corner of the primary screen: (1288, 12) up from the bottom-left.
    chat.open({1288, 12, 128, 150}, screens[0], screens);
    ChatPanel* panel = chat.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(1092, 900 - 138 - 404, 330, 404));
    EXPECT_EQ(panel->trail(), (NuvoPlacement::Trail{260, false}));
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) << "its text field takes typing";
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(log, (std::vector<std::string>{"open", "opened on 1"}));
    EXPECT_GT(panel->bubble().bottom(), panel->height() - ChatPanel::trailRoom - 10) << "bubble above its trail";
}

TEST_F(NuvoChatTest, OpensBelowAMascotNearTheTopOfTheSideScreenAndWithoutAScreenOnTheMainOne) {
    chat.open({2000, 1100 - 150, 128, 150}, screens[1], screens);
    ASSERT_NE(chat.panel(), nullptr);
    EXPECT_EQ(chat.panel()->trail(), (NuvoPlacement::Trail{70, true}));
    EXPECT_EQ(chat.panel()->geometry(), QRect(2064 - 70, 900 - (950 + 16 - 404) - 404, 330, 404));
    EXPECT_LT(chat.panel()->bubble().top(), ChatPanel::trailRoom + 10) << "bubble under its trail";
    chat.close();

    log.clear();
    chat.open({-60, 100, 128, 150}, std::nullopt, screens);
    ASSERT_NE(chat.panel(), nullptr);
    EXPECT_EQ(chat.panel()->geometry().x(), 4) << "kept 4 points inside the main screen";
    EXPECT_EQ(chat.panel()->trail().x, 40);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "opened on none"})) << "the screen as it was given";
}

TEST_F(NuvoChatTest, EscapeAndALostFocusCloseThePanelAndDropIt) {
    chat.open({1288, 12, 128, 150}, screens[0], screens);
    QPointer<ChatPanel> first = chat.panel();
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(chat.panel(), nullptr);
    EXPECT_FALSE(first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "nothing of a closed panel stays";

    log.clear();
    chat.open({1288, 12, 128, 150}, screens[0], screens);
    QPointer<ChatPanel> second = chat.panel();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(second, &activate);
    QEvent lost(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(second, &lost);
    EXPECT_EQ(chat.panel(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "opened on 1", "closed"}));

    // A closed panel losing the focus on its way out does not close the next one.
    chat.open({1288, 12, 128, 150}, screens[0], screens);
    QEvent late(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(second, &activate);
    QCoreApplication::sendEvent(second, &late);
    EXPECT_NE(chat.panel(), nullptr);
}

TEST_F(NuvoChatTest, ClosingWhenNothingIsOpenStillReportsItAndAClosedChatOpensAgainAfresh) {
    chat.close();
    EXPECT_EQ(log, (std::vector<std::string>{"closed"}));
    chat.open({1288, 12, 128, 150}, screens[0], screens);
    QPointer<ChatPanel> first = chat.panel();
    chat.close();
    chat.open({1288, 12, 128, 150}, screens[0], screens);
    EXPECT_NE(chat.panel(), first.data()) << "a new panel each time";
}

} // namespace
} // namespace ostrel::ui
