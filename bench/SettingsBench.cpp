// Opening the Settings window as the student waits for it: the longest turn of the main loop from
// the click (a turn of a real QEventLoop) until the window has shown and painted and the loop has
// nothing left to do, measured with the same meter the application logs its turns with. A turn
// past a frame (16 ms) is a pause the student sees.
//
// - SettingsFirstOpening: the window made and shown, as on the first click of a session (each
//   repetition discards it first; the very first opening of the process is kept apart, with the
//   cloud art drawn ahead as the application's start does, or with OSTREL_BENCH_COLD_ART=1 drawn
//   by the opening itself).
// - SettingsPreparedOpening: the first opening as the application has it, the window made ahead
//   on the warm-up's idle turns (each iteration discards it, prepares it and lets every step run
//   first); longest_step_ms is the longest turn among those steps.
// - SettingsReopened: the same window shown again after it was closed.
// - SettingsSection/N: each section's page shown from the rail in a freshly opened window.
// - WindowShape/rendered and WindowShape/art: the window's outline for a desktop without a
//   compositor, the old way (the whole window drawn a second time) and from its cloud art (a new
//   scene each time, so nothing is reused but the art the process keeps).

#include "QtBench.hpp"
#include "WindowOpening.hpp"

#include "app/settings/SettingsSelection.hpp"
#include "core/foundation/Json.hpp"
#include "platform/Settings.hpp"
#include "ui/MainLoopTurns.hpp"
#include "ui/WarmUp.hpp"
#include "ui/cloud/CloudArt.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ostrel;

struct World {
    World() : stage(MachineState::withOwnApp(), settings, json::Value::object()) {}
    Settings settings{Settings::inMemory};
    ui::shots::SettingsStage stage;
};

World& world() {
    static World made;
    return made;
}

// Quits the loop once the watched window has painted, what that posted has run and the loop has
// waited once.
class Painted final : public QObject {
public:
    explicit Painted(QEventLoop& loop) : loop_(loop) {}
    void watch(QWidget* window) {
        if (window != nullptr) window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // What the opening posted (a redraw, the model's changes) runs first; the loop then
            // waits, which ends the turn the meter is in, and ends.
            QTimer::singleShot(0, &loop_, [this] {
                world().stage.settle();
                QTimer::singleShot(50, &loop_, [this] { loop_.quit(); });
            });
        }
        return false;
    }

private:
    QEventLoop& loop_;
    bool painted_ = false;
};

// Runs act from the first turn of a real loop, then the loop until the Settings window painted;
// gives the longest turn in seconds.
double longestTurn(const std::function<void()>& act) {
    QEventLoop loop;
    Painted painted(loop);
    ui::MainLoopTurns meter;
    QTimer::singleShot(0, &loop, [&] {
        act();
        painted.watch(ui::SettingsWindow::window());
    });
    bool late = false;
    QTimer::singleShot(20000, &loop, [&] {
        late = true;
        loop.quit();
    });
    const auto started = std::chrono::steady_clock::now();
    loop.exec();
    if (late) throw std::runtime_error("the Settings window did not paint within 20 s");
    // A loop kept busy to its end never waited: all of it was one turn.
    if (meter.turns() == 0) return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return meter.longest();
}

void open(std::optional<SettingsSection> section = std::nullopt) {
    World& w = world();
    ui::SettingsWindow::show(w.stage.app(), section, w.stage.effects());
}

void closeWindow() {
    if (ui::CloudPanel* window = ui::SettingsWindow::window()) window->close();
    QApplication::processEvents();
}

void discard() {
    ui::SettingsWindow::discard();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

std::map<std::string, std::vector<double>>& turns() {
    static std::map<std::string, std::vector<double>> table;
    return table;
}
double firstInProcess = -1;

void BM_SettingsFirstOpening(benchmark::State& state) {
    // As the application's start does: the art is drawn by its worker before any window opens.
    // With OSTREL_BENCH_COLD_ART=1 it is not, and the process's first opening draws its art itself,
    // as every first opening did before the worker.
    if (qEnvironmentVariableIntValue("OSTREL_BENCH_COLD_ART") == 0) {
        ui::CloudArt::shared().prepare(ui::CloudArt::windowArt(qApp->devicePixelRatio()));
        ui::CloudArt::shared().prepared(std::chrono::seconds(30));
    }
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        discard();
        ui::SettingsWindow::selection().setSection(SettingsSection::general);
        state.ResumeTiming();
        const double longest = longestTurn([] { open(); });
        if (firstInProcess < 0) firstInProcess = longest;
        sum += longest;
        turns()["first"].push_back(longest);
    }
    state.counters["longest_turn_ms"] = benchmark::Counter(sum * 1000, benchmark::Counter::kAvgIterations);
    state.counters["process_first_ms"] = firstInProcess * 1000;
}
BENCHMARK(BM_SettingsFirstOpening)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs the queue's steps until none is left, and what the last one posted (the services' answers)
// before the opening; gives the longest turn in seconds.
double runWarmUp(ui::WarmUp& queue) {
    const double longest = bench::runWarmUp(queue, "Settings");
    world().stage.settle();
    QApplication::processEvents();
    return longest;
}

