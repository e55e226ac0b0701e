// The banner on the offscreen desktop: where the panel sits on two screens, what it shows for a
// question and a result, and that its buttons answer through the banner's rules.

#include "ui/banner/BannerCard.hpp"
#include "ui/banner/BannerPanel.hpp"

#include "platform/sim/VirtualTime.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SunButton.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

// Fixture that joins a BannerPanel to a Banner running on a virtual "main" executor. The panel is
// built before the banner that takes it, so the panel's button callback cannot capture the banner
// directly and reaches it through target instead.
class BannerPanelTest : public ::testing::Test {
protected:
    // A static_cast with no check, so it is only valid while the panel's window really is a
    // BannerCard; each test calls it after the banner has been shown.
    BannerCard& card() { return static_cast<BannerCard&>(panel.window()); }

    // Shows a question with two buttons, each wrapped by banner.answered, and a 30-unit time-out.
    // Each outcome appends "yes", "no" or "unanswered" plus the title to log, so a test can read
    // which path fired and how many times.
    void ask(const std::string& title, const std::string& detail = "Opens Notes and the class page") {
        Banner::View view;
        view.title = title;
        view.detail = detail;
        view.primary = Banner::Button{"Set up", banner.answered([this, title] { log.push_back("yes " + title); })};
        view.secondary = Banner::Button{"Not now", banner.answered([this, title] { log.push_back("no " + title); })};
        banner.show(std::move(view), 30, [this, title] { log.push_back("unanswered " + title); });
    }

    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    std::vector<std::string> log;
    // Starts null and is dereferenced by the panel's press callback, so SetUp must fill it before
    // any button is pressed.
    Banner* target = nullptr;
    BannerPanel panel{[this](Banner::Which which) { target->press(which); }};
    Banner banner{panel, main};

    void SetUp() override { target = &banner; }
};

// Relies on the offscreen layout: two screens, with the primary's available area at 0,0 and 1440
// by 900.
TEST_F(BannerPanelTest, SitsAtTheTopRightOfThePrimaryScreenWhateverTheOtherScreens) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the tests' screen layout has two screens";
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1440, 900));

    ask("Set up Calculus?");
    QWidget& window = panel.window();
    ASSERT_TRUE(window.isVisible());
    // x = 1440 - 426 = 1014, which leaves 6 pixels between the 420-wide card and the screen's
    // right edge. y is 0 because this available area starts at the top, and 150 is the card's
    // least height.
    EXPECT_EQ(window.geometry(), QRect(1440 - 426, 0, 420, 150));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));

    // Placement is the available area's, wherever that screen lies, below a top panel.
    EXPECT_EQ(BannerPanel::origin(QRect(1440, -200, 1920, 1160)), QPoint(1440 + 1920 - 426, -200));
    // With a 32-pixel top panel, y follows the available area's top and x is 1920 - 426 = 1494.
    EXPECT_EQ(BannerPanel::origin(QRect(0, 32, 1920, 1048)), QPoint(1920 - 426, 32));
}

TEST_F(BannerPanelTest, AQuestionHasASunButtonAndALinkAndAResultItsOneSunButton) {
    ask("Set up Calculus?");
    ASSERT_NE(dynamic_cast<SunButton*>(card().primaryButton()), nullptr);
    EXPECT_EQ(card().primaryButton()->text(), "Set up");
    ASSERT_NE(dynamic_cast<SkyLink*>(card().secondaryButton()), nullptr);
    EXPECT_EQ(card().secondaryButton()->text(), "Not now");
    EXPECT_EQ(card().titleLabel()->text(), "Set up Calculus?");

    // Replacing an open question with a result ends the question as unanswered, which is logged
    // exactly once. A result with only a secondary button shows it as the sun button, not as a
    // link.
    Banner::View result;
    result.title = "Calculus is set up";
    result.detail = "Opened Notes";
    result.secondary = Banner::Button{"Undo", [this] { log.push_back("undo"); }};
    banner.show(std::move(result), 10);
    EXPECT_EQ(card().primaryButton(), nullptr);
    ASSERT_NE(dynamic_cast<SunButton*>(card().secondaryButton()), nullptr);
    EXPECT_EQ(card().secondaryButton()->text(), "Undo");
    EXPECT_EQ(log, std::vector<std::string>{"unanswered Set up Calculus?"});
}

