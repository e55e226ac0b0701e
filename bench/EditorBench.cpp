// The routine editor with a full routine (20 things to open, 10 moments): one change of the draft
// redrawn, the way a click in a section is (the section rebuilds its chips or pills, the window is
// painted again), for a moment changed and for a window place changed; beside opening the window
// and painting it the first time. A change should stay well inside a 60 Hz frame (16 ms).

#include "InstalledDesktop.hpp"
#include "QtBench.hpp"
#include "WindowOpening.hpp"
#include "app/editor/OpensEdits.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/editor/RoutineEditor.hpp"
#include "ui/editor/RoutineEditorWindow.hpp"
#include "ui/theme/ItemIconKeeper.hpp"
#include "ui/shots/EditorStage.hpp"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace ostrel;

Routine fullRoutine() {
    Routine routine{ContextKey::event("ma201")};
    for (int n = 0; n < 20; ++n) {
        const std::string number = std::to_string(n);
        switch (n % 3) {
        case 0:
            routine.items.push_back(*Item::app("org.example.App" + number));
            break;
        case 1:
            routine.items.push_back(*Item::document("/home/student/Notes/Week " + number + ".pdf"));
            break;
        default:
            routine.items.push_back(*Item::page("https://learn.example.edu/course/" + number));
            break;
        }
    }
    for (int n = 0; n < 10; ++n) {
        routine.edits.cues.push_back(Cue{Cue::Time{{2, 4}, 480 + 15 * n}});
    }
    routine.edits.putAway = {"org.example.Chat", "org.example.Music"};
    return routine;
}

struct OpenEditor {
    explicit OpenEditor(ui::shots::EditorStage& stage) {
        auto draft = std::make_unique<RoutineDraft>(fullRoutine(), std::vector<CalendarSeries>{{"ma201", "MA201", 0}},
                                                    false, stage.calendar(), stage.settings(),
                                                    [](const std::string&) { return std::optional<std::string>(); });
        editor = new ui::RoutineEditor(std::move(draft), stage.context(), {}, false, false);
        window.reset(ui::CloudWindow::make(ui::CloudWindow::editorSize, ui::CloudWindow::lightsAt, editor));
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
    }

    void paint(QImage& image) {
        // As the event loop does: layouts settle and the chips a rebuild replaced are deleted.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        image.fill(Qt::transparent);
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }

    ui::RoutineEditor* editor;
    std::unique_ptr<ui::CloudPanel> window;
};

void countChange(benchmark::State& state, const char* name) {
    const auto runs = bench::repetitions(bench::means()[name]);
    if (!runs.empty()) {
        state.counters["ms_per_change"] = runs.back() * 1000;
    }
}

void BM_EditorMomentChanged(benchmark::State& state) {
    ui::shots::EditorStage stage(MachineState::withOwnApp(), Calendar("Europe/Berlin", "en_US"));
    OpenEditor open(stage);
    QImage image(680, 820, QImage::Format_ARGB32_Premultiplied);
    open.paint(image);
    std::int64_t minute = 0;
    bench::timed(state, "moment", [&] {
        // The time picker writes the first moment: the When section rebuilds its eleven chips.
        open.editor->draft().replaceCue(0, Cue{Cue::Time{{2, 4}, 420 + (++minute % 60)}});
        open.paint(image);
    });
    countChange(state, "moment");
}
BENCHMARK(BM_EditorMomentChanged)->Unit(benchmark::kMillisecond);

void BM_EditorPlacementChanged(benchmark::State& state) {
    ui::shots::EditorStage stage(MachineState::withOwnApp(), Calendar("Europe/Berlin", "en_US"));
    OpenEditor open(stage);
    QImage image(680, 820, QImage::Format_ARGB32_Premultiplied);
    open.paint(image);
    bool left = false;
    bench::timed(state, "placement", [&] {
        // A pill's menu places the first app: the Opens section rebuilds its twenty pills.
        left = !left;
        OpensEdits::setPlacement(open.editor->draft(), "org.example.App0",
                                 left ? RoutineEdits::Placement::left() : RoutineEdits::Placement::right());
        open.paint(image);
    });
    countChange(state, "placement");
}
BENCHMARK(BM_EditorPlacementChanged)->Unit(benchmark::kMillisecond);

void BM_EditorRepainted(benchmark::State& state) {
    ui::shots::EditorStage stage(MachineState::withOwnApp(), Calendar("Europe/Berlin", "en_US"));
    OpenEditor open(stage);
    QImage image(680, 820, QImage::Format_ARGB32_Premultiplied);
    bench::timed(state, "repaint", [&] { open.paint(image); });
    countChange(state, "repaint");
}
BENCHMARK(BM_EditorRepainted)->Unit(benchmark::kMillisecond);

