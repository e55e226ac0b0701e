// The Home window's routines page offscreen over a real store in virtual time: what it says while
// learning and when nothing is known, its rows and dividers, Change and Set up now, the New routine
// menu, reloading on "quevRoutinesChanged" (keeping unchanged rows, the scroll position and the
// keyboard; overlapping reloads), a long list, and going while a load or a smart name is under way.

#include "ui/home/RoutinesPage.hpp"

#include "app/autopilot/AutopilotController.hpp"
#include "app/editor/OpenNow.hpp"
#include "app/home/RoutineRowText.hpp"
#include "app/home/TabSelection.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/sim/SimulatedLanguageModel.hpp"
#include "support/ClassHistory.hpp"
#include "support/HeldMainRuntime.hpp"
#include "support/Items.hpp"
#include "support/AutopilotWorld.hpp"
#include "support/RawDatabase.hpp"
#include "ui/home/HomeView.hpp"
#include "ui/home/NewRoutineMenu.hpp"
#include "ui/home/RoutineRow.hpp"
#include "ui/home/TrustBadge.hpp"
#include "ui/theme/ButtonLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Pill.hpp"
#include "ui/theme/Sky.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using test::ClassHistory;

// An hour after the third weekly maths class.
constexpr std::int64_t now = ClassHistory::firstClass + 2 * ClassHistory::week + 3'600'000;

// A desktop with the browser open beside this program.
MachineState desktop() {
    return MachineState::fromJSON(json::parse(R"({
      "ownPid": 1000,
      "apps": [
        {"pid": 1000, "bundleID": "org.ostrel.Ostrel",
         "windows": [{"id": 1, "frame": {"x": 0, "y": 0, "width": 400, "height": 300}}]},
        {"pid": 2002, "bundleID": "org.mozilla.firefox",
         "windows": [{"id": 3, "frame": {"x": 100, "y": 20, "width": 1280, "height": 775}}]}
      ]})"));
}

// Colours as painted: within a step of 8-bit rounding.
bool paintedNear(const QColor& painted, const QColor& expected) {
    return std::abs(painted.red() - expected.red()) <= 2 &&
           std::abs(painted.green() - expected.green()) <= 2 &&
           std::abs(painted.blue() - expected.blue()) <= 2 &&
           std::abs(painted.alpha() - expected.alpha()) <= 2;
}

struct Opened {
    std::unique_ptr<RoutineDraft> draft;
    bool describing = false;
};

class RoutinesPageTest : public ::testing::Test, protected test::AutopilotWorld {
protected:
    RoutinesPageTest() : AutopilotWorld(desktop()) {
        world.time.setWall(static_cast<Date>(now) / 1000);
        startAutopilot();
        autopilot->setTrace([this](const json::Value& effect) {
            if (effect.at("effect").get<std::string>() == "run") {
                runs.push_back(effect.at("name").get<std::string>());
            }
        });
    }
    ~RoutinesPageTest() override { settle(); }

    // Three maths classes with the editor and the course page, and a physics class the week before
    // them, at which nothing was opened.
    void history() {
        ClassHistory classes(world.store);
        for (int n = 0; n < 3; ++n) {
            classes.classHeld(n);
            classes.broughtUp(n,
                              {test::app("org.gnome.gedit"), test::page("https://learn.example.edu/maths")});
        }
        classes.classHeld(-1, "physics", "Physics");
    }

    const HomeContext& context(bool withAutopilot = false, bool withStore = true,
                               LanguageModel* model = nullptr, Runtime* runtime = nullptr) {
        return contexts.emplace_back(
            HomeContext{withStore ? &world.store : nullptr,
                        withAutopilot ? autopilot.get() : nullptr,
                        model,
                        nullptr,
                        world.settings,
                        runtime != nullptr ? *runtime : world.runtime,
                        world.platform,
                        calendar,
                        [this](std::unique_ptr<RoutineDraft> draft, bool describing) {
                            opened.push_back({std::move(draft), describing});
                        },
                        [this](std::function<void()> changed) {
                            routinesChanged = std::move(changed);
                            ++listening;
                            return Subscription([this] {
                                routinesChanged = nullptr;
                                --listening;
                            });
                        },
                        {}});
    }

    // A context over the given runtime, for pages whose main executor the test runs itself.
    using ContextMaker = std::function<const HomeContext&(Runtime&)>;
    ContextMaker contextMaker() {
        return [this](Runtime& runtime) -> const HomeContext& { return context(false, true, nullptr, &runtime); };
    }

    // A live page as the Home window shows it, loaded.
    std::unique_ptr<RoutinesPage> shownPage(const HomeContext& with) {
        auto page = std::make_unique<RoutinesPage>(with, true);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        settle();
        return page;
    }

    // Made routines under the given ids, each opening `items`.
    void madeRoutines(const std::vector<std::string>& ids, const std::vector<Item>& items) {
        RoutineEdits made;
        made.added = items;
        for (const std::string& id : ids) {
            world.store.save(made, id, static_cast<Date>(now) / 1000);
        }
    }

    // The page where the student sees it, in the Home window's scrolling page area, loaded.
    struct Home {
        TabSelection selection;
        std::unique_ptr<HomeView> view;
        RoutinesPage* page() const { return qobject_cast<RoutinesPage*>(view->page()); }
        QScrollBar* bar() const { return view->pageArea()->verticalScrollBar(); }
    };
    std::unique_ptr<Home> shownHome(const HomeContext& with) {
        auto home = std::make_unique<Home>();
        home->view = std::make_unique<HomeView>(with, home->selection, true);
        home->view->setAttribute(Qt::WA_DontShowOnScreen);
        home->view->show();
        settle();
        return home;
    }

