// The tray panel opened in full, as the student opens it from the tray icon: the app model over the
// 90-day generated semester (4,000 observations a day) at its last class start, so the header names
// the next class and the rows are the ones that history gives, then the tray menu's click: the
// model's refresh, the panel made, placed, shown and painted, in a real turn of Qt's main loop.
// What is measured is the longest turn of the main loop (MainLoopTurns) from the click until the
// panel has painted: a turn over a frame (16 ms) is a pause the student sees.
//
// BM_FirstOpening runs each opening in a fresh process of this program (it starts itself with
// --first-opening), so it pays what the first window of an application pays: fonts loaded and
// shaped, the style's polish, the first window made. The process starts as the application does
// and lets its start's idle turns run (counter start_turn_ms, the longest of them) before the click.
// BM_FirstOpeningAtOnce clicks in the start's first turn instead, before any idle turn ran, and
// BM_FirstOpeningArtDrawn after the panel's cloud art was drawn as well, which leaves out the art's
// own first drawing (the art's keeper does it ahead of the windows), and
// BM_FirstOpeningArtDrawnUnwarmed the same with nothing warmed on the idle turns: the reference of
// the ratio printed at the end.
// BM_Reopening opens the panel again in one process, each time after closing it.
// OSTREL_BENCH_WRAPPER="valgrind --tool=callgrind" runs each first opening's process under it.

#include "QtBench.hpp"
#include "SemesterFile.hpp"
#include "TimedRuntime.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/foundation/Calendar.hpp"
#include "platform/Settings.hpp"
#include "platform/StatusItem.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "ui/Application.hpp"
#include "ui/MainLoopTurns.hpp"
#include "ui/WarmUp.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/shell/MenuContent.hpp"
#include "ui/shell/MenuPanel.hpp"
#include "ui/shell/ModelMenuHost.hpp"
#include "ui/shell/StatusMenu.hpp"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;

class QuietSurface final : public BannerSurface {
public:
    void present(const BannerContent&) override {}
    void hide() override {}
};

// A tray icon at the top right of the offscreen screen, as a panel at the top of a desktop has it.
class TrayIcon final : public StatusItem {
public:
    Availability availability() const override { return Availability::yes(); }
    void setIcon(const std::string&) override {}
    void setToolTip(const std::string&) override {}
    void setAccessibleName(const std::string&) override {}
    void setOnClick(OnClick onClick) override { onClick_ = std::move(onClick); }
    void setMenu(std::vector<MenuEntry>) override {}
    std::optional<Rect> frame() const override { return Rect{760, 0, 24, 24}; }
    void show() override {}

    void click() {
        if (onClick_) onClick_(Click{frame(), std::nullopt});
    }

private:
    OnClick onClick_;
};

const Calendar& berlin() {
    static const Calendar calendar("Europe/Berlin", "en_US");
    return calendar;
}

// The application's model at a minute after the semester's last class start, with the calendar
// readable, and its tray menu.
struct Application {
    Application(const std::filesystem::path& database, std::int64_t classStart)
        : time(static_cast<Date>(classStart) / 1000.0 + 60), machine(MachineState::withOwnApp(), &time) {
        machine.setPermission("calendar", MachineState::Permission::granted);
        model = std::make_unique<AppModel>(AppModel::Services{runtime, platform, machine.loginItems(), machine.commands(),
                                                              settings, random, surface, windows, berlin(), "en_US",
                                                              database, "bench"});
        time.addFlusher([this] {
            if (model->writer() != nullptr) model->writer()->flush();
        });
        time.settle();
        model->refresh();
        time.settle();
        menu = std::make_unique<ui::StatusMenu>(icon, ui::modelMenuHost(*model, {}), runtime.clock(),
                                                platform.appearance);
    }
    ~Application() {
        menu.reset();
        model.reset();
    }

    VirtualTime time;
    bench::TimedRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    SecureRandom random{1};
    QuietSurface surface;
    RecordedWindows windows{runtime};
    std::unique_ptr<AppModel> model;
    TrayIcon icon;
    std::unique_ptr<ui::StatusMenu> menu;
};

// Tells when a widget of the open panel has painted.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(const ui::StatusMenu& menu) : menu_(menu) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && menu_.panel() != nullptr) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->window() == menu_.panel()) painted_ = true;
        }
        return false;
    }

private:
    const ui::StatusMenu& menu_;
    bool painted_ = false;
};

// Runs the main loop from a turn that calls act() until done() holds and the loop has waited once
// more (so the turn that did it is counted), for at most ten seconds; gives the longest turn in ms.
double longestTurn(const std::function<void()>& act, const std::function<bool()>& done) {
    ui::MainLoopTurns meter;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!done()) return;
        check.stop();
        // Long enough that the loop waits for it, which ends the turn that did it.
        QTimer::singleShot(20, &loop, [&] { loop.quit(); });
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    QTimer::singleShot(0, &loop, [&] {
        meter.reset();
        act();
        check.start();
    });
    deadline.start(10'000);
    if (loop.exec() != 0) throw std::runtime_error("the panel did not open within 10 s");
    return meter.longest() * 1000;
}

// Clicks the tray icon and waits until the panel has painted; the longest turn in ms.
double openPanel(Application& app) {
    PaintWatch watch(*app.menu);
    return longestTurn([&] { app.icon.click(); }, [&] { return watch.painted(); });
}

