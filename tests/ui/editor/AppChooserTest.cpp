// The editor's app chooser: the installed apps by name with their icons, a search that looks
// through case and accents, and the keys and clicks that choose; and the pickers opening it.

#include "platform/sim/SimulatedMachine.hpp"
#include "ui/editor/AppChooser.hpp"
#include "ui/editor/QtPickers.hpp"
#include "ui/theme/Sky.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace ostrel::ui {
namespace {

const std::vector<InstalledApps::App> installed = {
    {"Zoom", "us.zoom.Zoom"},
    {"LibreOffice Calc", "libreoffice-calc"},
    {"\u00C9diteur de texte", "org.gnome.TextEditor"},
    {"Calculator", "org.gnome.Calculator"},
    {"calendar", "org.gnome.Calendar"},
    {"XTerm", "debian-xterm"},
};

class AppChooserTest : public ::testing::Test {
protected:
    // The icon provider records how often each app id is drawn, and fills the image red for one id
    // and green for the rest. The image is scaled by the device pixel ratio so it stays sharp on
    // high-density screens.
    AppChooser::Icon icons() {
        return [this](const std::string& id, QSize size, qreal dpr) {
            ++drawn[id];
            QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(id == "org.gnome.Calculator" ? Qt::red : Qt::green);
            image.setDevicePixelRatio(dpr);
            return image;
        };
    }

    // This is shared across a test's icon calls and checked at the end of the row-click test to
    // show that icons are cached per id.
    std::map<std::string, int> drawn;
};

TEST_F(AppChooserTest, TypingNarrowsTheListAndReturnChoosesTheCurrentApp) {
    // Every test builds the chooser over the same six apps in a scrambled order. Some names start
    // in lower case or with an accent, and the list is expected sorted as Calculator, calendar,
    // Éditeur…, so case and accent are ignored when ordering.
    AppChooser chooser(installed, icons());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    EXPECT_EQ(chooser.windowTitle(), "Choose an app");
    EXPECT_EQ(chooser.chooseButton()->text(), "Choose");
    EXPECT_EQ(chooser.shownNames(), (QStringList{"Calculator", "calendar", "\u00C9diteur de texte", "LibreOffice Calc",
                                                 "XTerm", "Zoom"}));
    EXPECT_TRUE(chooser.searchField()->hasFocus()) << "typing searches at once";

    // The upper-case "CALC" matches both "Calculator" and "LibreOffice Calc", and the first match
    // becomes current. Arrow keys typed in the search field move the list's row while focus stays
    // in the field.
    QTest::keyClicks(chooser.searchField(), "CALC");
    EXPECT_EQ(chooser.shownNames(), (QStringList{"Calculator", "LibreOffice Calc"}));
    EXPECT_EQ(chooser.list()->currentRow(), 0);
    QTest::keyClick(chooser.searchField(), Qt::Key_Down);
    QTest::keyClick(chooser.searchField(), Qt::Key_Down); // stays on the last
    EXPECT_EQ(chooser.list()->currentRow(), 1);
    EXPECT_TRUE(chooser.searchField()->hasFocus());
    QTest::keyClick(chooser.searchField(), Qt::Key_Return);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosen(), "libreoffice-calc");
}

TEST_F(AppChooserTest, AccentsAreLookedThroughAndNothingFoundChoosesNothing) {
    AppChooser chooser(installed, icons());
    chooser.show();
    // The unaccented "editeur" finds "Éditeur de texte", so accents are folded away before
    // matching.
    QTest::keyClicks(chooser.searchField(), "editeur");
    EXPECT_EQ(chooser.shownNames(), QStringList{"\u00C9diteur de texte"});

    chooser.searchField()->clear();
    QTest::keyClicks(chooser.searchField(), "photoshop");
    EXPECT_TRUE(chooser.shownNames().isEmpty());
    EXPECT_FALSE(chooser.emptyLabel()->isHidden());
    EXPECT_EQ(chooser.emptyLabel()->text(), "No app called \u201Cphotoshop\u201D.");
    EXPECT_FALSE(chooser.chooseButton()->isEnabled());
    // With nothing listed, Return does not close the dialog and chosen stays empty, while Escape
    // rejects it.
    QTest::keyClick(chooser.searchField(), Qt::Key_Return);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_FALSE(chooser.chosen());

    QTest::keyClick(chooser.searchField(), Qt::Key_Escape);
    EXPECT_EQ(chooser.result(), QDialog::Rejected);
    EXPECT_FALSE(chooser.chosen());
}

