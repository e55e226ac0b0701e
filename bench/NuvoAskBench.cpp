// The assistant's side of one request: the prompt built from the context record and the answer
// checked into a plan, beside encoding the context alone, which every prompt must pay.

#include "Timing.hpp"
#include "core/assistant/NuvoAsk.hpp"
#include "core/assistant/NuvoPlan.hpp"

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using ostrel::NuvoContext;
namespace NuvoAsk = ostrel::NuvoAsk;

// The routines' app items index into the installed list modulo installedCount, so every app a
// routine names is one of App0 to App299.
constexpr int installedCount = 300;
constexpr int routineCount = 150;

std::string number(int i) {
    return std::to_string(i);
}

// A student's computer: 300 installed apps, a dozen open, a week's events and 150 routines of four
// items each.
const NuvoContext& context() {
    // An immediately invoked lambda fills the context on the first call only. Later calls return
    // the same object, so every benchmark encodes identical data.
    static const NuvoContext built = [] {
        NuvoContext context;
        context.now = "Monday 8 September 2025 at 09:55";
        context.frontApp = "org.example.App7";
        context.browserTab = "Kinematics, week 3 \u2014 https://moodle.example.edu/course/view.php?id=4711";
        for (int i = 0; i < installedCount; ++i) {
            context.installedApps.push_back("org.example.App" + number(i));
        }
        for (int i = 0; i < 12; ++i) {
            // Open app i has no window title when i is divisible by 3, and its fourth field is
            // true when i is divisible by 5. Of the twelve, apps 0, 3, 6 and 9 have no title, and
            // 0, 5 and 10 have the flag set.
            context.openApps.push_back({"App " + number(i), "org.example.App" + number(i),
                                        i % 3 == 0 ? std::nullopt : std::optional<std::string>("Window " + number(i)),
                                        i % 5 == 0});
        }
        for (int i = 0; i < 8; ++i) {
            // Event i is at 9 + i o'clock, so the eight events run from 9:00 to 16:00.
            context.events.push_back({"Lecture " + number(i), "today at " + number(9 + i) + ":00"});
        }
        for (int i = 0; i < routineCount; ++i) {
            // Routine i names App(i mod 300), App(7i mod 300), course page id 1000 + i and a notes
            // document. For example, routine 50 names App50 twice, since 350 mod 300 = 50.
            context.routines.push_back(
                {"event:course-" + number(i),
                 "Course " + number(i),
                 {"app:org.example.App" + number(i % installedCount),
                  "app:org.example.App" + number((i * 7) % installedCount),
                  "page:https://moodle.example.edu/course/view.php?id=" + number(1000 + i),
                  "document:/home/student/Courses/Course " + number(i) + "/notes.odt"}});
        }
        return context;
    }();
    return built;
}

// These are six earlier request-and-reply pairs passed to prompt() as the conversation so far.
// Each benchmark builds them before its timed loop.
std::vector<NuvoAsk::Exchange> earlier() {
    std::vector<NuvoAsk::Exchange> exchanges;
    for (int i = 0; i < 6; ++i) {
        exchanges.push_back({"Open my notes for course " + number(i),
                             "Opened your notes for course " + number(i) + " beside the browser."});
    }
    return exchanges;
}