    void settle() {
        world.time.settle();
        // Rows shown after their making may settle their height: the new height goes up one parent
        // per pass, from the list to the page to the scroll area.
        for (int pass = 0; pass < 4; ++pass) {
            QApplication::processEvents();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QImage picture(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    static QRect placeIn(QWidget* widget, QWidget* page) {
        return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
    }

    std::vector<std::string> runs;
    std::deque<HomeContext> contexts;
    std::vector<Opened> opened;
    std::function<void()> routinesChanged;
    int listening = 0;
};

TEST_F(RoutinesPageTest, ItSaysLearningUntilALoadEnds) {
    history();
    // Live: the load starts when the page is first shown.
    RoutinesPage page(context(), true);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    settle();
    EXPECT_EQ(world.time.pending(), 0U) << "nothing loads before the page is shown";
    page.show();
    ASSERT_NE(page.learningLabel(), nullptr);
    EXPECT_EQ(page.learningLabel()->text(), "Learning…");
    EXPECT_EQ(page.learningLabel()->font(), Fonts::font(14, Fonts::Weight::regular));
    EXPECT_EQ(page.learningLabel()->palette().color(QPalette::WindowText), Sky::inkSoft());
    EXPECT_EQ(page.width(), 688);
    EXPECT_EQ(placeIn(page.learningLabel(), &page).topLeft(), QPoint(4, 26));
    settle();
    EXPECT_EQ(page.learningLabel(), nullptr);
    EXPECT_EQ(page.rows().size(), 2U);

    // Not live: it waits for a change of the routines.
    RoutinesPage quiet(context(), false);
    quiet.setAttribute(Qt::WA_DontShowOnScreen);
    quiet.show();
    settle();
    ASSERT_NE(quiet.learningLabel(), nullptr);
    ASSERT_TRUE(routinesChanged);
    routinesChanged();
    settle();
    EXPECT_EQ(quiet.learningLabel(), nullptr);
    EXPECT_EQ(quiet.rows().size(), 2U);

    // Without a store nothing loads, ever.
    const auto storeless = shownPage(context(false, false));
    ASSERT_NE(storeless->learningLabel(), nullptr);
}

TEST_F(RoutinesPageTest, NothingKnownOrNothingReadableExplainsHowRoutinesCome) {
    const auto empty = shownPage(context());
    test::RawDatabase(world.dir / "quev.sqlite").exec("DROP TABLE routine_edits");
    const auto broken = shownPage(context());
    for (RoutinesPage* page : {empty.get(), broken.get()}) {
        EXPECT_EQ(page->learningLabel(), nullptr);
        EXPECT_TRUE(page->rows().empty());
        ASSERT_NE(page->emptyTitle(), nullptr);
        ASSERT_NE(page->emptyText(), nullptr);
        EXPECT_EQ(page->emptyTitle()->text(), "Nothing learned yet");
        EXPECT_EQ(page->emptyTitle()->font(), Fonts::font(17, Fonts::Weight::semibold));
        EXPECT_EQ(page->emptyTitle()->palette().color(QPalette::WindowText), Sky::ink());
        EXPECT_EQ(
            page->emptyText()->text(),
            "Ostrel makes a routine once you open the same things for the same class or time twice, usually "
            "within a week. Or make one yourself with New routine.");
        EXPECT_EQ(page->emptyText()->palette().color(QPalette::WindowText), Sky::inkSoft());
        EXPECT_TRUE(page->emptyText()->wordWrap());
        const QRect title = placeIn(page->emptyTitle(), page);
        const QRect text = placeIn(page->emptyText(), page);
        EXPECT_EQ(title.topLeft(), QPoint(4, 26));
        EXPECT_EQ(text.top(), title.bottom() + 1 + 6) << "6 apart";
        EXPECT_GT(text.height(), page->emptyText()->fontMetrics().height()) << "the explanation wraps";
        EXPECT_EQ(text.right(), 688 - 4 - 1) << "wrapped at the column's width";
    }
}

TEST_F(RoutinesPageTest, RowsShowTheirRoutinesWithADividerBetweenEachTwo) {
    history();
    RoutineEdits made;
    made.added = {test::app("org.gnome.Calculator")};
    made.mode = RoutineEdits::Mode::ask;
    world.store.save(made, "made:C3", static_cast<Date>(now) / 1000);
    const auto page = shownPage(context());
    const auto& rows = page->rows();
    ASSERT_EQ(rows.size(), 3U);
    ASSERT_EQ(page->dividers().size(), 2U);

    const struct {
        std::string id;
        std::string name;
        std::string badge;
        std::string seen;
        std::size_t pills;
    } cases[] = {
        {"event:maths", "Maths", "Sets up by itself", "Seen 3 times, confidence 80%", 2},
        {"event:physics", "Physics", "Still learning", "Seen once, confidence 67%", 0},
        {"made:C3", "A routine you made", "Asks first", "You made this", 1},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& one = cases[i];
        RoutineRow* row = rows[i];
        EXPECT_EQ(row->id(), one.id);
        EXPECT_EQ(row->nameLabel()->text().toStdString(), one.name) << one.id;
        EXPECT_EQ(row->badge()->text().toStdString(), one.badge) << one.id;
        EXPECT_EQ(row->seenLabel()->text().toStdString(), one.seen) << one.id;
        EXPECT_EQ(row->pills().size(), one.pills) << one.id;
        EXPECT_EQ(row->noItemsLabel() != nullptr, one.pills == 0) << one.id;
        EXPECT_EQ(row->momentChips().size(), row->moments().size()) << one.id;
        EXPECT_EQ(row->changeButton()->text(), "Change");
        EXPECT_EQ(row->setUpButton()->text(), "Set up now");
    }
    const auto& loaded = *page->loader().routines();
    EXPECT_EQ(rows[0]->moments(),
              RoutineRowText::moments(loaded[0].routine, page->loader().series(), page->loader().schedules(),
                                      calendar, world.machine.workspace(), {}));
    EXPECT_EQ(rows[0]->moments().front().sentence, "Mon at 9:30\u202FAM")
        << "the schedule came with the rows";
    EXPECT_EQ(rows[0]->pills()[1]->text(), "learn.example.edu/maths");
    ASSERT_NE(rows[1]->noItemsLabel(), nullptr);
    EXPECT_EQ(rows[1]->noItemsLabel()->text(), "No apps or files agree often enough yet");

    // Top to bottom: the first row under the top padding, then divider, row, divider, row, 26 apart.
    EXPECT_EQ(placeIn(rows[0], page.get()).topLeft(), QPoint(4, 26));
    EXPECT_EQ(rows[0]->width(), 680);
    std::vector<QRect> column;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            column.push_back(placeIn(page->dividers()[i - 1], page.get()));
        }
        column.push_back(placeIn(rows[i], page.get()));
    }
    for (std::size_t i = 1; i < column.size(); ++i) {
        EXPECT_EQ(column[i].top(), column[i - 1].bottom() + 1 + 26) << "child " << i;
    }
    const QRect divider = column[1];
    EXPECT_EQ(divider.height(), 1);
    EXPECT_EQ(divider.width(), 680);
    EXPECT_EQ(page->height(), column.back().bottom() + 1 + 48) << "48 below the last row";
    const QImage image = picture(*page);
    EXPECT_TRUE(paintedNear(image.pixelColor(divider.center().x(), divider.top()), Sky::horizon()));
    EXPECT_EQ(image.pixelColor(divider.center().x(), column[0].top() - 13), QColor(Qt::white))
        << "nothing above the first row";
}

TEST_F(RoutinesPageTest, ChangeOpensTheEditorAndSetUpNowAsksTheAutopilot) {
    history();
    RoutineEdits named;
    named.name = "Linear algebra";
    world.store.save(named, "event:maths", static_cast<Date>(now) / 1000);
    const auto page = shownPage(context(true));
    ASSERT_EQ(page->rows().size(), 2U);
    RoutineRow* maths = page->rows()[0];

    maths->changeButton()->click();
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_FALSE(opened[0].describing);
    EXPECT_EQ(opened[0].draft->id(), "event:maths");
    EXPECT_FALSE(opened[0].draft->isNew());
    EXPECT_EQ(opened[0].draft->edits().name, "Linear algebra");
    EXPECT_EQ(opened[0].draft->series(), page->loader().series());

    maths->setUpButton()->click();
    settle();
    EXPECT_EQ(runs, std::vector<std::string>{"Linear algebra"});

    // Without an autopilot "Set up now" does nothing.
    const auto alone = shownPage(context(false));
    alone->rows()[0]->setUpButton()->click();
    settle();
    EXPECT_EQ(runs.size(), 1U);
}

TEST_F(RoutinesPageTest, TheNewRoutineMenuOpensTheEditorOnANewUnsavedRoutine) {
    history();
    NewRoutineMenu menu(context());
    const QSizeF label = ButtonLabel{"New routine", "plus", Fonts::font(13, Fonts::Weight::bold)}.size();
    EXPECT_EQ(menu.sizeHint(),
              QSize(int(std::ceil(label.width())) + 28, int(std::ceil(label.height())) + 14));
    EXPECT_TRUE(paintedNear(picture(menu).pixelColor(menu.height() / 2 + 2, 2), Sky::sun()))
        << "a sun capsule";

    QStringList texts;
    for (const QAction* action : menu.menu()->actions()) {
        texts << (action->isSeparator() ? "---" : action->text());
    }
    ASSERT_EQ(texts, (QStringList{"From what's open now", "Start from scratch", "Describe it"}));
    for (QAction* action : menu.menu()->actions()) {
        action->trigger();
    }
    ASSERT_EQ(opened.size(), 3U);
    const std::vector<CalendarSeries> series = world.store.calendarSeries();
    ASSERT_EQ(series.size(), 2U);
    const RoutineEdits openNow = OpenNow::edits(world.machine.workspace(), world.machine.accessibility());
    EXPECT_EQ(test::ids(openNow.added), std::vector<std::string>{"app:org.mozilla.firefox"});
    const struct {
        bool describing;
        std::vector<Item> added;
    } cases[] = {{false, openNow.added}, {false, {}}, {true, {}}};
    for (std::size_t i = 0; i < 3; ++i) {
        const RoutineDraft& draft = *opened[i].draft;
        EXPECT_EQ(opened[i].describing, cases[i].describing) << texts[int(i)].toStdString();
        EXPECT_TRUE(draft.isNew());
        EXPECT_TRUE(draft.id().starts_with("made:")) << draft.id();
        EXPECT_EQ(draft.series(), series);
        EXPECT_EQ(draft.edits().added, cases[i].added) << texts[int(i)].toStdString();
        EXPECT_EQ(draft.edits().created, now) << "made now";
    }
    EXPECT_NE(opened[1].draft->id(), opened[2].draft->id()) << "each a routine of its own";
    EXPECT_TRUE(world.store.routineEdits().empty()) << "nothing is stored until the editor saves";

    // Without a store, and with one that cannot be read, the editor still opens, with no series.
    NewRoutineMenu storeless(context(false, false));
    storeless.choose(NewRoutineMenu::Entry::scratch);
    test::RawDatabase(world.dir / "quev.sqlite").exec("DROP TABLE calendar_events");
    NewRoutineMenu broken(context());
    broken.choose(NewRoutineMenu::Entry::describe);
    ASSERT_EQ(opened.size(), 5U);
    EXPECT_TRUE(opened[3].draft->series().empty());
    EXPECT_TRUE(opened[4].draft->series().empty());
    EXPECT_TRUE(opened[4].describing);
}

TEST_F(RoutinesPageTest, ItReloadsWhenTheRoutinesChangeAndStopsListeningWhenItGoes) {
    history();
    auto page = shownPage(context());
    EXPECT_EQ(listening, 1);
    ASSERT_EQ(page->rows()[0]->name(), "Maths");

    RoutineEdits named;
    named.name = "Linear algebra";
    world.store.save(named, "event:maths", static_cast<Date>(now) / 1000);
    RoutineEdits deleted;
    deleted.deleted = true;
    world.store.save(deleted, "event:physics", static_cast<Date>(now) / 1000);
    ASSERT_TRUE(routinesChanged);
    routinesChanged();
    settle();
    ASSERT_EQ(page->rows().size(), 1U);
    EXPECT_EQ(page->rows()[0]->nameLabel()->text(), "Linear algebra");
    EXPECT_TRUE(page->dividers().empty());

    page.reset();
    EXPECT_EQ(listening, 0);
}

TEST_F(RoutinesPageTest, ALongNameTakesTwoLinesAtMostBesideItsBadge) {
    history();
    RoutineEdits named;
    named.name =
        "A very long routine name that goes on and on about the lectures and the tutorials that come "
        "with them every single week of the term";
    world.store.save(named, "event:maths", static_cast<Date>(now) / 1000);
    const auto page = shownPage(context());
    RoutineRow* row = page->rows()[0];
    const QString shown = row->nameLabel()->text();
    EXPECT_EQ(shown.count('\n'), 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(row->nameLabel()->toolTip(), QString::fromStdString(*named.name));
    const QRect badge = placeIn(row->badge(), row);
    for (const QString& line : shown.split('\n')) {
        EXPECT_LE(row->nameLabel()->fontMetrics().horizontalAdvance(line), badge.left() - 12)
            << line.toStdString();
    }
    EXPECT_EQ(badge.right(), 680 - 1) << "the badge at the right edge";
}

// Counts the events of one kind a widget gets while it lives.
class EventCount : public QObject {
public:
    EventCount(QWidget* widget, QEvent::Type type) : type_(type) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == type_ ? 1 : 0;
        return false;
    }

private:
    QEvent::Type type_;
};

// A row resized to the width it has (as it first shows, as the column restacks) keeps its worded
// name as it is; a new width or a new name words it again.
TEST_F(RoutinesPageTest, ARowWordsItsNameAgainOnlyForANewWidthOrName) {
    history();
    const auto page = shownPage(context());
    ASSERT_FALSE(page->rows().empty());
    RoutineRow* row = page->rows()[0];
    const QString before = row->nameLabel()->text();
    const QString longName = QString("a name long enough to need two lines beside its badge ").repeated(3);
    const struct {
        const char* change;
        std::function<void()> make;
        bool wordsAgain;
    } cases[] = {
        {"the same width, taller", [row] { row->resize(row->width(), row->height() + 5); }, false},
        {"shown again", [row] { row->hide(); row->show(); }, false},
        {"a new name", [row, &longName] { row->setName(longName); }, true},
        {"a narrower width", [row] { row->setFixedWidth(row->width() - 200); }, true},
    };
    for (const auto& one : cases) {
        EventCount told(row->nameLabel(), QEvent::ToolTipChange);
        one.make();
        QApplication::processEvents();
        EXPECT_EQ(told.count > 0, one.wordsAgain) << one.change;
    }
    EXPECT_NE(row->nameLabel()->text(), before);
    EXPECT_EQ(row->nameLabel()->toolTip(), longName) << "cut to fit, with the whole name in its tooltip";
}

TEST_F(RoutinesPageTest, TheLoadedListScrollsInTheHomeWindow) {
    history();
    madeRoutines({"made:A", "made:B", "made:C"}, {test::app("org.gnome.Calculator")});
    const auto home = shownHome(context());
    RoutinesPage* page = home->page();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 5U);
    QScrollBar* bar = home->bar();
    EXPECT_EQ(bar->maximum(), page->height() - home->view->pageArea()->viewport()->height());
    EXPECT_GT(bar->maximum(), 0) << "five rows are taller than the page area";
}