void BM_SettingsPreparedOpening(benchmark::State& state) {
    double sum = 0;
    double steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        discard();
        ui::SettingsWindow::selection().setSection(SettingsSection::general);
        ui::WarmUp queue;
        World& w = world();
        ui::SettingsWindow::prepare(w.stage.app(), w.stage.effects(), queue);
        const double step = runWarmUp(queue);
        steps = std::max(steps, step);
        turns()["prepared step (longest)"].push_back(step);
        state.ResumeTiming();
        const double longest = longestTurn([] { open(); });
        sum += longest;
        turns()["first, made ahead"].push_back(longest);
    }
    state.counters["longest_turn_ms"] = benchmark::Counter(sum * 1000, benchmark::Counter::kAvgIterations);
    state.counters["longest_step_ms"] = steps * 1000;
}
BENCHMARK(BM_SettingsPreparedOpening)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SettingsReopened(benchmark::State& state) {
    if (ui::SettingsWindow::window() == nullptr) {
        longestTurn([] { open(); });
    }
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        closeWindow();
        state.ResumeTiming();
        const double longest = longestTurn([] { open(); });
        sum += longest;
        turns()["again"].push_back(longest);
    }
    state.counters["longest_turn_ms"] = benchmark::Counter(sum * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsReopened)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SettingsSection(benchmark::State& state) {
    const auto section = allSettingsSections[static_cast<std::size_t>(state.range(0))];
    const std::string name = "section " + std::string(toString(section));
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        discard();
        ui::SettingsWindow::selection().setSection(SettingsSection::general);
        longestTurn([] { open(); });
        state.ResumeTiming();
        // A press on the rail: the selection changes and the page is built and painted.
        const double longest = longestTurn([section] {
            ui::SettingsWindow::selection().setSection(section);
            if (ui::SettingsWindow::window()) ui::SettingsWindow::window()->update();
        });
        sum += longest;
        turns()[name].push_back(longest);
    }
    state.SetLabel(std::string(toString(section)));
    state.counters["longest_turn_ms"] = benchmark::Counter(sum * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsSection)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WindowShape(benchmark::State& state) {
    const bool rendered = state.range(0) == 0;
    if (ui::SettingsWindow::window() == nullptr || !ui::SettingsWindow::window()->isVisible()) {
        longestTurn([] { open(); });
    }
    ui::CloudPanel& window = *ui::SettingsWindow::window();
    ui::SettingsView& view = *ui::SettingsWindow::view();
    AppModel& app = world().stage.app();
    bench::timed(state, rendered ? "shape rendered" : "shape art", [&] {
        if (rendered) {
            benchmark::DoNotOptimize(ui::WindowShape::rendered(window));
        } else {
            // A new scene, as a window's first show has: only the process's art is reused.
            ui::CloudScene scene(app.runtime().clock(), app.platform().appearance, &view);
            scene.setArt(QStringLiteral("settings"));
            scene.setSkyInset(42);
            scene.setGeometry(view.rect());
            benchmark::DoNotOptimize(scene.outline());
        }
    });
    state.SetLabel(rendered ? "rendered" : "art");
}
BENCHMARK(BM_WindowShape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void summary() {
    for (const auto& [name, values] : turns()) {
        std::printf("longest turn, Settings %s: median %.1f ms over %zu openings\n", name.c_str(),
                    bench::median(values) * 1000, values.size());
    }
    if (firstInProcess >= 0) std::printf("longest turn, the process's first opening: %.1f ms\n", firstInProcess * 1000);
    bench::printRatio("window shape, rendered over from the art", "shape rendered", "shape art");
    ui::SettingsWindow::discard();
}

} // namespace

int main(int argc, char** argv) { return ostrel::bench::runQtBenchmarks(argc, argv, summary); }
