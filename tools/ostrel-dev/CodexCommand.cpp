/*
 * Runs the assistant bridge from the command line. It checks the one action word and builds a
 * Codex setup from --home and --install-command. It then runs that action on a Codex driven by a
 * thread executor named "ostrel-dev". Status, install and sign-in share one printer that reads the
 * executable after the action has run. Ask and handoff both need the prompt file, which is read
 * before they branch. Every JSON line goes through printLine and is flushed, so a reader sees each
 * handoff step as soon as it comes.
 */
#include "Commands.hpp"
#include "Options.hpp"
#include "app/assistant/Codex.hpp"
#include "core/foundation/Json.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"

#include <iostream>

namespace ostrel::dev {

namespace {

// Both usage errors for a missing or unknown action quote this one list, so they always name the
// same choices.
constexpr const char* actions = "status, install, sign-in, ask or handoff";

// Only these exact lowercase words match, so "Deep" or "fast" gives nullopt, which codexCommand
// turns into a usage error.
std::optional<Codex::Depth> depthNamed(const std::string& name) {
    if (name == "quick") {
        return Codex::Depth::quick;
    }
    if (name == "balanced") {
        return Codex::Depth::balanced;
    }
    if (name == "deep") {
        return Codex::Depth::deep;
    }
    return std::nullopt;
}

void printLine(const json::Value& value) {
    // The line is flushed at once so that a caller reading a pipe gets each handoff step as it is
    // printed, not when the buffer fills.
    std::cout << json::encode(value) << '\n' << std::flush;
}

} // namespace

// The agent bridge as the application runs it, with this process's environment (HOME replaced
// by --home): status, install and sign-in print {"executable", "status"}; ask prints the answer's
// bytes, or the failure's sentence on stderr with status 1; handoff prints each progress text as
// {"step"} and then {"result"} or {"failure"} (status 1). --install-command replaces the installer
// with a shell command, for tests.
int codexCommand(const Arguments& arguments) {
    const Options options("codex", arguments,
                          {"--home", "--prompt-file", "--schema-file", "--depth", "--screenshot", "--install-command"});
    const auto& positional = options.positional();
    // There must be exactly one positional word: a bare "codex" and "codex ask extra" both fail
    // here, before any Codex is built.
    if (positional.size() != 1) {
        throw options.error(std::string("expects ") + actions);
    }
    const std::string& action = positional[0];
    if (action != "status" && action != "install" && action != "sign-in" && action != "ask" && action != "handoff") {
        throw options.error(std::string("expects ") + actions + ", not \"" + action + "\"");
    }

    Codex::Setup setup;
    if (const auto home = options.text("--home")) {
        // Only a leading slash is checked: "~/x" and "rel/dir" are refused, while a "/missing"
        // folder that does not exist still passes.
        if (home->empty() || home->front() != '/') {
            throw options.error("--home expects an absolute folder");
        }
        // The whole process environment is copied and only HOME is replaced, so PATH and
        // everything else still reach the agent. Without --home, setup.environment is left unset.
        std::map<std::string, std::string> entries = Codex::processEnvironment();
        entries["HOME"] = *home;
        setup.environment = std::move(entries);
    }
    if (const auto command = options.text("--install-command")) {
        // The text runs through /bin/sh -c, so it may hold pipes, quoting and several commands.
        setup.installCommand = {"/bin/sh", "-c", *command};
    }
    const SystemClock clock;
    ThreadExecutor main("ostrel-dev", clock);
    Codex codex(main, setup);

    const auto printStatus = [&](Codex::Status status) {
        // The executable is read after the action has run, so install reports the path it has just
        // installed.
        const auto executable = codex.executable();
        json::Value result = json::Value::object();
        // The value is null when no executable is found.
        result["executable"] = executable ? json::Value(executable->string()) : json::Value(nullptr);
        result["status"] = std::string(Codex::statusName(status));
        printLine(result);
        return 0;
    };
    if (action == "status") {
        return printStatus(codex.status());
    }
    if (action == "install") {
        return printStatus(codex.install().status);
    }
    if (action == "sign-in") {
        return printStatus(codex.signIn());
    }

    // Ask and handoff both need the prompt, so it is checked here, before ask's own options.
    const auto promptFile = options.text("--prompt-file");
    if (!promptFile) {
        throw options.error(action + " expects --prompt-file FILE");
    }
    const std::string prompt = options.readFile(*promptFile, "prompt");
    if (action == "ask") {
        const auto schemaFile = options.text("--schema-file");
        if (!schemaFile) {
            throw options.error("ask expects --schema-file FILE");
        }
        const std::string schema = options.readFile(*schemaFile, "schema");
        // The depth is balanced unless --depth names another.
        Codex::Depth depth = Codex::Depth::balanced;
        if (const auto name = options.text("--depth")) {
            const auto named = depthNamed(*name);
            if (!named) {
                throw options.error("--depth expects quick, balanced or deep, not \"" + *name + "\"");
            }
            depth = *named;
        }
        std::optional<std::filesystem::path> screenshot;
        if (const auto path = options.text("--screenshot")) {
            screenshot = *path;
        }
        // Only ask's own failure is caught here; missing options and unreadable files were already
        // thrown above as usage errors for main.
        try {
            std::cout << codex.ask(prompt, schema, screenshot, depth) << std::flush;
            return 0;
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            return 1;
        }
    }
    Codex::Handoff running;
    try {
        // Each progress text is printed as its own {"step"} line while the handoff runs, before
        // the final result line.
        const std::string result = codex.handOff(prompt, running, [](const std::string& step) {
            printLine(json::Value::object({{"step", step}}));
        });
        printLine(json::Value::object({{"result", result}}));
        return 0;
    } catch (const std::exception& error) {
        // Unlike ask, handoff reports a failure on stdout as JSON, so a reader of the step stream
        // also gets the end of the stream.
        printLine(json::Value::object({{"failure", error.what()}}));
        return 1;
    }
}

} // namespace ostrel::dev