// The rows of the page in the Home window, found by key id.
RoutineRow* rowOf(const RoutinesPage& page, const std::string& id) {
    const auto found = std::find_if(page.rows().begin(), page.rows().end(),
                                    [&id](const RoutineRow* row) { return row->id() == id; });
    return found == page.rows().end() ? nullptr : *found;
}

// A reload after a save elsewhere keeps every row whose look is the same (renamed in place when only
// its name changed) and makes rows only for what changed, so the list does not move under the
// student: the scroll position and the keyboard stay; the keyboard on a row that a changed one
// replaces goes to the same button of the new row.
TEST_F(RoutinesPageTest, AReloadKeepsUnchangedRowsTheScrollPositionAndTheKeyboard) {
    history();
    RoutineEdits made;
    made.added = {test::app("org.gnome.Calculator")};
    madeRoutines({"made:A", "made:B", "made:C", "made:D", "made:E", "made:F"}, made.added);
    const auto home = shownHome(context());
    HomeView& view = *home->view;
    QApplication::setActiveWindow(&view);
    settle();
    RoutinesPage* page = home->page();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 8U);
    std::vector<std::string> ids;
    std::vector<QPointer<RoutineRow>> before;
    for (RoutineRow* row : page->rows()) {
        ids.push_back(row->id());
        before.emplace_back(row);
    }
    // The keyboard on the fourth row's "Set up now"; the list scrolled to show it halfway down.
    QAbstractButton* focused = page->rows()[3]->setUpButton();
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), focused);
    QScrollBar* bar = view.pageArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const int fourthAt = page->rows()[3]->mapTo(view.pageArea()->viewport(), QPoint()).y();

    // Below the fourth row: one renamed, one opening more, the last deleted.
    RoutineEdits renamed = made;
    renamed.name = "Lab reports";
    world.store.save(renamed, ids[4], static_cast<Date>(now) / 1000);
    RoutineEdits more = made;
    more.added.push_back(test::page("https://learn.example.edu/lab"));
    world.store.save(more, ids[5], static_cast<Date>(now) / 1000);
    RoutineEdits deleted;
    deleted.deleted = true;
    world.store.save(deleted, ids[7], static_cast<Date>(now) / 1000);
    routinesChanged();
    settle();

    ASSERT_EQ(page->rows().size(), 7U);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(page->rows()[i], before[i].data()) << ids[i] << " is the same row";
    }
    EXPECT_EQ(page->rows()[4]->nameLabel()->text(), "Lab reports") << "renamed in place";
    EXPECT_NE(page->rows()[5], before[5].data()) << "a new row for a changed routine";
    EXPECT_EQ(page->rows()[5]->pills().size(), 2U);
    EXPECT_TRUE(before[5].isNull()) << "the changed routine's old row is gone";
    EXPECT_TRUE(before[7].isNull()) << "the deleted routine's row is gone";
    EXPECT_EQ(page->dividers().size(), 6U);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(page->rows()[3]->mapTo(view.pageArea()->viewport(), QPoint()).y(), fourthAt);
    EXPECT_EQ(QApplication::focusWidget(), focused);

    // The focused row's own routine changes: its new row takes the keyboard on the same button.
    world.store.save(more, ids[3], static_cast<Date>(now) / 1000);
    routinesChanged();
    settle();
    RoutineRow* replaced = rowOf(*page, ids[3]);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, before[3].data());
    EXPECT_EQ(QApplication::focusWidget(), replaced->setUpButton());
    EXPECT_EQ(bar->value(), scrolled);
}

