// The mascot on the offscreen platform with the application's own frames: one mood switch with its
// frames decoded (a mood not among the four kept, and one that is), and the idle animation's cost:
// one redraw of the shown, bobbing mascot as its 30-a-second timer asks, with the frame timer
// driven in virtual time, and from it the processor time a minute of idling takes.

#include "QtBench.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "ui/assistant/NuvoArt.hpp"
#include "ui/assistant/NuvoView.hpp"

#include <QApplication>
#include <QEvent>

#include <array>
#include <ctime>
#include <vector>

namespace {

using namespace ostrel;

// Five moods: switching round them always asks for the one the four-mood cache let go.
constexpr std::array<PetState, 5> round = {PetState::idle, PetState::thinking, PetState::talking, PetState::working,
                                           PetState::celebrating};
// The view's redraws while the sprite bobs, and the frames and seconds of a minute of them.
constexpr double redrawsPerSecond = 30;
constexpr double secondsPerMinute = 60;

// The processor seconds a minute of idling took, one figure per run of BM_IdleRedraw.
std::vector<double>& idleMinutes() {
    static std::vector<double> minutes;
    return minutes;
}

void switchMoods(benchmark::State& state, const char* name, std::size_t moods) {
    VirtualTime time;
    ui::NuvoArt art(ui::NuvoArt::applicationFolder());
    ui::NuvoView view(time.makeExecutor("main"), art, [] { return false; });
    std::size_t next = 0;
    std::size_t frames = 0;
    bench::timed(state, name, [&] {
        view.showMood(round[next]);
        next = (next + 1) % moods;
        frames = view.frameCount();
        benchmark::DoNotOptimize(frames);
    });
    state.counters["frames"] = double(frames);
    const auto runs = bench::repetitions(bench::means()[name]);
    if (!runs.empty()) state.counters["ms_per_switch"] = runs.back() * 1000;
}

void BM_MoodSwitchCold(benchmark::State& state) {
    switchMoods(state, "cold", round.size());
}
BENCHMARK(BM_MoodSwitchCold)->Unit(benchmark::kMillisecond);

void BM_MoodSwitchCached(benchmark::State& state) {
    switchMoods(state, "cached", 2);
}
BENCHMARK(BM_MoodSwitchCached)->Unit(benchmark::kMicrosecond);

// One thirtieth of a second of the shown idle mascot: its frame timer in virtual time and one tick
// of the redraw timer at that moment, which paints only when the sprite moved (painted_share: the
// ticks that painted). The processor time is the whole process's
// (Qt may scale images on threads of its own), so a wait does not count and no thread's work is
// missed; a minute is 1800 of them.
// Counts the paints a widget really gets.
class PaintCount final : public QObject {
public:
    PaintCount(QWidget& widget, std::int64_t& count) : widget_(widget), count_(count) { widget_.installEventFilter(this); }
    ~PaintCount() override { widget_.removeEventFilter(this); }
    PaintCount(const PaintCount&) = delete;
    PaintCount& operator=(const PaintCount&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count_;
        return false;
    }

private:
    QWidget& widget_;
    std::int64_t& count_;
};

void BM_IdleRedraw(benchmark::State& state) {
    VirtualTime time;
    ui::NuvoArt art(ui::NuvoArt::applicationFolder());
    ui::NuvoView view(time.makeExecutor("main"), art, [] { return false; });
    view.showMood(PetState::idle);
    view.show();
    view.setPlaying(true);
    QApplication::processEvents();
    const std::clock_t start = std::clock();
    std::int64_t redraws = 0;
    std::int64_t paints = 0;
    PaintCount counting(view, paints);
    bench::timed(state, "idle", [&] {
        time.advance(1 / redrawsPerSecond);
        view.redrawIfMoved();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        ++redraws;
    });
    state.counters["painted_share"] = redraws > 0 ? double(paints) / double(redraws) : 0;
    const double cpuSeconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    const double perMinute = cpuSeconds / double(redraws) * redrawsPerSecond * secondsPerMinute;
    idleMinutes().push_back(perMinute);
    state.counters["bobbing"] = view.bob() ? 1 : 0;
    state.counters["cpu_ms_per_minute"] = perMinute * 1000;
    state.counters["core_percent"] = perMinute / secondsPerMinute * 100;
    view.hide();
}
BENCHMARK(BM_IdleRedraw)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runQtBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("mood switch, decoded over kept", "cold", "cached");
        if (!idleMinutes().empty()) {
            const double minute = ostrel::bench::median(idleMinutes());
            std::printf("idle mascot: %.0f ms of processor time a minute, %.2f %% of one core (median of %zu runs)\n",
                        minute * 1000, minute / secondsPerMinute * 100, idleMinutes().size());
        }
    });
}
