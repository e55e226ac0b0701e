// The routines page's load over a generated semester (90 days at 4,000 observations a day), at
// its last class start: the store's reads, learning, the routine book, the week of events and the
// names, then the main executor's part (demotion and replacing the list). Beside it, the core's
// own work alone in the same run: the three reads, the learner and the routine book, which any
// list of routines pays; the ratio is printed at the end (aim: 1.3 or less: the page adds little).
// BM_RoutinesLoad's main_share counter is the main executor's part of a load's time, and
// BM_RowTexts times the wording of every row (seen, moments, badge) that the page does on the main
// executor when it shows the list. The page benchmarks time the whole of the main thread's work
// for a load as the student sees it (the list taken over, rows made or kept, laid out and painted):
// BM_PageFirstShow the page opened until every row is made, turn by turn of the loop, with the first
// frame's time and the longest turn's; BM_PageShowsList a reload that finds the same list;
// BM_PageOneRoutineSaved a reload after the editor saved one routine.

#include "InstalledDesktop.hpp"
#include "QtBench.hpp"
#include "SemesterFile.hpp"
#include "TimedRuntime.hpp"
#include "Timing.hpp"
#include "WindowOpening.hpp"
#include "app/home/RoutineRowText.hpp"
#include "app/home/RoutinesLoader.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/learning/RoutineLearner.hpp"
#include "core/episodes/Item.hpp"
#include "core/routines/RoutineBook.hpp"
#include "core/routines/RoutineEdits.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "app/home/TabSelection.hpp"
#include "app/home/TimeLoader.hpp"
#include "ui/QtRuntime.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/home/HomeContext.hpp"
#include "ui/home/HomeView.hpp"
#include "ui/home/HomeWindow.hpp"
#include "ui/home/RoutinesPage.hpp"
#include "ui/home/TimePage.hpp"
#include "ui/theme/ItemIconKeeper.hpp"
#include "ui/WarmUp.hpp"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;

