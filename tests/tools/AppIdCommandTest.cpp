// app-id as a program, on the desktop entries Debian's office packages install: the classes the
// suite's windows carry name its parts, and a process that shows its splash first is the part its
// first document window names.

#include "core/foundation/Json.hpp"
#include "support/RunProgram.hpp"

#include <filesystem>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::runProgram;

// The applications folder scripts/test.sh fills from the packages' own .deb files.
#ifndef OSTREL_DEBIAN_ENTRIES
#error "OSTREL_DEBIAN_ENTRIES must name the folder of the fetched Debian desktop entries"
#endif

// Every test runs `app-id` against the folder of fetched Debian desktop entries; the folder comes
// from a build-time macro that the `#error` above requires.
class AppIdCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The Writer entry stands for the whole folder. When it is missing, GTEST_SKIP in SetUp
        // skips the test body, so the test reports skipped rather than failed.
        if (!fs::exists(folder / "libreoffice-writer.desktop")) {
            GTEST_SKIP() << "no Debian desktop entries in " << folder
                         << ": scripts/test.sh fetches them (scripts/fetch-desktop-entries.sh) before running the tests";
        }
    }

    // The case's options go between the subcommand name and the fixed `--folders` and `--exe`
    // pair, so every case looks only in `folder` and runs as soffice.bin; `arguments` is taken by
    // value, so the case's own vector stays as it is.
    test::ProgramResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "app-id");
        arguments.insert(arguments.end(), {"--folders", folder.string(), "--exe", "/usr/lib/libreoffice/program/soffice.bin"});
        return runProgram(OSTREL_DEV_PATH, arguments);
    }

    // Builds the expected record for an entry, e.g. app("libreoffice-calc", "LibreOffice Calc")
    // gives id libreoffice-calc, that name, and path folder/libreoffice-calc.desktop.
    json::Value app(const std::string& id, const std::string& name) const {
        return {{"id", id}, {"name", name}, {"path", (folder / (id + ".desktop")).string()}};
    }

    // This in-class initializer runs when the fixture is constructed, so `folder` is set before
    // SetUp checks it.
    const fs::path folder = OSTREL_DEBIAN_ENTRIES;
};

// Each suite class maps to the entry of the same id, while class Soffice with instance soffice
// matches no entry and prints only a null id, with no name or path.
TEST_F(AppIdCommand, EachWindowClassOfTheSuiteNamesItsPart) {
    const struct {
        std::vector<std::string> options;
        json::Value printed;
    } cases[] = {
        {{"--class", "libreoffice-writer", "--instance", "libreoffice"}, app("libreoffice-writer", "LibreOffice Writer")},
        {{"--class", "libreoffice-calc", "--instance", "libreoffice"}, app("libreoffice-calc", "LibreOffice Calc")},
        {{"--class", "libreoffice-impress", "--instance", "libreoffice"}, app("libreoffice-impress", "LibreOffice Impress")},
        {{"--class", "Soffice", "--instance", "soffice"}, {{"id", nullptr}}},
    };
    for (const auto& one : cases) {
        const auto result = run(one.options);
        ASSERT_EQ(result.status, 0) << result.err;
        // The output must be exactly one JSON line equal to `printed`; options[1] is the class or
        // the window list, which names the failing case.
        EXPECT_EQ(test::jsonLines(result.out), std::vector<json::Value>{one.printed}) << one.options[1];
    }
}

TEST_F(AppIdCommand, AProcessIsThePartItsFirstDocumentWindowNamesNeverItsSplash) {
    // Extends an expected app record with the `shown` and `decided` flags; `app` is a copy, so the
    // record `app()` returned is untouched.
    const auto with = [](json::Value app, bool shown, bool decided) {
        app["shown"] = shown;
        app["decided"] = decided;
        return app;
    };
    // The first two cases give a splash alone, as a list or as single options: it counts as
    // neither shown nor decided, and it names no part. In each later list, the first document
    // window after the splash decides, e.g. splash, calc, writer gives Calc.
    const std::string splash = R"({"class": "Soffice", "instance": "soffice", "type": "splash"})";
    const std::string writer = R"({"class": "libreoffice-writer", "instance": "libreoffice"})";
    const std::string calc = R"({"class": "libreoffice-calc", "instance": "libreoffice"})";
    const std::string impress = R"({"class": "libreoffice-impress", "instance": "libreoffice", "type": "normal"})";
    // A dialog with a class no entry names is shown with its class as the name but leaves the
    // process undecided, until a named window such as Writer follows it.
    const std::string helper = R"({"class": "Soffice", "instance": "soffice", "type": "dialog"})";
    const struct {
        std::vector<std::string> options;
        json::Value printed;
    } cases[] = {
        {{"--windows", "[" + splash + "]"}, {{"id", nullptr}, {"shown", false}, {"decided", false}}},
        {{"--class", "Soffice", "--instance", "soffice", "--type", "splash"}, {{"id", nullptr}, {"shown", false}, {"decided", false}}},
        {{"--windows", "[" + splash + "," + writer + "]"}, with(app("libreoffice-writer", "LibreOffice Writer"), true, true)},
        {{"--windows", "[" + splash + "," + calc + "," + writer + "]"}, with(app("libreoffice-calc", "LibreOffice Calc"), true, true)},
        {{"--windows", "[" + splash + "," + impress + "," + calc + "]"},
         with(app("libreoffice-impress", "LibreOffice Impress"), true, true)},
        // A window no entry names stands in until one does.
        {{"--windows", "[" + helper + "]"}, {{"id", nullptr}, {"name", "Soffice"}, {"shown", true}, {"decided", false}}},
        {{"--windows", "[" + helper + "," + writer + "]"}, with(app("libreoffice-writer", "LibreOffice Writer"), true, true)},
        {{"--class", "libreoffice-writer", "--type", "normal"}, with(app("libreoffice-writer", "LibreOffice Writer"), true, true)},
    };
    for (const auto& one : cases) {
        const auto result = run(one.options);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(test::jsonLines(result.out), std::vector<json::Value>{one.printed}) << one.options[1];
    }
}

// Each case is handed to test::refusedInOneLine with the command name and the phrase its refusal
// must contain, e.g. an empty array and a non-array both bring "non-empty JSON array".
TEST_F(AppIdCommand, RefusesWindowsItCannotRead) {
    const struct {
        std::vector<std::string> options;
        const char* said;
    } cases[] = {
        {{}, "needs --class or --windows"},
        {{"--windows", "{}"}, "non-empty JSON array"},
        {{"--windows", "[]"}, "non-empty JSON array"},
        {{"--windows", "[1]"}, "each of --windows is an object"},
        {{"--windows", "[{\"class\": 5}]"}, "\"class\" is text"},
        {{"--windows", "[{\"class\": \"a\", \"type\": \"toolbar\"}]"}, "not \"toolbar\""},
        {{"--windows", "[{\"class\": \"a\"}]", "--class", "b"}, "no --class"},
        {{"--class", "a", "--type", "popup"}, "not \"popup\""},
        {{"--windows", "not json"}, "is not JSON"},
    };
    for (const auto& one : cases) {
        EXPECT_TRUE(test::refusedInOneLine(run(one.options), "app-id", one.said)) << one.said;
    }
}

} // namespace
} // namespace ostrel