// Reloads overlap when routines are saved quickly one after another: only the newest load's list
// is shown, once, and none that an older load read before the last save.
TEST_F(RoutinesPageTest, AReloadStartedWhileOneIsPendingEndsInTheNewestList) {
    history();
    const auto page = shownPage(context());
    ASSERT_EQ(page->rows().size(), 2U);
    int lists = 0;
    const Subscription counting = page->loader().observe([&lists](RoutinesLoader::Property property) {
        lists += property == RoutinesLoader::Property::rows ? 1 : 0;
    });

    RoutineEdits first;
    first.name = "First save";
    world.store.save(first, "event:maths", static_cast<Date>(now) / 1000);
    routinesChanged();
    EXPECT_GT(world.time.pending(), 0U) << "the first reload is under way";
    RoutineEdits second;
    second.name = "Second save";
    world.store.save(second, "event:maths", static_cast<Date>(now) / 1000);
    RoutineEdits made;
    made.added = {test::app("org.gnome.Calculator")};
    world.store.save(made, "made:late", static_cast<Date>(now) / 1000);
    routinesChanged();
    settle();

    EXPECT_EQ(lists, 1) << "the older load's list was never shown";
    ASSERT_EQ(page->rows().size(), 3U);
    EXPECT_EQ(page->rows()[0]->nameLabel()->text(), "Second save");
    EXPECT_EQ(page->rows()[2]->id(), "made:late");
}