// An answer that uses every kind of action and three suggestions.
const std::string answer = R"({
  "reply": "Physics is set up: the course page is open, the notes are on the left and the chat is hidden.",
  "actions": [
    {"kind": "run_routine", "app": "", "url": "", "path": "", "placement": "", "routine": "event:course-42", "name": "", "items": []},
    {"kind": "open_app", "app": "org.example.App7", "url": "", "path": "", "placement": "", "routine": "", "name": "", "items": []},
    {"kind": "open_page", "app": "", "url": "https://moodle.example.edu/course/view.php?id=4711", "path": "", "placement": "", "routine": "", "name": "", "items": []},
    {"kind": "place_window", "app": "org.example.App12", "url": "", "path": "", "placement": "left", "routine": "", "name": "", "items": []},
    {"kind": "hide_app", "app": "org.example.App250", "url": "", "path": "", "placement": "", "routine": "", "name": "", "items": []},
    {"kind": "mute", "app": "", "url": "", "path": "", "placement": "", "routine": "", "name": "", "items": []},
    {"kind": "make_routine", "app": "", "url": "", "path": "", "placement": "", "routine": "", "name": "Physics lab", "items": ["app:org.example.App3", "page:https://lab.example.edu/", "note:org.example.Notes:Lab"]}
  ],
  "handoff": "",
  "suggestions": [
    {"label": "Put Notes beside Helium", "actions": [{"kind": "place_window", "app": "org.example.App20", "url": "", "path": "", "placement": "right", "routine": "", "name": "", "items": []}], "handoff": ""},
    {"label": "Start chemistry", "actions": [{"kind": "run_routine", "app": "", "url": "", "path": "", "placement": "", "routine": "event:course-7", "name": "", "items": []}], "handoff": ""},
    {"label": "Book the lab", "actions": [], "handoff": "Book a lab slot for Thursday afternoon on the lab site."}
  ]
})";

// What the conversation engine hands the plan: the apps and routine ids of the context.
NuvoAsk::Plan planOf(const NuvoContext& context) {
    // These are the sets that plan() receives with the answer. Every routine id the answer names
    // (event:course-42, event:course-7) and every app it names (App7, App12, App20, App250) is
    // present in them.
    const NuvoAsk::Names installed(context.installedApps.begin(), context.installedApps.end());
    NuvoAsk::Names routines;
    for (const NuvoContext::RoutineSummary& routine : context.routines) {
        routines.insert(routine.id);
    }
    // Both sets are rebuilt on every call, so the timed "plan" includes copying 300 app names and
    // inserting 150 routine ids as well as reading the answer.
    return NuvoAsk::plan(answer, installed, routines);
}

void BM_ContextAlone(benchmark::State& state) {
    // This is the baseline: the context's text alone. Its time under "context" is the denominator
    // of every ratio printed in main.
    ostrel::bench::timed(state, "context", [] { benchmark::DoNotOptimize(context().promptText()); });
}
BENCHMARK(BM_ContextAlone)->Unit(benchmark::kMicrosecond);

void BM_Prompt(benchmark::State& state) {
    const auto exchanges = earlier();
    // Each turn uses the same request text, the shared context and the six exchanges.
    ostrel::bench::timed(state, "prompt", [&] {
        benchmark::DoNotOptimize(NuvoAsk::prompt("Physics time", context(), exchanges));
    });
}
BENCHMARK(BM_Prompt)->Unit(benchmark::kMicrosecond);

void BM_Plan(benchmark::State& state) {
    ostrel::bench::timed(state, "plan", [] { benchmark::DoNotOptimize(planOf(context())); });
    // planOf runs once more, after the timed loop, only to report how many suggestions the plan
    // kept. The answer offers three.
    state.counters["suggestions"] = static_cast<double>(planOf(context()).suggestions.size());
}
BENCHMARK(BM_Plan)->Unit(benchmark::kMicrosecond);

// One request's share: the prompt, then the plan of its answer.
void BM_PromptAndPlan(benchmark::State& state) {
    const auto exchanges = earlier();
    // Both steps share one timed body, so "prompt and plan" is one request's whole share.
    ostrel::bench::timed(state, "prompt and plan", [&] {
        benchmark::DoNotOptimize(NuvoAsk::prompt("Physics time", context(), exchanges));
        benchmark::DoNotOptimize(planOf(context()));
    });
}
BENCHMARK(BM_PromptAndPlan)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runBenchmarks(argc, argv, [] {
        // Each ratio sets a named time against the context's. An aim of 3 allows a whole request
        // to cost three times the context's encoding alone.
        ostrel::bench::printRatio("prompt and plan over the context alone (aim: 3 or less)", "prompt and plan",
                                  "context");
        ostrel::bench::printRatio("prompt over the context alone", "prompt", "context");
        ostrel::bench::printRatio("plan over the context alone", "plan", "context");
    });
}