class Semester {
public:
    std::filesystem::path database() const { return semester_.database(); }
    // Five seconds after the last class started.
    std::int64_t now() const { return semester_.trigger().ts + 5'000; }

    static const Semester& shared() {
        static const Semester semester;
        return semester;
    }

private:
    bench::ClassStartSemester semester_{"homeroutines"};
};

const Calendar& berlin() {
    static const Calendar calendar("Europe/Berlin", "en_US");
    return calendar;
}

void BM_RoutinesLoad(benchmark::State& state) {
    const Semester& semester = Semester::shared();
    Store store(semester.database(), Store::Access::reader);
    VirtualTime time(static_cast<Date>(semester.now()) / 1000);
    bench::TimedRuntime runtime(time);
    SimulatedMachine machine;
    Settings settings(Settings::inMemory);
    RoutinesLoader loader({&store, true, nullptr, settings, runtime, machine.workspace(), berlin()});
    double total = 0;
    std::int64_t loads = 0;
    bench::timed(state, "load", [&] {
        const auto start = std::chrono::steady_clock::now();
        loader.load();
        time.settle();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++loads;
    });
    if (!loader.routines() || loader.routines()->empty()) {
        state.SkipWithError("the load found no routines");
        return;
    }
    state.counters["routines"] = static_cast<double>(loader.routines()->size());
    state.counters["main_share"] = total > 0 ? runtime.timedMain().seconds / total : 0;
    state.counters["main_ms_per_load"] =
        loads > 0 ? runtime.timedMain().seconds * 1000 / static_cast<double>(loads) : 0;
}
BENCHMARK(BM_RoutinesLoad)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The core's part alone: what the planning pass and the assistant pay for the same list.
void BM_LearnAndBook(benchmark::State& state) {
    const Semester& semester = Semester::shared();
    Store store(semester.database(), Store::Access::reader);
    std::size_t count = 0;
    bench::timed(state, "core", [&] {
        const std::vector<Episode> episodes = store.episodes(0, saturatingAdd(semester.now(), 1));
        const std::vector<CalendarSeries> series = store.calendarSeries();
        const auto edits = store.routineEdits();
        const std::vector<Routine> routines =
            RoutineBook::apply(edits, RoutineLearner::routines(episodes, series, berlin()));
        count = routines.size();
        benchmark::DoNotOptimize(routines);
    });
    state.counters["routines"] = static_cast<double>(count);
}
BENCHMARK(BM_LearnAndBook)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Wording every row of the loaded list, as the page does when it shows it.
void BM_RowTexts(benchmark::State& state) {
    const Semester& semester = Semester::shared();
    Store store(semester.database(), Store::Access::reader);
    SimulatedMachine machine;
    Settings settings(Settings::inMemory);
    const auto result = RoutinesLoader::compute(store, semester.now(), berlin(), settings);
    if (!result) {
        state.SkipWithError("the store could not be read");
        return;
    }
    bench::timed(state, "texts", [&] {
        for (const LearnedRoutine& row : result->rows) {
            benchmark::DoNotOptimize(RoutineRowText::seenText(row.routine));
            benchmark::DoNotOptimize(RoutineRowText::moments(row.routine, result->series, result->schedules,
                                                             berlin(), machine.workspace(), {}));
            benchmark::DoNotOptimize(
                RoutineRowText::trustBadge(row.routine.trust, row.routine.edits.mode, row.demoted));
        }
    });
    state.counters["routines"] = static_cast<double>(result->rows.size());
}
BENCHMARK(BM_RowTexts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The routines page where the student sees it, in the Home window's page area, over the semester:
// the loads run in virtual time on the worker (untimed); what is timed is the main thread's part of
// a load as the student waits for it: the list taken over and the rows made or kept, then laid out
// and the window's 424 visible points painted into an image.
class PageBench {
public:
    PageBench()
        : store_(Semester::shared().database(), Store::Access::reader),
          time_(static_cast<Date>(Semester::shared().now()) / 1000), runtime_(time_),
          platform_(machine_.platform()), settings_(Settings::inMemory),
          context_{&store_, nullptr, nullptr, nullptr, settings_, runtime_, platform_, berlin(),
                   [](std::unique_ptr<RoutineDraft>, bool) {},
                   [this](std::function<void()> listener) {
                       changed_ = std::move(listener);
                       return Subscription();
                   },
                   [] {}} {}

    const ui::HomeContext& context() const { return context_; }
    VirtualTime& time() { return time_; }
    bench::TimedExecutor& main() { return runtime_.timedMain(); }
    std::function<void()>& changed() { return changed_; }

    // The main thread's part of whatever `start` sets going: the main executor's tasks until the
    // loads end, then the events that lay the page out and the picture of what the window shows.
    // `built` gets the main executor's share.
    double mainPart(ui::HomeView& view, const std::function<void()>& start, double& built) {
        const double before = runtime_.timedMain().seconds;
        const auto started = std::chrono::steady_clock::now();
        start();
        const double starting = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        time_.settle();
        const double drawn = frame(view);
        built = runtime_.timedMain().seconds - before;
        return starting + built + drawn;
    }

    // The events that follow a turn's tasks and the picture of what the window shows; its time.
    double frame(ui::HomeView& view) {
        const auto drawing = std::chrono::steady_clock::now();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        QWidget& page = *view.page();
        image_ = QImage(QSize(page.width(), 424), QImage::Format_ARGB32_Premultiplied);
        page.render(&image_, QPoint(), QRegion(0, 0, page.width(), 424));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - drawing).count();
    }

private:
    Store store_;
    VirtualTime time_;
    bench::TimedRuntime runtime_;
    SimulatedMachine machine_;
    Platform platform_;
    Settings settings_;
    std::function<void()> changed_;
    ui::HomeContext context_;
    QImage image_;
};

// Counters and the table line of a page benchmark.
void pageFigures(benchmark::State& state, const char* name, double mainSeconds, double builtSeconds,
                 std::size_t rows, int height) {
    const auto loads = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["height"] = height;
    state.counters["built_ms"] = loads > 0 ? builtSeconds * 1000 / loads : 0;
    if (loads > 0) {
        bench::means()[name].push_back({state.iterations(), mainSeconds / loads});
    }
}

// The page opened on the list, as the loop of the application runs it: the window's own turn (shown
// with "Learning…" while the worker reads, shown_ms), the turn that takes the list (the rows made
// that the page makes at once, laid out and the visible part painted, first_frame_ms), then every
// later turn of main-executor work, each followed by its frame, until every row exists. The
// iteration's time is all of it; longest_turn_ms is an opening's longest turn after the window's
// own (the mean over the openings), worst_turn_ms the longest of the run, turns how many there were
// after the window's own. Every turn paints the whole visible part, as a frame that changed it
// would: the application repaints only what changed. Before the rows were made a few at a
// time this was one turn that made every row (what each reload cost while the page made all its
// rows again every time).
void BM_PageFirstShow(benchmark::State& state) {
    PageBench bench;
    TabSelection selection;
    double mainSeconds = 0;
    double builtSeconds = 0;
    double firstSeconds = 0;
    double shownSeconds = 0;
    double longestTurns = 0; // each opening's longest turn, added up
    double worstTurn = 0;
    std::size_t turns = 0;
    std::size_t rows = 0;
    int height = 0;
    for (auto _ : state) {
        ui::HomeView view(bench.context(), selection, false);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        // Once the page shows rows, what main is asked to do next waits for the next turn.
        bench.main().holdPosts = [&view] {
            const auto* page = qobject_cast<ui::RoutinesPage*>(view.page());
            return page != nullptr && !page->rows().empty();
        };
        // The window's own turn: shown with "Learning…" while the worker reads.
        const auto showing = std::chrono::steady_clock::now();
        view.show();
        bench.frame(view);
        const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - showing).count();
        double built = 0;
        const double first = bench.mainPart(view, [] {}, built);
        double main = shown + first;
        double longestTurn = first;
        std::size_t turnsNow = 1;
        while (bench.main().release() > 0) {
            double slice = 0;
            const double turn = bench.mainPart(view, [] {}, slice);
            main += turn;
            built += slice;
            longestTurn = std::max(longestTurn, turn);
            ++turnsNow;
        }
        bench.main().holdPosts = nullptr;
        longestTurns += longestTurn;
        worstTurn = std::max(worstTurn, longestTurn);
        state.SetIterationTime(main);
        mainSeconds += main;
        builtSeconds += built;
        firstSeconds += first;
        shownSeconds += shown;
        turns = turnsNow;
        const auto& page = *qobject_cast<ui::RoutinesPage*>(view.page());
        rows = page.rows().size();
        height = page.height();
    }
    pageFigures(state, "first", mainSeconds, builtSeconds, rows, height);
    const auto loads = static_cast<double>(state.iterations());
    state.counters["shown_ms"] = loads > 0 ? shownSeconds * 1000 / loads : 0;
    state.counters["first_frame_ms"] = loads > 0 ? firstSeconds * 1000 / loads : 0;
    state.counters["longest_turn_ms"] = loads > 0 ? longestTurns * 1000 / loads : 0;
    state.counters["worst_turn_ms"] = worstTurn * 1000;
    if (loads > 0) {
        bench::means()["longest"].push_back({state.iterations(), longestTurns / loads});
    }
    state.counters["turns"] = static_cast<double>(turns);
}
BENCHMARK(BM_PageFirstShow)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// The page reloading after "quevRoutinesChanged" with `change` made to the store ahead of each
// reload. The reloads run a fixed number of times: each one's worker part (untimed, about half a
// second) dwarfs the main thread's, which a minimum time would have repeated for many minutes.
void reloads(benchmark::State& state, const char* name, const std::function<void(std::int64_t)>& change) {
    PageBench bench;
    TabSelection selection;
    ui::HomeView view(bench.context(), selection, false);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    bench.time().settle();
    QApplication::processEvents();
    const auto& page = *qobject_cast<ui::RoutinesPage*>(view.page());
    if (!bench.changed() || page.rows().empty()) {
        state.SkipWithError("the page does not listen for changed routines, or shows none");
        return;
    }
    double mainSeconds = 0;
    double builtSeconds = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        change(n++);
        state.ResumeTiming();
        double built = 0;
        const double main = bench.mainPart(view, bench.changed(), built);
        state.SetIterationTime(main);
        mainSeconds += main;
        builtSeconds += built;
    }
    pageFigures(state, name, mainSeconds, builtSeconds, page.rows().size(), page.height());
}

