// What the tray's next-up line and Home's trust badge promise once the student pressed Undo on a
// set-up: the routine now asks first (an undo demotes it), and both say so at once, without the
// student opening Home again or anything else reloading them.

#include "app/autopilot/Banner.hpp"
#include "app/home/RoutineRowText.hpp"
#include "app/home/RoutinesLoader.hpp"
#include "app/shell/AppModel.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/routines/Cue.hpp"
#include "core/store/Store.hpp"
#include "support/AppWorld.hpp"
#include "support/Items.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

const std::string notesApp = "org.example.Notes";

MachineState withNotes() {
    MachineState state = MachineState::withOwnApp();
    MachineState::InstalledApp notes;
    notes.appID = notesApp;
    notes.name = "Notes";
    state.installed.push_back(notes);
    return state;
}

TEST(TrustAfterUndoTest, TheTrayLineAndHomesBadgeAskFirstOnceTheStudentUndidTheSetUp) {
    using Mode = RoutineEdits::Mode;
    const struct {
        const char* name;
        std::optional<Mode> mode;
    } cases[] = {
        {"no mode of the student's", std::nullopt},
        {"set by the student to set up by itself", Mode::automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld world(withNotes()); // Monday 06:00 UTC
        const std::string id = ContextKey::made("essay").id();
        {
            // A routine the student made: it opens Notes on Mondays at 06:03 and 06:30.
            Store store(world.dir / "data" / "Quev" / "quev.sqlite");
            RoutineEdits edits;
            edits.name = "Essay hour";
            edits.added = {test::app(notesApp)};
            edits.cues = {Cue{Cue::Time{{2}, 6 * 60 + 3}}, Cue{Cue::Time{{2}, 6 * 60 + 30}}};
            edits.mode = c.mode;
            edits.pickUp = false;
            store.save(edits, id, world.time.clock().now());
        }
        AppModel& model = world.make();
        world.time.settle();
        ASSERT_NE(model.autopilot(), nullptr);

        // Home's routines page: loaded once when shown, and again on every change of routines.
        RoutinesLoader home({model.store(), true, nullptr, world.settings, world.runtime,
                             world.platform.workspace, world.calendar, model.autopilot()->planning()});
        const Subscription reloads = model.listen([&home](AppModel::Notification notification) {
            if (notification == AppModel::Notification::routinesChanged) {
                home.load();
            }
        });
        home.load();
        world.time.settle();
        const auto badge = [&]() -> std::string {
            if (!home.routines()) {
                return "not loaded";
            }
            const auto& rows = *home.routines();
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const LearnedRoutine& one) { return one.id() == id; });
            return row == rows.end()
                       ? "no row"
                       : RoutineRowText::trustBadge(row->routine.trust, row->routine.edits.mode, row->demoted)
                             .text;
        };
        const auto trayLine = [&]() -> std::string {
            const std::optional<UpcomingEvent>& next = model.nextUp();
            return next && next->routine == id ? next->plan : "not next up";
        };
        model.refresh();
        world.time.settle();
        ASSERT_EQ(badge(), "Sets up by itself");
        ASSERT_EQ(trayLine(), "Sets up by itself");

        // 06:03: the routine sets the computer up by itself and reports it with Undo, which the
        // student presses.
        world.time.advance(3 * 60 + 5);
        ASSERT_TRUE(model.autopilot()->lastRun().has_value()) << "the time cue set nothing up";
        ASSERT_TRUE(model.banner()->isShowing());
        model.banner()->press(Banner::Which::secondary);
        world.time.settle();
        ASSERT_FALSE(model.autopilot()->lastRun().has_value()) << "the set-up was not undone";

        EXPECT_EQ(trayLine(), "Asks first");
        EXPECT_EQ(badge(), "Asks first");

        // What the line promises is what happens: at 06:30 the autopilot asks.
        world.time.advance(27 * 60);
        ASSERT_TRUE(model.banner()->isShowing());
        EXPECT_TRUE(model.banner()->isQuestionPending()) << "the routine ran instead of asking";
    }
}

} // namespace
} // namespace ostrel