TEST_F(BannerPanelTest, PressingAButtonAnswersOnceAndTakesThePanelDown) {
    ask("Set up Calculus?");
    // The click answers through banner.answered, so the yes callback runs once and the panel
    // hides. The later advance past the 30-unit time-out must add nothing to log.
    QTest::mouseClick(card().primaryButton(), Qt::LeftButton);
    EXPECT_EQ(log, std::vector<std::string>{"yes Set up Calculus?"});
    EXPECT_FALSE(panel.window().isVisible());

    // The time-out of the answered question finds nothing left to report.
    time.advance(60);
    EXPECT_EQ(log, std::vector<std::string>{"yes Set up Calculus?"});
}

TEST_F(BannerPanelTest, TheTimeOutClosesThePanelThenCallsTheQuestionUnanswered) {
    ask("Set up Calculus?");
    // Advancing exactly to the 30-unit time-out is enough to fire it. It hides the panel and
    // reports the question unanswered.
    time.advance(30);
    EXPECT_FALSE(panel.window().isVisible());
    EXPECT_EQ(log, std::vector<std::string>{"unanswered Set up Calculus?"});
}

TEST_F(BannerPanelTest, ALongTitleKeepsToTwoLinesEndingInAnEllipsis) {
    ask("Set up Introduction to Computational Linear Algebra and Numerical Methods for Engineers?");
    const QStringList lines = card().titleLabel()->text().split('\n');
    // The title is cut to two lines, and the second ends in U+2026, the ellipsis.
    EXPECT_EQ(lines.size(), 2) << card().titleLabel()->text().toStdString();
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << card().titleLabel()->text().toStdString();
}

TEST_F(BannerPanelTest, TheDetailShowsWholeOnAsManyLinesAsItTakesTheCardGrowingForIt) {
    const std::string opens = "Opens Notes, Firefox, the class page, the lecture slides, the problem set and the reading list.";
    const std::string did =
        "Opened Notes, Firefox and the class page, placed your windows, muted the computer and put away 4 apps";
    const struct {
        const char* name;
        bool question;
        std::string detail;
        // Read as a tri-state. With 1 the card must grow past 150, with 0 it must stay at 150, and
        // with -1 its height is not checked.
        int taller; // than the card's least height: 1 yes, 0 no, -1 either (its texts fill it about)
    } cases[] = {
        {"a short result", false, "Opened Notes", 0},
        {"a result of everything a run does", false, did, 0},
        {"a question that opens six things", true, opens, 0},
        {"a question with a count-down after its list", true, opens + " Sets up by itself after 2 more yeses.", -1},
        {"a result naming the same twice over", false, did + ", then " + did, 1},
    };
    // Each case replaces the previous banner. Questions shown through ask log earlier ones as
    // unanswered, but log is not checked here.
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        if (one.question) {
            ask("Set up for Calculus?", one.detail);
        } else {
            Banner::View result;
            result.title = "Set up for Calculus";
            result.detail = one.detail;
            result.secondary = Banner::Button{"Undo", [] {}};
            banner.show(std::move(result), 10);
        }
        QWidget& window = panel.window();
        const QLabel& detail = *card().detailLabel();
        // Activating the layout first makes the label geometries reflect the new text before they
        // are measured.
        card().layout()->activate();
        // Joining the wrapped lines with spaces must give back the detail unchanged. That proves
        // wrapping only turned spaces into line breaks and dropped no words.
        EXPECT_EQ(detail.text().split('\n').join(' '), QString::fromStdString(one.detail)) << "nothing cut";
        EXPECT_FALSE(detail.text().contains(QChar(0x2026)));
        // A detail longer than 40 characters must wrap onto at least two lines; a shorter one
        // needs only one.
        EXPECT_GT(detail.text().split('\n').size(), one.detail.size() > 40 ? 1 : 0);
        for (const QString& line : detail.text().split('\n')) {
            EXPECT_LE(detail.fontMetrics().horizontalAdvance(line), card().textWidth()) << line.toStdString();
        }
        // The label is given the room its lines take, inside the cloud's edge, above and below.
        EXPECT_GE(detail.height(), detail.sizeHint().height());
        // The one-pixel slack on the top and bottom margins allows for rounding in the layout.
        EXPECT_GE(card().titleLabel()->geometry().top(), int(BannerPlacement::textMargin) - 1);
        EXPECT_LE(detail.geometry().bottom(), window.height() - int(BannerPlacement::textMargin) + 1);
        EXPECT_EQ(window.width(), 420);
        if (one.taller == 1) {
            EXPECT_GT(window.height(), 150);
        } else if (one.taller == 0) {
            EXPECT_EQ(window.height(), 150);
        }
        EXPECT_LE(window.height(), int(BannerPlacement::maxHeight));
        // Still at the top right, below the top of the usable area.
        EXPECT_EQ(window.pos(), QPoint(1440 - 426, 0));
    }

    // Past the tallest card, the detail keeps what fits and ends in an ellipsis.
    std::string endless;
    // Twelve copies of a long sentence, far more than the tallest card can hold, to force the cut.
    for (int i = 0; i < 12; ++i) endless += "Opened Notes, Firefox and the class page and muted the computer. ";
    ask("Set up for Calculus?", endless);
    const QLabel& detail = *card().detailLabel();
    card().layout()->activate();
    EXPECT_LE(panel.window().height(), int(BannerPlacement::maxHeight));
    // Adding one line's spacing would pass maxHeight. So the card holds as many lines as fit, not
    // fewer.
    EXPECT_GT(panel.window().height() + detail.fontMetrics().lineSpacing(), int(BannerPlacement::maxHeight))
        << "as tall as the lines kept allow";
    EXPECT_TRUE(detail.text().endsWith(QChar(0x2026))) << detail.text().toStdString();
    EXPECT_LE(detail.geometry().bottom(), panel.window().height() - int(BannerPlacement::textMargin) + 1);
}

