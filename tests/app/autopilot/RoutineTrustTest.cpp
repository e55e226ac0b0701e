// The words that say how a routine is trusted never promise what the autopilot would not do: Home's
// badge (the routine's learned moment, the student arriving) and the tray's line for a time cue
// (its own cue) each agree with the autopilot's own rules for every mode, trust and demotion.

#include "app/autopilot/RoutineTrust.hpp"

#include "app/home/RoutineRowText.hpp"
#include "app/shell/UpcomingEvent.hpp"
#include "core/learning/Autopilot.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/routines/Cue.hpp"
#include "platform/Settings.hpp"
#include "support/Items.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Mode = RoutineEdits::Mode;

const std::optional<Mode> modes[] = {std::nullopt, Mode::automatic, Mode::ask, Mode::off};
const TrustLevel trusts[] = {TrustLevel::observe, TrustLevel::suggest, TrustLevel::automate};

std::string describe(const std::optional<Mode>& mode, TrustLevel trust, bool demoted) {
    return std::string(mode ? toString(*mode) : "no mode") + ", " + std::string(toString(trust)) +
           (demoted ? ", demoted" : "");
}

// What the autopilot does with the routine at a moment, in the words that should promise it.
std::string promised(const Autopilot::Action& action, const std::optional<Mode>& mode) {
    const std::string verdict(Autopilot::caseName(action));
    if (verdict == "run") {
        return "Sets up by itself";
    }
    if (verdict == "ask") {
        return "Asks first";
    }
    return mode == Mode::off ? "Off" : "Still learning";
}

TEST(RoutineTrustTest, HomesBadgeSaysWhatTheAutopilotDoesWhenTheStudentArrives) {
    // Keys that no calendar streak governs: a weekly slot and a routine the student made.
    for (const ContextKey& key : {ContextKey::slot(2, 18, "wifi:home"), ContextKey::made("essay")}) {
        for (const auto& mode : modes) {
            for (const TrustLevel trust : trusts) {
                for (const bool demoted : {false, true}) {
                    SCOPED_TRACE(key.id() + ": " + describe(mode, trust, demoted));
                    Routine routine{key, {test::app("org.example.Notes")}, 3, 0.8, trust, {}};
                    routine.edits.mode = mode;
                    const Autopilot::Demoted set =
                        demoted ? Autopilot::Demoted{key.id()} : Autopilot::Demoted{};
                    const Autopilot::Action action =
                        Autopilot::action(Choice{routine, false}, Trigger::Kind::wake, set, Answers{});
                    EXPECT_EQ(RoutineRowText::trustBadge(trust, mode, demoted).text, promised(action, mode));
                }
            }
        }
    }
}

TEST(RoutineTrustTest, TheTrayLineOfATimeCueSaysWhatTheAutopilotDoesAtIt) {
    const Calendar calendar{"UTC", "en_US"};
    const std::int64_t now = static_cast<std::int64_t>(calendar.date(2025, 9, 15, 6, 0) * 1000); // a Monday
    const std::string id = ContextKey::made("essay").id();
    for (const auto& mode : modes) {
        for (const TrustLevel trust : trusts) {
            for (const bool demoted : {false, true}) {
                SCOPED_TRACE(describe(mode, trust, demoted));
                RoutineEdits edits;
                edits.added = {test::app("org.example.Notes")};
                edits.cues = {Cue{Cue::Time{{2}, 6 * 60 + 30}}};
                edits.mode = mode;
                Routine routine{ContextKey::made("essay"), edits.added, 0, 0, trust, edits};
                const Autopilot::Demoted set = demoted ? Autopilot::Demoted{id} : Autopilot::Demoted{};
                // The cue driver asks with the routine picked by its cue, as at an unlock, with no answers.
                const Autopilot::Action action =
                    Autopilot::action(Choice{routine, true}, Trigger::Kind::unlock, set, Answers{});

                const std::optional<UpcomingEvent> row =
                    UpcomingEvent::nextTimeCue({{id, edits}}, {}, now, calendar, {}, set);
                if (Autopilot::caseName(action) == "nothing") {
                    EXPECT_FALSE(row.has_value()) << "a line for a cue at which nothing happens";
                } else {
                    ASSERT_TRUE(row.has_value());
                    EXPECT_EQ(row->plan, promised(action, mode));
                }
            }
        }
    }
}

TEST(RoutineTrustTest, TheDemotedListIsReadAsTheAutopilotReadsIt) {
    Settings settings(Settings::inMemory);
    EXPECT_TRUE(RoutineTrust::demoted(settings).empty()) << "none stored";
    settings.set("demotedRoutines", SettingsArray{std::string("made:a"), std::string("event:caf\u00E9")});
    const Autopilot::Demoted ids = RoutineTrust::demoted(settings);
    EXPECT_EQ(ids.size(), 2U);
    EXPECT_TRUE(ids.contains("event:cafe\u0301")) << "ids compare as Unicode text";
    settings.set("demotedRoutines", SettingsArray{std::string("made:a"), SettingsValue(3.0)});
    EXPECT_TRUE(RoutineTrust::demoted(settings).empty()) << "one element that is not text demotes none";
    settings.set("demotedRoutines", std::string("made:a"));
    EXPECT_TRUE(RoutineTrust::demoted(settings).empty()) << "not an array";
}

} // namespace
} // namespace ostrel