void closePanel(Application& app) {
    app.menu->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The start's idle turns: the loop runs until the warm-up that the application starts has ended;
// the longest turn in ms.
double startTurns() {
    ui::WarmUp& warmUp = ui::WarmUp::shared();
    return longestTurn([] {}, [&] { return warmUp.done(); });
}

struct Semester {
    bench::ClassStartSemester file{"menupanel"};
    static const Semester& shared() {
        static const Semester semester;
        return semester;
    }
};

std::string program;

// When the click comes in the process of a first opening.
enum class Click {
    afterStart, // once the start's idle turns ran
    atOnce,     // in the start's first turn
    artDrawn,   // after the start's idle turns and the panel's cloud art drawn
    artDrawnUnwarmed, // the same with nothing warmed on the idle turns: the reference
};

constexpr std::pair<Click, const char*> clickOptions[] = {
    {Click::afterStart, "--first-opening"},
    {Click::atOnce, "--first-opening-at-once"},
    {Click::artDrawn, "--first-opening-art-drawn"},
    {Click::artDrawnUnwarmed, "--first-opening-art-drawn-unwarmed"},
};

const char* optionOf(Click click) {
    for (const auto& [value, option] : clickOptions) {
        if (value == click) return option;
    }
    return "";
}

// One fresh process of this program: "START_MS FIRST_MS".
std::pair<double, double> firstOpeningInChild(Click click) {
    const Semester& semester = Semester::shared();
    // OSTREL_BENCH_WRAPPER runs the process under a profiler, as in "valgrind --tool=callgrind".
    const char* wrapper = std::getenv("OSTREL_BENCH_WRAPPER");
    const std::string command = (wrapper != nullptr ? std::string(wrapper) + " " : std::string()) + program + " " +
                                optionOf(click) + " " + semester.file.database().string() + " " +
                                std::to_string(semester.file.trigger().ts);
    std::FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) throw std::runtime_error("could not start " + command);
    double start = -1;
    double first = -1;
    const int read = std::fscanf(child, "%lf %lf", &start, &first);
    const int status = ::pclose(child);
    if (read != 2 || status != 0) throw std::runtime_error("the opening's process failed: " + command);
    return {start, first};
}

void firstOpening(benchmark::State& state, Click click) {
    std::vector<double> starts;
    double longest = 0;
    for (auto _ : state) {
        try {
            const auto [start, first] = firstOpeningInChild(click);
            starts.push_back(start);
            longest = std::max(longest, first);
            state.SetIterationTime(first / 1000);
            if (click == Click::artDrawn || click == Click::artDrawnUnwarmed) {
                const char* name = click == Click::artDrawn ? "first-art-drawn" : "first-art-drawn-unwarmed";
                bench::means()[name].push_back({1, first / 1000});
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
    }
    state.counters["longest_turn_ms"] = longest;
    if (click != Click::atOnce) state.counters["start_turn_ms"] = *std::max_element(starts.begin(), starts.end());
}

void BM_FirstOpening(benchmark::State& state) { firstOpening(state, Click::afterStart); }
BENCHMARK(BM_FirstOpening)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FirstOpeningAtOnce(benchmark::State& state) { firstOpening(state, Click::atOnce); }
BENCHMARK(BM_FirstOpeningAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FirstOpeningArtDrawn(benchmark::State& state) { firstOpening(state, Click::artDrawn); }
BENCHMARK(BM_FirstOpeningArtDrawn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FirstOpeningArtDrawnUnwarmed(benchmark::State& state) { firstOpening(state, Click::artDrawnUnwarmed); }
BENCHMARK(BM_FirstOpeningArtDrawnUnwarmed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Reopening(benchmark::State& state) {
    const Semester& semester = Semester::shared();
    Application app(semester.file.database(), semester.file.trigger().ts);
    openPanel(app);
    const std::size_t rows = app.menu->panel() != nullptr ? app.menu->panel()->rows().size() : 0;
    closePanel(app);
    double longest = 0;
    for (auto _ : state) {
        const double turn = openPanel(app);
        longest = std::max(longest, turn);
        state.SetIterationTime(turn / 1000);
        state.PauseTiming();
        closePanel(app);
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Reopening)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// The panel's cloud art drawn, as a scene of the panel's size draws it, before the click.
void drawArt(Application& app) {
    const ui::MenuContent content = ui::MenuContent::of(ui::menuStatus(*app.model));
    ui::CloudScene scene(app.runtime.clock(), app.platform.appearance);
    scene.setArt(QString::fromStdString(content.art()));
    scene.setBand(std::nullopt);
    scene.setSkyInset(ui::MenuPanel::skyInset);
    scene.resize(ui::MenuContent::width, content.height());
    QImage image(scene.size(), QImage::Format_ARGB32_Premultiplied);
    scene.render(&image);
}

// The process of one first opening: the application's start, its idle turns, then the click.
int firstOpeningProcess(const char* database, const char* classStart, Click click) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // another platform may be asked for to profile on it
    int argc = 1;
    char name[] = "bench_menupanel";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ui::prepareApplication(application);
    const bool warm = click != Click::artDrawnUnwarmed;
    if (warm) ui::warmUpApplication(ui::WarmUp::shared());
    Application app(database, std::stoll(classStart));
    if (warm) app.menu->warmUp(ui::WarmUp::shared());
    const double start = click == Click::atOnce ? 0 : startTurns();
    if (click == Click::artDrawn || click == Click::artDrawnUnwarmed) drawArt(app);
    const double first = openPanel(app);
    std::printf("%.3f %.3f\n", start, first);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (const auto& [click, option] : clickOptions) {
        if (argc == 4 && std::strcmp(argv[1], option) == 0) return firstOpeningProcess(argv[2], argv[3], click);
    }
    program = std::filesystem::read_symlink("/proc/self/exe").string();
    return ostrel::bench::runQtBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("first opening with the art drawn, warmed over unwarmed", "first-art-drawn",
                                  "first-art-drawn-unwarmed");
    });
}