// A term's worth of routines: every row gets the height it needs, none is squeezed, and the list
// scrolls to its last row; a reload that changes nothing keeps every row.
TEST_F(RoutinesPageTest, ALongListGivesEveryRowItsHeightAndReloadsWithoutMakingRows) {
    std::vector<std::string> ids;
    for (int n = 0; n < 140; ++n) {
        ids.push_back("made:" + std::to_string(1000 + n));
    }
    madeRoutines(ids, {test::app("org.gnome.Calculator"), test::page("https://learn.example.edu/maths")});
    const auto home = shownHome(context());
    HomeView& view = *home->view;
    RoutinesPage* page = home->page();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 140U);
    int bottom = 0;
    for (RoutineRow* row : page->rows()) {
        ASSERT_EQ(row->height(), row->heightForWidth(RoutineRow::rowWidth)) << row->id();
        const QRect place = placeIn(row, page);
        if (bottom > 0) {
            ASSERT_EQ(place.top(), bottom + 26 + 1 + 26) << row->id() << ": a divider between, 26 apart";
        }
        bottom = place.bottom() + 1;
    }
    EXPECT_EQ(page->height(), bottom + 48);
    QScrollBar* bar = view.pageArea()->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), page->height() - view.pageArea()->viewport()->height());

    const std::vector<RoutineRow*> shown = page->rows();
    bar->setValue(bar->maximum());
    routinesChanged();
    settle();
    EXPECT_EQ(page->rows(), shown);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(RoutinesPageTest, GoingDuringALoadOrASmartNameIsSafe) {
    history();
    {
        RoutinesPage page(context(), true);
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.show(); // the load starts and the page goes before it ends
        EXPECT_GT(world.time.pending(), 0U);
    }
    settle();
    EXPECT_EQ(world.time.pending(), 0U);

    // A smart name asked for a slot routine outlives the page that asked.
    const std::int64_t monday = ClassHistory::firstClass - ClassHistory::week;
    std::vector<Trigger> triggers;
    std::vector<SignalObservation> seen;
    for (int week = 0; week < 2; ++week) {
        const std::int64_t at = monday + week * 86'400'000 * 7 + 3 * 3'600'000;
        triggers.push_back({at, Trigger::Kind::unlock});
        seen.push_back({at, Signal::unlock, "{}"});
        seen.push_back({at + 60'000, Signal::appActivate, R"({"bundleID":"org.gnome.Calculator"})"});
    }
    world.store.append(seen);
    world.store.insert(triggers);
    SimulatedLanguageModel model(world.runtime.main());
    model.hold();
    {
        const auto page = shownPage(context(false, true, &model));
        ASSERT_EQ(model.requests().size(), 1U) << "a slot routine is being named";
    }
    model.answer(R"({"name":"Sums"})");
    ASSERT_TRUE(model.release());
    settle();
    EXPECT_EQ(world.settings.get(settingsKeys::smartNames), std::nullopt);
}

// Every row's two buttons, top to bottom: where Tab goes through the list.
std::vector<QWidget*> buttonsOf(const RoutinesPage& page) {
    std::vector<QWidget*> buttons;
    for (RoutineRow* row : page.rows()) {
        buttons.push_back(row->changeButton());
        buttons.push_back(row->setUpButton());
    }
    return buttons;
}

// Controls named by their row and text ("made:1003 Change"), so a wrong order reads as one.
std::vector<std::string> named(const std::vector<QWidget*>& controls) {
    std::vector<std::string> names;
    for (const QWidget* control : controls) {
        const auto* row = qobject_cast<const RoutineRow*>(control->parentWidget());
        const auto* button = qobject_cast<const QAbstractButton*>(control);
        names.push_back((row != nullptr ? row->id() : std::string(control->metaObject()->className())) + " " +
                        (button != nullptr ? button->text().toStdString() : std::string()));
    }
    return names;
}

std::vector<std::string> idsOf(const std::vector<RoutineRow*>& rows) {
    std::vector<std::string> ids;
    for (const RoutineRow* row : rows) {
        ids.push_back(row->id());
    }
    return ids;
}

std::vector<std::string> idsOf(const std::vector<LearnedRoutine>& routines) {
    std::vector<std::string> ids;
    for (const LearnedRoutine& routine : routines) {
        ids.push_back(routine.id());
    }
    return ids;
}

// Where the keyboard goes from `first`, pressing Tab until it has been on `count` controls; `inView`
// turns false when one of them is not wholly in the viewport once the keyboard is on it.
std::vector<QWidget*> tabbedThrough(QWidget* first, std::size_t count, QWidget* viewport, bool& inView) {
    std::vector<QWidget*> reached;
    first->setFocus(Qt::TabFocusReason);
    inView = true;
    while (reached.size() < count && QApplication::focusWidget() != nullptr) {
        QWidget* at = QApplication::focusWidget();
        reached.push_back(at);
        if (!viewport->isAncestorOf(at)) {
            inView = false;
            break;
        }
        const QRect place(at->mapTo(viewport, QPoint()), at->size());
        inView = inView && viewport->rect().contains(place);
        QTest::keyClick(at, Qt::Key_Tab);
    }
    return reached;
}

// A Home window over made routines whose main executor runs one task, one turn of the loop, when
// the test says: the window shown, its page's list read on the worker but not yet taken by main.
class SteppedHome {
public:
    // Whether the view is painted as a window is (on the tests' offscreen screen) or only laid out.
    enum class Shown { laidOut, painted };

    SteppedHome(const std::function<const HomeContext&(Runtime&)>& make, VirtualTime& time,
                Shown shown = Shown::laidOut)
        : time_(time), held_(time) {
        view_ = std::make_unique<HomeView>(make(held_), selection_, true);
        if (shown == Shown::laidOut) view_->setAttribute(Qt::WA_DontShowOnScreen);
        view_->show();
        if (shown == Shown::painted) (void)QTest::qWaitForWindowExposed(view_.get());
        QApplication::setActiveWindow(view_.get());
        time_.settle();
        events();
    }

    HomeView& view() const { return *view_; }
    RoutinesPage& page() const { return *qobject_cast<RoutinesPage*>(view_->page()); }
    QWidget* viewport() const { return view_->pageArea()->viewport(); }
    QScrollBar* bar() const { return view_->pageArea()->verticalScrollBar(); }
    int topInView(const QWidget* widget) const { return widget->mapTo(viewport(), QPoint()).y(); }

    // One turn: a task of main, then the loop's own events and whatever the worker has to do.
    bool turn() {
        const bool ran = held_.runMain();
        events();
        time_.settle();
        return ran;
    }
    // A new height goes up one parent per pass over the posted events, from the list to the page
    // to the scroll area.
    static void events() {
        for (int pass = 0; pass < 4; ++pass) {
            QApplication::processEvents();
        }
    }
    void finish() {
        while (turn()) {
        }
        events();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    VirtualTime& time_;
    test::HeldMainRuntime held_;
    TabSelection selection_;
    std::unique_ptr<HomeView> view_;
};

// Opening the page on a long list does not make every row in one turn of the loop: the turn that
// takes the list makes the rows in sight, each later one a few more below them, in order, the
// scroll range growing, until every routine has its row. Then the list scrolls to its last routine,
// and Tab goes through every row in order, each scrolled into view.
TEST_F(RoutinesPageTest, ALongListIsMadeInSightFirstThenAFewRowsATurn) {
    std::vector<std::string> ids;
    for (int n = 0; n < 30; ++n) {
        ids.push_back("made:" + std::to_string(1000 + n));
    }
    madeRoutines(ids, {test::app("org.gnome.Calculator"), test::page("https://learn.example.edu/maths")});
    SteppedHome home(contextMaker(), world.time);
    RoutinesPage& page = home.page();
    ASSERT_NE(page.learningLabel(), nullptr);

    ASSERT_TRUE(home.turn()); // main takes the list
    ASSERT_TRUE(page.loader().routines());
    const std::vector<std::string> order = idsOf(*page.loader().routines());
    ASSERT_EQ(order.size(), ids.size());
    const std::size_t first = page.rows().size();
    ASSERT_GT(first, 0U);
    ASSERT_LT(first, order.size()) << "every row made in the first turn";
    EXPECT_EQ(idsOf(page.rows()), std::vector<std::string>(order.begin(), order.begin() + first));
    EXPECT_EQ(page.rowsToMake(), order.size() - first);
    const RoutineRow* lowest = page.rows().back();
    EXPECT_GE(home.topInView(lowest) + lowest->height(), home.viewport()->height()) << "the area is filled";
    EXPECT_LT(home.topInView(lowest), home.viewport()->height()) << "no row made out of sight";

    // A turn makes a slice of rows, or shows rows made out of sight in an earlier one.
    int range = home.bar()->maximum();
    std::size_t made = first;
    std::size_t resting = page.rowsResting();
    int showingTurns = 0;
    while (home.turn()) {
        const std::size_t count = page.rows().size();
        if (count == made) {
            EXPECT_LT(page.rowsResting(), resting) << "a turn neither made a row nor showed one, at " << count;
            ++showingTurns;
        } else {
            ASSERT_EQ(count, std::min(made + RoutinesPage::rowsPerSlice, order.size()));
            ASSERT_EQ(idsOf(page.rows()), std::vector<std::string>(order.begin(), order.begin() + count));
            EXPECT_GT(home.bar()->maximum(), range) << "the scroll range grows with the rows, at " << count;
            EXPECT_TRUE(page.rows().back()->isHidden()) << "a row made out of sight shown in its making's turn";
        }
        range = home.bar()->maximum();
        resting = page.rowsResting();
        made = count;
    }
    home.finish();
    EXPECT_GT(showingTurns, 0);
    EXPECT_EQ(page.rowsToMake(), 0U);
    EXPECT_EQ(page.rowsResting(), 0U);
    ASSERT_EQ(idsOf(page.rows()), order);
    EXPECT_EQ(page.dividers().size(), order.size() - 1);
    EXPECT_EQ(home.bar()->maximum(), page.height() - home.viewport()->height());

    home.bar()->setValue(home.bar()->maximum());
    const RoutineRow* last = page.rows().back();
    EXPECT_GE(home.topInView(last), 0);
    EXPECT_LE(home.topInView(last) + last->height(), home.viewport()->height()) << "the last routine in view";

    home.bar()->setValue(0);
    const std::vector<QWidget*> buttons = buttonsOf(page);
    bool inView = false;
    EXPECT_EQ(named(tabbedThrough(buttons.front(), buttons.size(), home.viewport(), inView)), named(buttons));
    EXPECT_TRUE(inView);
}

// Counts the paints of a widget and everything inside it while it lives.
class PaintCount : public QObject {
public:
    explicit PaintCount(const QWidget& inside) : inside_(inside) { QApplication::instance()->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(object);
            if (widget == &inside_ || inside_.isAncestorOf(widget)) ++paints;
        }
        return false;
    }

private:
    const QWidget& inside_;
};

// The rows made below, out of sight, a few a turn, leave the rows in sight as they were painted:
// each slice drawing the whole page again held every turn of the filling near a frame.
TEST_F(RoutinesPageTest, RowsMadeOutOfSightDoNotRepaintThoseInSight) {
    std::vector<std::string> ids;
    for (int n = 0; n < 16; ++n) {
        ids.push_back("made:" + std::to_string(1000 + n));
    }
    madeRoutines(ids, {test::app("org.gnome.Calculator"), test::page("https://learn.example.edu/maths")});
    SteppedHome home(contextMaker(), world.time, SteppedHome::Shown::painted);
    RoutinesPage& page = home.page();
    ASSERT_TRUE(home.turn()); // main takes the list and makes the rows in sight
    ASSERT_GT(page.rowsToMake(), 0U);
    QTest::qWait(50); // whatever the window still had to paint
    const RoutineRow* first = page.rows().front();
    PaintCount count(*first);
    while (home.turn()) {
        QTest::qWait(20);
    }
    home.finish();
    ASSERT_EQ(page.rowsToMake(), 0U);
    EXPECT_EQ(count.paints, 0) << "the row in sight was painted again while rows were made below";
}

// Counts the show events of every widget while it lives.
class ShowCount : public QObject {
public:
    ShowCount() { QApplication::instance()->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            ++shows;
        }
        return false;
    }
};

// Runs main's turns until none is left, each showing at least one resting row; then every row
// shows again, none made again or reordered.
void expectRestingRowsComeBack(SteppedHome& home, const RoutinesPage& page, const std::vector<RoutineRow*>& rows) {
    std::size_t resting = page.rowsResting();
    while (home.turn()) {
        EXPECT_LT(page.rowsResting(), resting) << "a turn showed no resting row";
        resting = page.rowsResting();
    }
    home.finish();
    EXPECT_EQ(page.rowsResting(), 0U);
    EXPECT_EQ(page.rows(), rows) << "rows made again or reordered";
}

// The window put away and shown again keeps its rows: none made again, none moved, the scroll
// position kept. Showing it shows the part in sight at once and only a few widgets besides; the
// rows out of sight come back over the next turns, in order, until every row shows.
TEST_F(RoutinesPageTest, AWindowShownAgainKeepsItsRowsAndShowsThoseOutOfSightOverAFewTurns) {
    std::vector<std::string> ids;
    for (int n = 0; n < 40; ++n) {
        ids.push_back("made:" + std::to_string(1000 + n));
    }
    madeRoutines(ids, {test::app("org.gnome.Calculator"), test::page("https://learn.example.edu/maths")});
    SteppedHome home(contextMaker(), world.time);
    RoutinesPage& page = home.page();
    home.finish();
    ASSERT_EQ(page.rows().size(), ids.size());
    home.bar()->setValue(home.bar()->maximum() / 2);
    const int scrolled = home.bar()->value();
    const std::vector<RoutineRow*> rows = page.rows();
    std::vector<QRect> places;
    for (const RoutineRow* row : rows) {
        places.push_back(row->geometry());
    }
    const int widgets = static_cast<int>(page.findChildren<QWidget*>().size());

    home.view().hide();
    SteppedHome::events();
    ShowCount count;
    home.view().show();
    SteppedHome::events();
    EXPECT_LT(count.shows, widgets / 2) << "showing the window showed every row";
    EXPECT_GT(page.rowsResting(), 0U);
    std::size_t inSight = 0;
    for (const RoutineRow* row : page.rows()) {
        const int top = home.topInView(row);
        if (top < home.viewport()->height() && top + row->height() > 0) {
            EXPECT_TRUE(row->isVisible()) << row->id() << " in sight is not shown";
            ++inSight;
        }
    }
    EXPECT_GT(inSight, 0U);

    expectRestingRowsComeBack(home, page, rows);
    EXPECT_EQ(page.findChildren<RoutineRow*>().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i]->isVisible()) << rows[i]->id();
        EXPECT_EQ(rows[i]->geometry(), places[i]) << rows[i]->id();
    }
    EXPECT_EQ(home.bar()->value(), scrolled);
    EXPECT_EQ(page.rowsToMake(), 0U);
}