void BM_EditorOpened(benchmark::State& state) {
    ui::shots::EditorStage stage(MachineState::withOwnApp(), Calendar("Europe/Berlin", "en_US"));
    QImage image(680, 820, QImage::Format_ARGB32_Premultiplied);
    bench::timed(state, "open", [&] {
        OpenEditor open(stage);
        open.paint(image);
    });
    countChange(state, "open");
}
BENCHMARK(BM_EditorOpened)->Unit(benchmark::kMillisecond);

// The routine editor opened in full as the application opens it (RoutineEditorWindow: its cloud
// window, every section, the chips and pills with their icons), on the Qt loop, measured turn by
// turn until every icon has arrived. The routine opens 14 apps of a student's desktop, 3 documents
// and 3 pages, puts 2 apps away and has 10 moments; the apps and icons are the desktop's
// (InstalledDesktop). BM_EditorWindowOpenedFirst: no icon kept yet (the first opening of the
// process); BM_EditorWindowOpenedAgain: the icons kept from an earlier opening. longest_turn_ms is
// the median over the openings of each one's longest turn (aim: under 16).
Routine installedRoutine(const bench::InstalledDesktop& desktop) {
    Routine routine{ContextKey::event("ma201")};
    const auto& apps = desktop.apps();
    for (int n = 0; n < 20; ++n) {
        const std::string number = std::to_string(n);
        if (n % 7 == 3) {
            routine.items.push_back(*Item::document("/home/student/Notes/Week " + number + ".pdf"));
        } else if (n % 7 == 5) {
            routine.items.push_back(*Item::page("https://learn.example.edu/course/" + number));
        } else {
            routine.items.push_back(*Item::app(apps[static_cast<std::size_t>(n * 7) % apps.size()].appID));
        }
    }
    for (int n = 0; n < 10; ++n) {
        routine.edits.cues.push_back(Cue{Cue::Time{{2, 4}, 480 + 15 * n}});
    }
    routine.edits.putAway = {apps[1].appID, apps[2].appID};
    return routine;
}

void editorOpenings(benchmark::State& state, bool first) {
    static const bench::InstalledDesktop desktop;
    ui::shots::EditorStage stage(desktop.machine(MachineState::withOwnApp()), Calendar("Europe/Berlin", "en_US"));
    const auto open = [&] {
        return bench::measureOpening(
            [&] {
                auto draft = std::make_unique<RoutineDraft>(
                    installedRoutine(desktop), std::vector<CalendarSeries>{{"ma201", "MA201", 0}}, false,
                    stage.calendar(), stage.settings(), [](const std::string&) { return std::optional<std::string>(); });
                ui::RoutineEditorWindow::show(stage.context(), std::move(draft), false);
            },
            [] {
                // The form's sections come a turn each after the window shows: the opening ends with
                // the last of them.
                ui::RoutineEditor* editor = ui::RoutineEditorWindow::currentEditor();
                return editor != nullptr && editor->formComplete() && ui::ItemIconKeeper::instance().settled();
            },
            [&stage] { stage.time().settle(); });
    };
    if (!first) {
        open();
    }
    std::vector<double> longest;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ui::RoutineEditorWindow::close();
        if (first) {
            ui::ItemIconKeeper::instance().forget();
        }
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        const bench::Opening opening = open();
        if (!opening.finished) {
            state.SkipWithError("the editor did not show its icons within the deadline");
            break;
        }
        state.SetIterationTime(opening.untilDone);
        longest.push_back(opening.longestTurn);
        worst = std::max(worst, opening.longestTurn);
    }
    ui::RoutineEditorWindow::close();
    std::sort(longest.begin(), longest.end());
    state.counters["longest_turn_ms"] = longest.empty() ? 0 : longest[longest.size() / 2] * 1000;
    state.counters["worst_turn_ms"] = worst * 1000;
}

void BM_EditorWindowOpenedFirst(benchmark::State& state) {
    editorOpenings(state, true);
}
BENCHMARK(BM_EditorWindowOpenedFirst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_EditorWindowOpenedAgain(benchmark::State& state) {
    editorOpenings(state, false);
}
BENCHMARK(BM_EditorWindowOpenedAgain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runQtBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("one moment changed over a repaint alone", "moment", "repaint");
        ostrel::bench::printRatio("one window place changed over a repaint alone", "placement", "repaint");
        ostrel::bench::printRatio("opening the window over one moment changed", "open", "moment");
    });
}