TEST_F(BannerPanelTest, ATitleWrapsOnlyWhenItIsWiderThanTheRoomBesideTheButtons) {
    const struct {
        std::string title;
        int lines;
    } cases[] = {
        {"Set up for Study session", 1},
        {"Set up Calculus?", 1},
        {"Set up for Introduction to Linear Algebra lecture", 2},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.title);
        ask(one.title, "Opens Notes");
        const QLabel& title = *card().titleLabel();
        card().layout()->activate();
        EXPECT_EQ(title.text().split('\n').size(), one.lines) << title.text().toStdString();
        EXPECT_EQ(title.text().split('\n').join(' '), QString::fromStdString(one.title)) << "nothing cut";
        // Whatever it takes, the title ends before the buttons, a gap apart.
        EXPECT_LE(title.geometry().right() + 1 + BannerCard::minimumGap, card().primaryButton()->geometry().left());
        for (const QString& line : title.text().split('\n')) {
            EXPECT_LE(title.fontMetrics().horizontalAdvance(line), card().textWidth()) << line.toStdString();
        }
    }
    // A result's one small button leaves the texts more room than a question's two.
    Banner::View result;
    result.title = "Set up for Study session";
    result.secondary = Banner::Button{"Undo", [] {}};
    // The same title that fit on one line beside two buttons must still fit whole on one line
    // beside the result's single Undo button.
    banner.show(std::move(result), 10);
    EXPECT_EQ(card().titleLabel()->text(), "Set up for Study session");
}

TEST_F(BannerPanelTest, TheSunIsASunColouredDiscLeftOfTheTexts) {
    ask("Set up Calculus?");
    const QImage image = panel.window().grab().toImage();
    // The sun's frame starts at the side padding, vertically centred: its disc's centre.
    const QPoint centre(BannerCard::sidePadding + 22, 75);
    EXPECT_EQ(image.pixelColor(centre).rgb(), Sky::sun().rgb());
}

} // namespace
} // namespace ostrel::ui