// Rows made while the window is away (the list came after the student closed it, or while its rows
// were still being made) wait hidden when out of sight: showing the window shows the part in sight
// at once and only a few widgets besides, then the rest over the next turns, in order, in place.
TEST_F(RoutinesPageTest, RowsMadeWhileTheWindowIsAwayShowOverAFewTurnsOnceItIsBack) {
    std::vector<std::string> ids;
    for (int n = 0; n < 30; ++n) {
        ids.push_back("made:" + std::to_string(1000 + n));
    }
    madeRoutines(ids, {test::app("org.gnome.Calculator"), test::page("https://learn.example.edu/maths")});
    const struct {
        const char* when;
        int turnsBefore; // turns of main while the window shows, before it goes
    } cases[] = {
        {"the list came while the window was away", 0},
        {"the window went while rows were being made", 2},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.when);
        SteppedHome home(contextMaker(), world.time);
        RoutinesPage& page = home.page();
        for (int turn = 0; turn < one.turnsBefore; ++turn) {
            ASSERT_TRUE(home.turn());
        }
        home.view().hide();
        SteppedHome::events();
        while (home.turn()) {
        }
        ASSERT_EQ(page.rowsToMake(), 0U);
        ASSERT_EQ(page.rows().size(), ids.size());
        const std::vector<RoutineRow*> rows = page.rows();
        const int widgets = static_cast<int>(page.findChildren<QWidget*>().size());

        ShowCount count;
        home.view().show();
        SteppedHome::events();
        EXPECT_LT(count.shows, widgets / 2) << "showing the window showed every row";
        EXPECT_GT(page.rowsResting(), 0U);
        // Where the rows in sight are when the window first paints: none moves after. (A row first
        // shown out of sight may settle its height by a point, below what the student sees.)
        std::vector<QRect> places;
        for (const RoutineRow* row : rows) {
            const int top = home.topInView(row);
            if (top < home.viewport()->height()) {
                EXPECT_TRUE(top + row->height() <= 0 || row->isVisible()) << row->id() << " in sight is not shown";
                places.push_back(row->geometry());
            }
        }
        ASSERT_FALSE(places.empty());
        expectRestingRowsComeBack(home, page, rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(rows[i]->isVisible()) << rows[i]->id();
            if (i < places.size()) {
                EXPECT_EQ(rows[i]->geometry(), places[i]) << rows[i]->id() << " moved";
            } else {
                EXPECT_GT(rows[i]->y(), rows[i - 1]->geometry().bottom()) << rows[i]->id() << " out of order";
            }
        }
    }
}