// The window as a picture (what a screenshot or a screen reader's magnifier gets): Choose is drawn
// in full sun while an app is current, and faded, but there, while none is.
TEST_F(AppChooserTest, ChooseIsDrawnInFullWhileAnAppIsCurrentAndFadedWhileNone) {
    AppChooser chooser(installed, icons());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    // The dialog is rendered onto black, so any pixel the button does not paint shows through as
    // black. The sample point sits 6 pixels in from the button's left edge at its vertical centre.
    const auto sunAtChoose = [&] {
        QImage image(chooser.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        chooser.render(&image, {}, {}, QWidget::DrawChildren);
        const QRect button(chooser.chooseButton()->mapTo(&chooser, QPoint()), chooser.chooseButton()->size());
        // A point of the capsule left of the label.
        return image.pixelColor(button.left() + 6, button.center().y());
    };
    const QColor full = sunAtChoose();
    EXPECT_EQ(full.rgb(), Sky::sun().rgb()) << "Choose is drawn while an app is current";

    QTest::keyClicks(chooser.searchField(), "photoshop");
    const QColor faded = sunAtChoose();
    EXPECT_NE(faded.rgb(), Sky::sun().rgb());
    // Faded still leaves red plus green above 200, far from the black backdrop, so the button is
    // drawn rather than hidden.
    EXPECT_GT(faded.red() + faded.green(), 200) << "Choose is still drawn, faded, while no app is current";
}

TEST_F(AppChooserTest, AClickPicksARowAndChooseTakesIt) {
    AppChooser chooser(installed, icons());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    QListWidget& list = *chooser.list();
    // Row 4 is XTerm because the rows are sorted. Its height must equal rowHeight, since the icon
    // and fill positions below are computed from it.
    const QRect xterm = list.visualItemRect(list.item(4));
    ASSERT_EQ(list.item(4)->text(), "XTerm");
    EXPECT_EQ(xterm.height(), AppChooser::rowHeight);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, xterm.center());
    EXPECT_EQ(list.currentRow(), 4);
    // The current row lies on the horizon, its icon at the left.
    const QImage picture = chooser.grab().toImage();
    const QPoint rowAt = list.viewport()->mapTo(&chooser, xterm.topLeft());
    // The fill is sampled 30 pixels in from the row's right end, clear of the text, and the icon
    // at its middle, 12 + iconSide / 2 in from the left.
    EXPECT_EQ(picture.pixelColor(rowAt + QPoint(xterm.width() - 30, xterm.height() / 2)).rgb(), Sky::horizon().rgb());
    EXPECT_EQ(picture.pixelColor(rowAt + QPoint(12 + AppChooser::iconSide / 2, xterm.height() / 2 + 1)).rgb(),
              QColor(Qt::green).rgb());
    QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(chooser.chosen(), "debian-xterm");

    // Each icon was drawn once, however often its row was.
    for (const auto& [id, count] : drawn) {
        EXPECT_EQ(count, 1) << id;
    }
    // drawn having one key per installed app, each with a count of 1, shows that every app's icon
    // was made once and then reused across repaints.
    EXPECT_EQ(drawn.size(), installed.size());
}

TEST(QtPickersTest, TheAppPickerOpensTheChooserOverTheCatalogue) {
    SimulatedMachine machine;
    int scans = 0;
    // The scan callback is counted to prove that the catalogue is read anew each time a chooser
    // opens, and not once when QtPickers is built.
    QtPickers pickers(nullptr, [&] {
        ++scans;
        return installed;
    }, machine.workspace());

    // The chooser is modal: the student types and chooses from inside its loop.
    QTimer::singleShot(0, [] {
        auto* chooser = qobject_cast<AppChooser*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        QTest::keyClicks(chooser->searchField(), "xterm");
        QTest::keyClick(chooser->searchField(), Qt::Key_Return);
    });
    EXPECT_EQ(pickers.application(), "debian-xterm");

    QTimer::singleShot(0, [] {
        auto* chooser = qobject_cast<AppChooser*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        QTest::keyClick(chooser->searchField(), Qt::Key_Escape);
    });
    EXPECT_EQ(pickers.application(), std::nullopt);
    EXPECT_EQ(scans, 2) << "the catalogue is read as each chooser opens";
}

} // namespace
} // namespace ostrel::ui