// A reload that finds the same list (another window saved something the list does not show).
void BM_PageShowsList(benchmark::State& state) {
    reloads(state, "page", [](std::int64_t) {});
}
BENCHMARK(BM_PageShowsList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// A reload after the editor saved one routine: one made routine of the student's opens one item
// more or one fewer each time, so each reload makes that row anew and keeps the others.
void BM_PageOneRoutineSaved(benchmark::State& state) {
    const Semester& semester = Semester::shared();
    Store writer(semester.database());
    const Date at = static_cast<Date>(semester.now()) / 1000;
    RoutineEdits made;
    made.added = {*Item::app("org.gnome.Calculator")};
    writer.save(made, "made:bench", at);
    reloads(state, "saved", [&](std::int64_t n) {
        RoutineEdits edits = made;
        if (n % 2 == 0) {
            edits.added.push_back(*Item::page("https://learn.example.edu/bench"));
        }
        writer.save(edits, "made:bench", at);
    });
    RoutineEdits gone;
    gone.deleted = true;
    writer.save(gone, "made:bench", at);
}
BENCHMARK(BM_PageOneRoutineSaved)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// The whole Home window opened as the application opens it (HomeWindow, its cloud window, the
// tabs and the page), on the Qt loop with the application's runtime (loads on a real worker), over
// the semester and the apps and icons of a student's desktop (InstalledDesktop), measured turn by
// turn until the page shows everything (every row made, or the time page's report) with its icons.
// BM_HomeOpenedFirst: a first opening: a new window, no icon kept yet (cold); BM_HomeOpenedPrepared:
// the first opening as the application has it, the window made ahead on the warm-up's idle turns
// (no icon kept yet either; longest_step_ms is the longest of those turns); BM_HomeOpenedAgain:
// the window closed by the student and shown again (warm: the window and icons are kept, the page
// loads again). longest_turn_ms is the median over the openings of each one's longest turn (the aim:
// under 16), worst_turn_ms the longest of the run, until_done_ms the time until everything showed.
// Argument 0: the Routines tab; 1: "Your time".
class HomeOpening {
public:
    HomeOpening()
        : store_(Semester::shared().database(), Store::Access::reader), machine_(desktop().machine()),
          platform_(machine_.platform()), settings_(Settings::inMemory),
          context_{&store_, nullptr, nullptr, nullptr, settings_, runtime_, platform_, berlin(),
                   [](std::unique_ptr<RoutineDraft>, bool) {}, [](std::function<void()>) { return Subscription(); },
                   [] {}} {}
    ~HomeOpening() { ui::HomeWindow::discard(); }

    const ui::HomeContext& context() const { return context_; }

    static const bench::InstalledDesktop& desktop() {
        static const bench::InstalledDesktop installed;
        return installed;
    }

    bench::Opening open(HomeTab tab) {
        return bench::measureOpening([this, tab] { ui::HomeWindow::show(context_, tab); },
                                     [tab] { return shown(tab); });
    }

    // Everything the page shows is there, icons included.
    static bool shown(HomeTab tab) {
        ui::HomeView* view = ui::HomeWindow::view();
        if (view == nullptr || !ui::ItemIconKeeper::instance().settled())
            return false;
        if (tab == HomeTab::routines) {
            const auto* page = qobject_cast<ui::RoutinesPage*>(view->page());
            return page != nullptr && !page->rows().empty() && page->rowsToMake() == 0;
        }
        const auto* page = qobject_cast<ui::TimePage*>(view->page());
        return page != nullptr && !page->loader().loading() && page->loader().report().has_value();
    }

private:
    Store store_;
    ui::QtRuntime runtime_;
    SimulatedMachine machine_;
    Platform platform_;
    Settings settings_;
    ui::HomeContext context_;
};

void openingFigures(benchmark::State& state, std::vector<double>& longest, double worst, double untilDone) {
    std::sort(longest.begin(), longest.end());
    const auto openings = static_cast<double>(longest.size());
    state.counters["longest_turn_ms"] = longest.empty() ? 0 : longest[longest.size() / 2] * 1000;
    state.counters["worst_turn_ms"] = worst * 1000;
    state.counters["until_done_ms"] = openings > 0 ? untilDone * 1000 / openings : 0;
}

enum class HomeOpened { first, prepared, again };

void homeOpenings(benchmark::State& state, HomeOpened kind) {
    const auto tab = static_cast<HomeTab>(state.range(0));
    HomeOpening home;
    std::vector<double> longest;
    double worst = 0;
    double untilDone = 0;
    double longestStep = 0;
    if (kind == HomeOpened::again) {
        home.open(tab); // the window made and its icons kept once
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (kind == HomeOpened::again) {
            if (ui::HomeWindow::window() != nullptr) ui::HomeWindow::window()->close(); // hidden, kept
        } else {
            ui::HomeWindow::discard();
            ui::ItemIconKeeper::instance().forget();
        }
        if (kind == HomeOpened::prepared) {
            ui::WarmUp queue;
            ui::HomeWindow::prepare(home.context(), queue);
            longestStep = std::max(longestStep, bench::runWarmUp(queue, "Home"));
        }
        QApplication::processEvents();
        state.ResumeTiming();
        const bench::Opening opening = home.open(tab);
        if (!opening.finished) {
            state.SkipWithError("the window did not show everything within the deadline");
            return;
        }
        state.SetIterationTime(opening.untilDone);
        longest.push_back(opening.longestTurn);
        worst = std::max(worst, opening.longestTurn);
        untilDone += opening.untilDone;
    }
    const char* key = kind == HomeOpened::first      ? "home first"
                      : kind == HomeOpened::prepared ? "home prepared"
                                                     : "home again";
    bench::means()[key].push_back(
        {state.iterations(), longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end())});
    openingFigures(state, longest, worst, untilDone);
    if (kind == HomeOpened::prepared) state.counters["longest_step_ms"] = longestStep * 1000;
}