// A reload that arrives while the rows of the list before are still being made ends in exactly the
// new list in order: rows kept that show the same, renamed in place, changed routines (made or not
// yet) in new rows, deleted ones gone, a new one in its place, no row twice and none left over. The
// keyboard on a changed routine's row goes to its new row; Tab still follows the list.
TEST_F(RoutinesPageTest, AReloadWhileRowsAreStillBeingMadeEndsInExactlyItsList) {
    const std::vector<Item> two{test::app("org.gnome.Calculator"), test::page("https://learn.example.edu/maths")};
    std::vector<std::string> ids;
    for (int n = 0; n < 30; ++n) {
        ids.push_back("made:" + std::to_string(1000 + n));
    }
    madeRoutines(ids, two);
    SteppedHome home(contextMaker(), world.time);
    RoutinesPage& page = home.page();
    ASSERT_TRUE(home.turn());
    ASSERT_TRUE(home.turn());
    ASSERT_GT(page.rowsToMake(), 10U);
    const std::vector<std::string> order = idsOf(*page.loader().routines());
    const std::size_t shown = page.rows().size();
    ASSERT_GE(shown, 4U);
    std::vector<QPointer<RoutineRow>> before(page.rows().begin(), page.rows().end());
    page.rows()[2]->setUpButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page.rows()[2]->setUpButton());

    // Shown rows and rows not made yet: one renamed, one deleted and one changed of each, one new.
    const Date at = static_cast<Date>(now) / 1000;
    RoutineEdits renamed;
    renamed.added = two;
    renamed.name = "Lab reports";
    world.store.save(renamed, order[0], at);
    RoutineEdits deleted;
    deleted.deleted = true;
    world.store.save(deleted, order[1], at);
    world.store.save(deleted, order[shown + 6], at);
    RoutineEdits more;
    more.added = two;
    more.added.push_back(test::page("https://learn.example.edu/lab"));
    world.store.save(more, order[2], at);
    world.store.save(more, order[shown + 8], at);
    madeRoutines({"made:0999"}, two);
    routinesChanged();
    ASSERT_TRUE(home.turn()) << "a row of the older list is made while the new one is read";
    home.finish();

    const auto& routines = *page.loader().routines();
    const std::vector<std::string> fresh = idsOf(routines);
    ASSERT_EQ(fresh.size(), order.size() - 1);
    EXPECT_EQ(page.rowsToMake(), 0U);
    ASSERT_EQ(idsOf(page.rows()), fresh);
    EXPECT_EQ(std::set<std::string>(fresh.begin(), fresh.end()).size(), fresh.size());
    for (std::size_t i = 0; i < routines.size(); ++i) {
        EXPECT_EQ(page.rows()[i]->pills().size(), routines[i].routine.items.size()) << fresh[i];
        EXPECT_EQ(page.rows()[i]->name().toStdString(), routines[i].name) << fresh[i];
    }
    EXPECT_EQ(rowOf(page, order[0]), before[0].data()) << "renamed in place";
    EXPECT_EQ(rowOf(page, order[0])->nameLabel()->text(), "Lab reports");
    EXPECT_EQ(rowOf(page, order[3]), before[3].data()) << "an unchanged row is kept";
    EXPECT_TRUE(before[1].isNull()) << "the deleted routine's row is gone";
    EXPECT_TRUE(before[2].isNull()) << "the changed routine's old row is gone";
    const auto children = page.findChildren<RoutineRow*>();
    EXPECT_EQ(std::set<RoutineRow*>(children.begin(), children.end()),
              std::set<RoutineRow*>(page.rows().begin(), page.rows().end()))
        << "no row left over beside the list";

    EXPECT_EQ(QApplication::focusWidget(), rowOf(page, order[2])->setUpButton());
    const std::vector<QWidget*> buttons = buttonsOf(page);
    bool inView = false;
    EXPECT_EQ(named(tabbedThrough(buttons.front(), buttons.size(), home.viewport(), inView)), named(buttons));
    EXPECT_TRUE(inView);
}

} // namespace
} // namespace ostrel::ui
