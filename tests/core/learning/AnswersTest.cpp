/*
 * Checks how Answers turns answer, run and undo observations into one record per routine id.
 * Judging by the cases, a record holds the current yes streak, the current no streak and the
 * number of counted asks, in that order. Observations are taken in time order, and ties keep the
 * order they were given in. An undo counts only when an earlier run with its id names the routine,
 * and then it ends the yes streak.
 */
#include "core/learning/Answers.hpp"

#include "core/learning/AnswerPayload.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "support/Observed.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Record = Answers::Record;
using test::undone;

// Builds the payload by plain concatenation, so the text and routine must hold no quotes or
// backslashes. Any text the streak rules do not know, such as "maybe" or "Yes", is skipped.
SignalObservation answer(std::int64_t ts, const std::string& routine, const std::string& text) {
    return {ts, Signal::quevAnswer, R"({"answer":")" + text + R"(","routine":")" + routine + R"("})"};
}
SignalObservation yes(std::int64_t ts, const std::string& routine = "event:algebra") {
    return answer(ts, routine, "yes");
}
SignalObservation no(std::int64_t ts, const std::string& routine = "event:algebra") {
    return answer(ts, routine, "no");
}
SignalObservation expired(std::int64_t ts, const std::string& routine = "event:algebra") {
    return answer(ts, routine, "expired");
}
// The run id is what an undo names. The item list and the final flag stay the same in every case.
SignalObservation ranRoutine(std::int64_t ts, const std::string& id,
                             const std::string& routine = "event:algebra") {
    return {ts, Signal::quevRun, json::encodeRecord(RunPayload{id, routine, {"app:com.apple.Notes"}, false})};
}
TEST(Answers, StreaksFollowTheAnswersInTimeOrder) {
    const struct {
        const char* name;
        std::vector<SignalObservation> observations;
        Record algebra;
    } cases[] = {
        {"nothing", {}, {0, 0, 0}},
        {"yes yes no", {yes(1), yes(2), no(3)}, {0, 1, 3}},
        {"no no yes", {no(1), no(2), yes(3)}, {1, 0, 3}},
        {"expired only asks", {yes(1), expired(2), yes(3)}, {2, 0, 3}},
        {"undo ends the yes streak", {yes(1), yes(2), yes(3), ranRoutine(4, "R"), undone(5, "R")}, {0, 0, 3}},
        {"undo keeps the noes", {no(1), ranRoutine(2, "R"), undone(3, "R")}, {0, 1, 1}},
        {"undo of an unknown run", {yes(1), undone(2, "R")}, {1, 0, 1}},
        {"undo before its run", {yes(1), undone(2, "R"), ranRoutine(3, "R")}, {1, 0, 1}},
        {"a tidy-up is no undo", {yes(1), ranRoutine(2, "R"), undone(3, "R", Signal::quevTidy)}, {1, 0, 1}},
        {"out of order", {no(20), yes(10)}, {0, 1, 2}},
        {"equal times keep their order", {no(10), yes(10)}, {1, 0, 2}},
        {"equal times keep their order, reversed", {yes(10), no(10)}, {0, 1, 2}},
        {"unknown answer text skipped", {yes(1), answer(2, "event:algebra", "maybe"), yes(3)}, {2, 0, 2}},
        {"payload that is not JSON", {yes(1), {2, Signal::quevAnswer, "yes"}}, {1, 0, 1}},
        {"answer payload under another signal", {{1, Signal::windowFocus, yes(1).payload}}, {0, 0, 0}},
        {"run re-recorded for another routine",
         {yes(1), ranRoutine(2, "R"), ranRoutine(3, "R", "event:physics"), undone(4, "R")},
         {1, 0, 1}},
        {"other routines apart", {yes(1), no(2, "event:physics"), yes(3)}, {2, 0, 2}},
    };
    // Each case reads only the algebra record, and a missing record reads as zeros.
    for (const auto& c : cases) {
        const Answers answers(c.observations);
        EXPECT_EQ(answers["event:algebra"], c.algebra) << c.name;
    }
}

TEST(Answers, RecordsOnlyRoutinesSomeAnswerOrUndoConcerned) {
    EXPECT_TRUE(Answers().records.empty());
    EXPECT_TRUE(Answers(std::vector<SignalObservation>{}).records.empty());
    EXPECT_EQ(Answers()["slot:2:19:unknown"], (Record{0, 0, 0}));

    // A run alone makes no record; its undo makes one of zeros.
    const Answers runOnly({ranRoutine(1, "R", "made:x")});
    EXPECT_TRUE(runOnly.records.empty());
    const Answers withUndo({ranRoutine(1, "R", "made:x"), undone(2, "R")});
    ASSERT_EQ(withUndo.records.size(), 1u);
    EXPECT_EQ(withUndo.records.at("made:x"), (Record{0, 0, 0}));

    // Unknown and differently cased answer texts make no record at all, so a skipped answer does
    // not even count as an ask.
    const Answers skipped({answer(1, "event:algebra", "maybe"), answer(2, "event:algebra", "Yes")});
    EXPECT_TRUE(skipped.records.empty());

    const Answers two({yes(1), no(2, "event:physics")});
    EXPECT_EQ(two.records.size(), 2u);
    EXPECT_EQ(two["event:physics"], (Record{0, 1, 1}));
}

// Composed and decomposed é land in one record, so the second yes extends the first to a streak of
// two asked twice.
TEST(Answers, RoutineIdsCompareAsUnicodeText) {
    const Answers answers({yes(1, "title:caf\u00E9"), yes(2, "title:cafe\u0301")});
    EXPECT_EQ(answers.records.size(), 1u);
    EXPECT_EQ(answers["title:cafe\u0301"], (Record{2, 0, 2}));
    EXPECT_EQ(Answers({yes(1, "title:caf\u00E9")}), Answers({yes(1, "title:cafe\u0301")}));
    // Equality compares the records, so the same answer under another routine, or a different
    // answer, makes the objects differ.
    EXPECT_NE(Answers({yes(1)}), Answers({no(1)}));
    EXPECT_NE(Answers({yes(1)}), Answers({yes(1, "event:physics")}));
}

} // namespace
} // namespace ostrel
