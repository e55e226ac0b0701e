/*
 * Runs the "nuvo" subcommands that exercise the assistant's side of a request without running the
 * agent. Prompt builds the agent's prompt from a context file, optional earlier exchanges and a
 * message or the suggest-only request. Schema prints the answer schema. Plan decodes an answer
 * file against the installed app IDs and the routine IDs taken from a store, and prints the plan
 * as one JSON line. Failures while reading or decoding are rethrown as option errors that name the
 * file or database.
 */
#include "Commands.hpp"
#include "Options.hpp"
#include "app/ai/InstalledApps.hpp"
#include "core/assistant/NuvoAsk.hpp"
#include "core/assistant/NuvoPlan.hpp"
#include "core/foundation/Json.hpp"
#include "core/learning/RoutineLearner.hpp"
#include "core/routines/RoutineBook.hpp"
#include "core/store/Store.hpp"

#include <iostream>
#include <limits>

namespace ostrel::dev {

namespace {

// Recursive: each suggestion's plan is encoded by this same function. Absent optional parts become
// JSON null, so every key is always present in the output.
json::Value planJSON(const NuvoAsk::Plan& plan) {
    // Stays null when the plan has no setup.
    json::Value setup = nullptr;
    if (plan.setup) {
        json::Value items = json::Value::array();
        for (const Item& item : plan.setup->items) {
            items.push_back(item.id());
        }
        // The form `ostrel-dev setup` reads a routine in.
        setup = {{"key", plan.setup->key.id()}, {"items", std::move(items)}, {"edits", plan.setup->edits.toJSON()}};
    }
    json::Value suggestions = json::Value::array();
    for (const NuvoAsk::Suggestion& suggestion : plan.suggestions) {
        suggestions.push_back({{"label", suggestion.label}, {"plan", planJSON(suggestion.plan)}});
    }
    const auto orNull = [](const std::optional<std::string>& text) {
        return text ? json::Value(*text) : json::Value();
    };
    return {{"reply", plan.reply},
            {"setup", std::move(setup)},
            {"routine", orNull(plan.routine)},
            {"newRoutine", plan.newRoutine ? plan.newRoutine->toJSON() : json::Value()},
            {"handoff", orNull(plan.handoff)},
            {"suggestions", std::move(suggestions)},
            {"dropped", plan.dropped}};
}

// Decoding errors are rewrapped with the path and the expected kind, e.g. "ctx.json is no context:
// …". Other errors from reading the file pass through unchanged.
template <class T>
T decodeFile(const Options& options, const std::string& path, const char* what) {
    try {
        return json::decodeValue<T>(json::parse(options.readFile(path, what)));
    } catch (const json::DecodingError& error) {
        throw options.error(path + " is no " + what + ": " + error.what());
    }
}

// The prompt of a request for the message, the context of the JSON file and the earlier exchanges
// of another, exactly as the agent reads it (no line break added).
int nuvoPromptCommand(const Arguments& arguments) {
    const Options options("nuvo prompt", arguments, {"--context", "--message", "--earlier"}, {"--suggest-only"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments, not \"" + options.positional().front() + "\"");
    }
    const auto contextFile = options.text("--context");
    if (!contextFile) {
        throw options.error("expects --context FILE");
    }
    const auto message = options.text("--message");
    // Exactly one of the two is required: equal values mean both or neither were given. For
    // example, --message hi with --suggest-only compares true == true and fails, and neither
    // option compares false == false and fails too.
    if (message.has_value() == options.flag("--suggest-only")) {
        throw options.error("expects either --message TEXT or --suggest-only");
    }
    const auto context = decodeFile<NuvoContext>(options, *contextFile, "context");
    std::vector<NuvoAsk::Exchange> earlier;
    if (const auto earlierFile = options.text("--earlier")) {
        earlier = decodeFile<std::vector<NuvoAsk::Exchange>>(options, *earlierFile, "list of exchanges");
    }
    // Without a message, the fixed suggest-only request stands in as the message.
    std::cout << NuvoAsk::prompt(message ? *message : NuvoAsk::suggestOnly, context, earlier);
    return 0;
}

int nuvoSchemaCommand(const Arguments& arguments) {
    const Options options("nuvo schema", arguments, {});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments, not \"" + options.positional().front() + "\"");
    }
    std::cout << NuvoAsk::schema();
    return 0;
}

// The plan of the answer in a file: apps from the desktop entries of the applications folders, routines
// from the routine book of the store, learned in the zone (default UTC).
int nuvoPlanCommand(const Arguments& arguments) {
    const Options options("nuvo plan", arguments, {"--db", "--folders", "--tz"});
    const std::string& answerFile = options.single("one answer file");
    const auto db = options.text("--db");
    if (!db) {
        throw options.error("expects --db DB");
    }
    // A given --tz is read through the options; otherwise UTC with en_US is used, as the command's
    // comment says.
    const Calendar calendar = options.text("--tz") ? options.calendar() : Calendar("UTC", "en_US");
    const std::string answer = options.readFile(answerFile, "answer");
    const auto dbFile = options.existingFile(*db);

    NuvoAsk::Names routines;
    // The store is opened read-only. Episodes over the full int64 range means all of them, and the
    // routine book's edits are applied over the learned routines before their key IDs are
    // collected. Any exception here is reported as an unreadable database.
    try {
        Store store(dbFile, Store::Access::reader);
        const auto learned = RoutineLearner::routines(
            store.episodes(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()),
            store.calendarSeries(), calendar);
        for (const Routine& routine : RoutineBook::apply(store.routineEdits(), learned)) {
            routines.insert(routine.key.id());
        }
    } catch (const std::exception& failure) {
        throw options.error("cannot read " + *db + ": " + failure.what());
    }
    const auto folders = options.folders("--folders");
    NuvoAsk::Names installed;
    // With --folders, only those folders are scanned; otherwise the default application folders
    // are used.
    for (const InstalledApps::App& app : folders ? InstalledApps::all(*folders, "en_US") : InstalledApps::all("en_US")) {
        installed.insert(app.bundleID);
    }

    // Only a decoding failure of the answer is rewrapped. A plan that decodes is printed as a
    // single JSON line.
    try {
        std::cout << json::encode(planJSON(NuvoAsk::plan(answer, installed, routines))) << '\n';
    } catch (const json::DecodingError& error) {
        throw options.error("the answer does not decode: " + std::string(error.what()));
    }
    return 0;
}

} // namespace

// "nuvo prompt|schema|plan": the assistant's side of a request without the agent; "nuvo talk":
// the whole conversation engine with one.
int nuvoCommand(const Arguments& arguments) {
    // The first argument picks the subcommand, and the rest is passed on without it. An empty or
    // unknown first argument falls through to the usage error below.
    if (!arguments.empty()) {
        const Arguments rest(arguments.begin() + 1, arguments.end());
        if (arguments.front() == "prompt") {
            return nuvoPromptCommand(rest);
        }
        if (arguments.front() == "schema") {
            return nuvoSchemaCommand(rest);
        }
        if (arguments.front() == "plan") {
            return nuvoPlanCommand(rest);
        }
        if (arguments.front() == "talk") {
            return nuvoTalkCommand(rest);
        }
    }
    throw CommandError("ostrel-dev nuvo: prompt, schema, plan or talk");
}

} // namespace ostrel::dev