void BM_HomeOpenedFirst(benchmark::State& state) {
    homeOpenings(state, HomeOpened::first);
}
BENCHMARK(BM_HomeOpenedFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

void BM_HomeOpenedPrepared(benchmark::State& state) {
    homeOpenings(state, HomeOpened::prepared);
}
BENCHMARK(BM_HomeOpenedPrepared)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

void BM_HomeOpenedAgain(benchmark::State& state) {
    homeOpenings(state, HomeOpened::again);
}
BENCHMARK(BM_HomeOpenedAgain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runQtBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("routines load over learning and the routine book alone (aim: 1.3 or less)",
                                  "load", "core");
        const auto& table = ostrel::bench::means();
        const struct {
            const char* key;
            const char* what;
        } lines[] = {
            {"home first", "Home opened the first time, the longest turn of its openings"},
            {"home prepared", "Home made ahead on idle turns, then opened the first time, the longest turn"},
            {"home again", "Home shown again, the longest turn of its openings"},
            {"longest", "the bare page opened, its longest turn of the loop (mean over the openings)"},
            {"first", "the page opened until every row is made, all turns together"},
            {"page", "a reload that finds the same list"},
            {"saved", "a reload after one routine was saved"},
        };
        for (const auto& line : lines) {
            if (table.count(line.key) != 0) {
                std::printf("main thread, %s: %.1f ms (aim for one turn: under 16)\n", line.what,
                            ostrel::bench::median(ostrel::bench::repetitions(table.at(line.key))) * 1e3);
            }
        }
    });
}
