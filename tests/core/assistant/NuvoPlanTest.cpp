/*
 * Tests NuvoAsk::plan, which turns an assistant's JSON answer into a Plan. A Plan carries a
 * one-off setup routine, at most one routine to run, at most one new routine, a trimmed reply and
 * handoff, a few suggestions that are plans of their own, and notes on every action it refused.
 * Every answer passes through planOf with the same installed app names and routine ids. setupOf
 * flattens a setup into JSON so that table rows written with setup() compare with one EXPECT_EQ.
 * The NuvoPlanDocuments fixture builds real files, links and pipes, because whether a document
 * opens depends on the file system and not on its text.
 */
#include "core/assistant/NuvoPlan.hpp"

#include "core/assistant/NuvoAsk.hpp"
#include "support/Items.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <map>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using NuvoAsk::Plan;

// Only these app names count as installed, so an action naming any other app, such as
// "org.example.Nope", is refused with an "unknown app" note.
const NuvoAsk::Names installed = {"firefox-esr", "org.gnome.Calculator", "code"};
// The routine ids that run_routine accepts; any other id is noted as refused.
const NuvoAsk::Names routines = {"event:physics", "made:A1"};

// Every case passes the same names, so the rows of a table differ only in the answer text.
Plan planOf(const std::string& answer) {
    return NuvoAsk::plan(answer, installed, routines);
}

// An answer with these actions (a JSON array's members) and nothing else.
std::string withActions(const std::string& actions) {
    // The reply is always "Done.", which the first table checks is carried through unchanged. An
    // empty actions string yields "actions": [], a valid answer that does nothing.
    return R"({"reply": "Done.", "actions": [)" + actions + "]}";
}

// What the one-off set-up of a plan does, in a form a table can spell out: its items, the apps it
// hides, where it places windows and whether it mutes; null without a set-up.
json::Value setupOf(const Plan& plan) {
    // A plan whose every action was refused has no setup, so such rows expect nullptr.
    if (!plan.setup) {
        return nullptr;
    }
    json::Value layout = json::Value::object();
    for (const auto& [app, placement] : plan.setup->edits.layout) {
        // Each placement is spelled by the key of the first member of its JSON form, so a left
        // placement shows up as "left" and can be written as plain text in a table row.
        layout[app] = placement.toJSON().begin().key();
    }
    // Items are compared by their ids, such as "app:code", which keeps their order and any
    // duplicates visible.
    return {{"items", test::ids(plan.setup->items)},
            {"putAway", plan.setup->edits.putAway},
            {"layout", layout},
            {"mute", plan.setup->edits.mute}};
}

// Builds an expected value in exactly the shape setupOf produces. The defaults let a row give only
// items, e.g. setup({"app:code"}, {}, {{"code", "left"}}) for a placed window.
json::Value setup(std::vector<std::string> items, std::vector<std::string> putAway = {},
                  std::map<std::string, std::string> layout = {}, bool mute = false) {
    return {{"items", items}, {"putAway", putAway}, {"layout", layout}, {"mute", mute}};
}

// Each row lists actions and expects the flattened setup and the notes for what was dropped. The
// notes have two forms: a kind that is not known exactly is noted as its bare text ("Open_App"),
// while a known kind with a bad argument is noted as "kind: detail". Opening an app twice keeps
// one item, and placing an app also opens it. Hiding an app removes it from the items whether the
// open comes before or after, yet the hide alone still makes a setup.
TEST(NuvoPlan, ActionsBecomeTheSetupOrANoteEach) {
    const struct {
        const char* name;
        std::string actions;
        json::Value setup;
        std::vector<std::string> dropped;
    } cases[] = {
        {"no actions", "", nullptr, {}},
        {"an installed app", R"({"kind": "open_app", "app": "firefox-esr"})", setup({"app:firefox-esr"}), {}},
        {"an app twice",
         R"({"kind": "open_app", "app": "code"}, {"kind": "open_app", "app": "code"})",
         setup({"app:code"}),
         {}},
        {"an unknown app", R"({"kind": "open_app", "app": "org.example.Nope"})", nullptr,
         {"open_app: unknown app org.example.Nope"}},
        {"an app not named", R"({"kind": "open_app"}, {"kind": "open_app", "app": null})", nullptr,
         {"open_app: unknown app ", "open_app: unknown app "}},
        {"a web page", R"({"kind": "open_page", "url": "https://example.edu/physics?week=3"})",
         setup({"page:https://example.edu/physics?week=3"}), {}},
        {"a scheme in capitals keeps its text", R"({"kind": "open_page", "url": "HTTP://Example.edu/a"})",
         setup({"page:HTTP://Example.edu/a"}), {}},
        {"the same page twice",
         R"({"kind": "open_page", "url": "http://a.org/"}, {"kind": "open_page", "url": "http://a.org/"})",
         setup({"page:http://a.org/"}),
         {}},
        {"pages that are no web pages",
         R"({"kind": "open_page", "url": "ftp://example.edu/f"}, {"kind": "open_page", "url": "example.edu/notes"},
            {"kind": "open_page", "url": "https:///notes"}, {"kind": "open_page", "url": "file:///etc/passwd"},
            {"kind": "open_page", "url": "javascript:history.back"}, {"kind": "open_page", "url": "https://a b.org/"},
            {"kind": "open_page"})",
         nullptr,
         {"open_page: ftp://example.edu/f", "open_page: example.edu/notes", "open_page: https:///notes",
          "open_page: file:///etc/passwd", "open_page: javascript:history.back", "open_page: https://a b.org/",
          "open_page: "}},
        {"a window placed", R"({"kind": "place_window", "app": "code", "placement": "left"})",
         setup({"app:code"}, {}, {{"code", "left"}}), {}},
        {"a later placement of the same app wins",
         R"({"kind": "place_window", "app": "code", "placement": "left"},
            {"kind": "place_window", "app": "code", "placement": "full"})",
         setup({"app:code"}, {}, {{"code", "full"}}),
         {}},
        {"placing and opening one app opens it once",
         R"({"kind": "place_window", "app": "code", "placement": "right"}, {"kind": "open_app", "app": "code"})",
         setup({"app:code"}, {}, {{"code", "right"}}),
         {}},
        {"placements that are none",
         R"({"kind": "place_window", "app": "code", "placement": ""}, {"kind": "place_window", "app": "code"},
            {"kind": "place_window", "app": "code", "placement": "Left"},
            {"kind": "place_window", "app": "nope", "placement": "left"})",
         nullptr,
         {"place_window: ", "place_window: ", "place_window: Left", "place_window: unknown app nope"}},
        {"hiding wins over opening",
         R"({"kind": "open_app", "app": "code"}, {"kind": "hide_app", "app": "code"},
            {"kind": "hide_app", "app": "code"}, {"kind": "open_app", "app": "firefox-esr"})",
         setup({"app:firefox-esr"}, {"code"}),
         {}},
        {"a hidden app alone is still a setup",
         R"({"kind": "hide_app", "app": "code"}, {"kind": "open_app", "app": "code"})",
         setup({}, {"code"}),
         {}},
        {"hiding an unknown app", R"({"kind": "hide_app", "app": "org.example.Chat"})", nullptr,
         {"hide_app: unknown app org.example.Chat"}},
        {"a lone mute", R"({"kind": "mute"})", setup({}, {}, {}, true), {}},
        {"kinds are exact", R"({"kind": "Open_App", "app": "code"}, {"kind": "close_app", "app": "code"})",
         nullptr, {"Open_App", "close_app"}},
        {"the rest counts after a refusal",
         R"({"kind": "open_app", "app": "nope"}, {"kind": "mute"}, {"kind": "open_app", "app": "code"})",
         setup({"app:code"}, {}, {}, true),
         {"open_app: unknown app nope"}},
    };
    // SCOPED_TRACE puts the row's name on any failure inside the loop body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = planOf(withActions(c.actions));
        EXPECT_EQ(setupOf(plan), c.setup);
        EXPECT_EQ(plan.dropped, c.dropped);
        EXPECT_EQ(plan.reply, "Done.");
        // None of these kinds touches routine, newRoutine or suggestions, and these checks hold
        // that for every row.
        EXPECT_FALSE(plan.routine);
        EXPECT_FALSE(plan.newRoutine);
        EXPECT_TRUE(plan.suggestions.empty());
    }
}

// Checks the whole Routine a setup builds, not just its flattened form: its context key is
// made("nuvo"), its only item is the placed app, and its edits carry the placement, the hidden app
// and the mute.
TEST(NuvoPlan, TheSetupIsAOneOffRoutineThatPicksNothingUp) {
    const Plan plan = planOf(withActions(R"({"kind": "place_window", "app": "code", "placement": "left"},
        {"kind": "hide_app", "app": "firefox-esr"}, {"kind": "mute"})"));
    // The expected edits are built field by field. The hidden firefox-esr is in putAway and not in
    // the items, and pickUp is false.
    RoutineEdits edits;
    edits.putAway = {"firefox-esr"};
    edits.layout = {{"code", RoutineEdits::Placement::left()}};
    edits.mute = true;
    edits.pickUp = false;
    // The remaining arguments, 0, 1.0 and TrustLevel::suggest, are taken exactly as plan produces
    // them.
    const Routine expected{ContextKey::made("nuvo"), {test::app("code")}, 0, 1.0, TrustLevel::suggest, edits};
    // ASSERT stops the test before *plan.setup is dereferenced on an empty optional.
    ASSERT_TRUE(plan.setup);
    EXPECT_EQ(*plan.setup, expected);
}

// The first run_routine that names a known id wins. A later known id is ignored without a note,
// while an unknown or empty id is noted and does not block a later known one.
TEST(NuvoPlan, OnlyTheFirstKnownRoutineRuns) {
    const struct {
        const char* name;
        std::string actions;
        std::optional<std::string> routine;
        std::vector<std::string> dropped;
    } cases[] = {
        {"a known routine", R"({"kind": "run_routine", "routine": "event:physics"})", "event:physics", {}},
        {"two known routines: the first stays, the second is no mistake",
         R"({"kind": "run_routine", "routine": "made:A1"}, {"kind": "run_routine", "routine": "event:physics"})",
         "made:A1",
         {}},
        {"an unknown routine before a known one",
         R"({"kind": "run_routine", "routine": "event:maths"}, {"kind": "run_routine", "routine": "event:physics"})",
         "event:physics",
         {"run_routine: event:maths"}},
        {"no routine named", R"({"kind": "run_routine"}, {"kind": "run_routine", "routine": ""})", std::nullopt,
         {"run_routine: ", "run_routine: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = planOf(withActions(c.actions));
        EXPECT_EQ(plan.routine, c.routine);
        EXPECT_EQ(plan.dropped, c.dropped);
        EXPECT_FALSE(plan.setup); // running a routine is no one-off setup
    }
}

// Leading and trailing blanks are trimmed, including U+00A0 and U+2028 in the last row. A handoff
// that becomes empty turns into nullopt, but an empty reply stays the empty string.
TEST(NuvoPlan, ReplyAndHandoffAreTrimmed) {
    const struct {
        std::string answer;
        std::string reply;
        std::optional<std::string> handoff;
    } cases[] = {
        {R"({"reply": "  Done!\n", "actions": []})", "Done!", std::nullopt},
        {R"({"reply": "Shall I?", "actions": [], "handoff": " Fill in the form.\n "})", "Shall I?",
         "Fill in the form."},
        {R"({"reply": "", "actions": [], "handoff": " \n\t"})", "", std::nullopt},
        {R"({"reply": "\u00a0x\u2028", "actions": [], "handoff": null})", "x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const Plan plan = planOf(c.answer);
        EXPECT_EQ(plan.reply, c.reply);
        EXPECT_EQ(plan.handoff, c.handoff);
    }
}

// Decoding throws json::DecodingError when a field the plan needs is missing, null or of the wrong
// type: reply, actions, each action's kind, each suggestion's label. Null or missing optional
// fields and unknown keys are accepted. A top-level list, a fenced block, empty text, broken JSON
// or invalid UTF-8 all fail.
TEST(NuvoPlan, DecodingIsLenientOnlyWhereThePlanCanDoWithout) {
    const struct {
        const char* name;
        std::string answer;
        bool decodes;
    } cases[] = {
        {"suggestions and handoff missing", R"({"reply": "Hi", "actions": []})", true},
        {"optional fields null or missing", R"({"reply": "Hi", "actions": [{"kind": "mute", "app": null}],
            "handoff": null, "suggestions": [{"label": "Mute", "actions": null}]})",
         true},
        {"keys of no field are ignored", R"({"reply": "Hi", "actions": [], "mood": 3, "extra": {"a": [1]}})",
         true},
        {"actions missing", R"({"reply": "Hi"})", false},
        {"reply missing", R"({"actions": []})", false},
        {"reply null", R"({"reply": null, "actions": []})", false},
        {"actions null", R"({"reply": "Hi", "actions": null})", false},
        {"an action's kind null", R"({"reply": "Hi", "actions": [{"kind": null, "app": "code"}]})", false},
        {"an action's kind missing", R"({"reply": "Hi", "actions": [{"app": "code"}]})", false},
        {"a suggestion's label null", R"({"reply": "Hi", "actions": [], "suggestions": [{"label": null}]})",
         false},
        {"a fifth suggestion's label missing",
         R"({"reply": "Hi", "actions": [], "suggestions": [{"label": "a"}, {"label": "b"}, {"label": "c"},
            {"label": "d"}, {"actions": []}]})",
         false},
        {"a number for a text", R"({"reply": "Hi", "actions": [{"kind": "open_app", "app": 5}]})", false},
        {"a number among the items",
         R"({"reply": "Hi", "actions": [{"kind": "make_routine", "items": ["app:code", 1]}]})", false},
        {"a text for a list", R"({"reply": "Hi", "actions": "mute"})", false},
        {"a list for the answer", R"([{"reply": "Hi", "actions": []}])", false},
        {"not JSON", R"({"reply": "Hi", "actions": [})", false},
        {"a fenced answer", "```json\n{\"reply\": \"Hi\", \"actions\": []}\n```", false},
        {"nothing", "", false},
        {"bytes that are not UTF-8", "{\"reply\": \"Hi \xFF\", \"actions\": []}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that decode only need to not throw. Rows that fail must throw exactly
        // json::DecodingError and not some other exception.
        if (c.decodes) {
            EXPECT_NO_THROW(planOf(c.answer));
        } else {
            EXPECT_THROW(planOf(c.answer), json::DecodingError);
        }
    }
}

// make_routine keeps the usable items in their given order and keeps duplicates. Notes, folders,
// unknown apps and non-web pages are dropped without a note, while refused documents are noted as
// open_document. A name is trimmed of blanks, including U+3000, but not of line breaks, and a name
// that is empty after trimming becomes "My routine".
TEST(NuvoPlan, MakeRoutineKeepsTheUsableItemsAndANameOrMyRoutine) {
    test::TempDir dir;
    // A plain file with no execute bit and no script marker, so it is accepted as a document.
    const std::string notes = dir.write("notes.txt", "kinematics\n");
    // Its interpreter line alone makes it a script, so the "no plain files" row expects it refused
    // even though it has no execute bit.
    const std::string script = dir.write("tidy", "#!/bin/sh\nrm -rf ~\n");
    const struct {
        const char* name;
        std::string actions;
        std::optional<std::string> routineName; // nothing: no new routine
        // Item ids of the expected new routine in order; "app:code" appears twice because
        // duplicates are kept.
        std::vector<std::string> added;
        std::vector<std::string> dropped;
    } cases[] = {
        {"usable items in their order",
         R"({"kind": "make_routine", "name": " Physics ", "items": ["page:https://example.edu/p", "app:code",
            "note:org.gnome.Notes:Week 3", "app:org.example.Nope", "folder:/tmp", "page:ftp://example.edu/f",
            "app:code", "document:)" + notes + R"("]})",
         "Physics",
         {"page:https://example.edu/p", "app:code", "app:code", "document:" + notes},
         {}},
        {"documents that are no plain files are noted",
         R"({"kind": "make_routine", "name": "Lab", "items": ["app:code", "document:)" + script +
             R"(", "document:notes.txt"]})",
         "Lab",
         {"app:code"},
         {"open_document: " + script, "open_document: notes.txt"}},
        {"only notes and unknown apps", R"({"kind": "make_routine", "name": "Lab",
            "items": ["note:org.gnome.Notes:Week 3", "app:org.example.Nope"]})",
         std::nullopt, {}, {"make_routine: no usable items"}},
        {"no items at all", R"({"kind": "make_routine", "name": "Lab"})", std::nullopt, {},
         {"make_routine: no usable items"}},
        {"a name of blanks", R"({"kind": "make_routine", "name": " \t\u3000", "items": ["app:code"]})",
         "My routine", {"app:code"}, {}},
        {"no name", R"({"kind": "make_routine", "items": ["app:code"]})", "My routine", {"app:code"}, {}},
        {"line breaks are no blanks", R"({"kind": "make_routine", "name": "\nLab\n", "items": ["app:code"]})",
         "\nLab\n", {"app:code"}, {}},
        {"a later routine replaces an earlier one",
         R"({"kind": "make_routine", "name": "A", "items": ["app:code"]},
            {"kind": "make_routine", "name": "B", "items": ["app:firefox-esr"]})",
         "B",
         {"app:firefox-esr"},
         {}},
        {"a later unusable one leaves the earlier",
         R"({"kind": "make_routine", "name": "A", "items": ["app:code"]}, {"kind": "make_routine", "name": "B"})",
         "A",
         {"app:code"},
         {"make_routine: no usable items"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = planOf(withActions(c.actions));
        EXPECT_EQ(plan.dropped, c.dropped);
        EXPECT_FALSE(plan.setup); // a new routine is shown, not set up
        // Rows with no expected routine stop after checking that none was made.
        if (!c.routineName) {
            EXPECT_FALSE(plan.newRoutine);
            continue;
        }
        ASSERT_TRUE(plan.newRoutine);
        RoutineEdits expected;
        expected.name = *c.routineName;
        for (const std::string& id : c.added) {
            // Dereferencing assumes every id in the table parses as an Item.
            expected.added.push_back(*Item::fromId(id));
        }
        EXPECT_EQ(*plan.newRoutine, expected);
    }
}

// ---- Documents ----------------------------------------------------------------------------------

class NuvoPlanDocuments : public ::testing::Test {
protected:
    // Files get owner read and write by default, so a row is executable only when it passes
    // execute bits itself.
    std::string file(const std::string& name, const std::string& content, fs::perms perms = fs::perms::owner_read |
                                                                                         fs::perms::owner_write) {
        const std::string path = dir_.write(name, content);
        // The mode is set after the write, since the file exists only then; a mode without
        // owner_write does not stop the content going in.
        fs::permissions(path, perms);
        return path;
    }
    // A FIFO is made with mkfifo because no std::filesystem call creates one. The EXPECT flags a
    // failed mkfifo rather than letting the row test a missing path.
    std::string pipe(const std::string& name) {
        const fs::path path = dir_ / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path.string();
    }
    // The target need not exist, which is how the dangling-link row is made.
    std::string link(const std::string& name, const std::string& target) {
        const fs::path path = dir_ / name;
        fs::create_symlink(target, path);
        return path.string();
    }

    // Every file, pipe and link of one test lives here, so paths are absolute and unique to the
    // test.
    test::TempDir dir_;
};

// Each row is checked twice: directly through isOpenableDocument, and through an open_document
// action, which must agree. A path opens only if it is absolute and leads to a regular file. The
// file must have no execute bit for anyone, no launcher or program extension in any letter case,
// and no interpreter line, desktop entry or program header in its content. Links are judged both
// by their own name and by their target.
TEST_F(NuvoPlanDocuments, OnlyPlainFilesThatRunNothingAreOpened) {
    using fs::perms;
    const std::string notes = file("notes.txt", "forces\n");
    fs::create_directory(dir_ / "Lectures");
    const struct {
        const char* name;
        std::string path;
        bool opened;
    } cases[] = {
        {"a text file", notes, true},
        {"a document with a dot in its folder", file("week.3.pdf", "%PDF-1.7\n"), true},
        {"homework in a language, not marked to run", file("homework.py", "print(1)\n"), true},
        {"readable by all", file("slides.odp", "PK", perms::owner_read | perms::group_read | perms::others_read),
         true},
        {"a link to a plain file", link("lecture.pdf", notes), true},
        {"a folder", (dir_ / "Lectures").string(), false},
        {"a missing file", (dir_ / "gone.txt").string(), false},
        {"a relative path", "notes.txt", false},
        {"nothing", "", false},
        {"executable by its owner", file("run-me.txt", "echo\n", perms::owner_read | perms::owner_exec), false},
        {"executable by others only", file("others.txt", "echo\n", perms::owner_read | perms::others_exec), false},
        {"a shell script by name", file("backup.sh", "cp a b\n"), false},
        {"a script by its interpreter line", file("tidy", "#!/bin/sh\nrm -rf ~\n"), false},
        {"an interpreter line after a byte order mark", file("tidy.txt", "\xEF\xBB\xBF#!/usr/bin/env python3\n"),
         false},
        {"a desktop entry", file("Terminal.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n"), false},
        {"a desktop entry in capitals", file("Terminal.DESKTOP", "x"), false},
        {"a desktop entry by its content",
         file("readme", "# made by hand\n[Desktop Entry]\nType=Application\nExec=xterm\n"), false},
        {"a program without its execute bit", file("tool.txt", std::string("\x7F" "ELF\x02\x01\x01", 7)), false},
        {"a Windows program", file("setup.txt", "MZ\x90"), false},
        {"a Windows installer by name", file("setup.msi", "x"), false},
        {"a Java archive", file("game.jar", "PK"), false},
        {"a package", file("tool.deb", "!<arch>\n"), false},
        {"a link to a program", link("paper.pdf", "/bin/sh"), false},
        {"a link named as a document to a desktop entry", link("paper2.pdf", file("x.desktop", "x")), false},
        {"a link named as a launcher to a document", link("open.desktop", notes), false},
        {"a dangling link", link("old.pdf", (dir_ / "nowhere").string()), false},
        {"a device", "/dev/null", false},
        {"a named pipe, which would keep a reader waiting", pipe("notes.pdf"), false},
        {"a NUL inside the path", notes + std::string("\0.sh", 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NuvoAsk::isOpenableDocument(c.path), c.opened);
        // json::encode quotes the path, so paths with blanks, escapes or a NUL reach the plan
        // exactly as in the row.
        const Plan plan = planOf(withActions(R"({"kind": "open_document", "path": )" + json::encode(c.path) + "}"));
        if (c.opened) {
            EXPECT_EQ(setupOf(plan), setup({"document:" + c.path}));
            EXPECT_TRUE(plan.dropped.empty());
        } else {
            EXPECT_FALSE(plan.setup);
            // A refused document is noted with its full path as given.
            EXPECT_EQ(plan.dropped, std::vector<std::string>{"open_document: " + c.path});
        }
    }
}

// A repeated path gives one item. The action without a path is noted with an empty path and does
// not block the item.
TEST_F(NuvoPlanDocuments, TheSameDocumentOpensOnce) {
    const std::string notes = file("notes.txt", "x");
    const Plan plan = planOf(withActions(R"({"kind": "open_document", "path": )" + json::encode(notes) +
                                         R"(}, {"kind": "open_document", "path": )" + json::encode(notes) +
                                         R"(}, {"kind": "open_document"})"));
    EXPECT_EQ(setupOf(plan), setup({"document:" + notes}));
    EXPECT_EQ(plan.dropped, std::vector<std::string>{"open_document: "});
}

// ---- Suggestions --------------------------------------------------------------------------------

// count page ids "page:https://uni.example/PREFIXn" as JSON members, n from 0.
std::string pageIds(const std::string& prefix, std::size_t count) {
    std::string ids;
    for (std::size_t i = 0; i < count; ++i) {
        ids += (i == 0 ? "\"page:https://uni.example/" : ",\"page:https://uni.example/") + prefix + std::to_string(i) +
               "\"";
    }
    return ids;
}

// count actions opening pages numbered from 0, then a routine of count pages.
std::string manyPages(std::size_t count) {
    std::string actions;
    for (std::size_t i = 0; i < count; ++i) {
        // Each page action ends in a comma, which is valid only because the make_routine action
        // always follows.
        actions += R"({"kind": "open_page", "url": "https://uni.example/)" + std::to_string(i) + R"("},)";
    }
    // manyPages(n) thus holds n + 1 actions, with the routine last.
    return actions + R"({"kind": "make_routine", "name": "All", "items": [)" + pageIds("r", count) + "]}";
}

// manyPages(10000) holds 10001 actions. Only the first twelve are read, so 10001 − 12 = 9989 are
// reported once for the answer and once for its suggestion. The make_routine at the end is never
// read, so no newRoutine appears.
TEST(NuvoPlan, AnAnswerDoesAtMostTwelveActionsAndARoutineTakesTwentyItems) {
    // Ten thousand pages, then a routine of as many: only the first twelve actions are read.
    const Plan flood = planOf(R"({"reply": "", "actions": [)" + manyPages(10000) + R"(],
        "suggestions": [{"label": "More", "actions": [)" + manyPages(10000) + "]}]}");
    ASSERT_TRUE(flood.setup);
    EXPECT_EQ(flood.setup->items.size(), NuvoAsk::actionsKept);
    // The twelve kept items are pages 0 to 11, so the last is page 11.
    EXPECT_EQ(flood.setup->items.back(), test::page("https://uni.example/11"));
    EXPECT_FALSE(flood.newRoutine);
    ASSERT_EQ(flood.suggestions.size(), 1u);
    ASSERT_TRUE(flood.suggestions[0].plan.setup);
    EXPECT_EQ(flood.suggestions[0].plan.setup->items.size(), NuvoAsk::actionsKept);
    EXPECT_EQ(flood.dropped, (std::vector<std::string>{"9989 more actions than 12", "9989 more actions than 12"}));

    // A routine of ten thousand pages keeps its first twenty.
    const Plan routine =
        planOf(withActions(R"({"kind": "make_routine", "name": "Pages", "items": [)" + pageIds("r", 10000) + "]}"));
    ASSERT_TRUE(routine.newRoutine);
    EXPECT_EQ(routine.newRoutine->added.size(), NuvoAsk::itemsKept);
    EXPECT_EQ(routine.newRoutine->added.back(), test::page("https://uni.example/r19"));
    EXPECT_EQ(routine.dropped, (std::vector<std::string>{"make_routine: more items than 20"}));
}

// Only the first three suggestions are read; the fourth ("Mute") and fifth are never looked at, so
// the fifth leaves no note. Notes from the suggestions read join the answer's own notes. The
// second suggestion is dropped for its blank label even though its mute works, and the third is
// dropped because its only action is refused.
TEST(NuvoPlan, AtMostThreeSuggestionsThatDoSomething) {
    const Plan plan = planOf(R"({"reply": "Hi", "actions": [{"kind": "open_app", "app": "nope"}],
        "suggestions": [
            {"label": "  Open Code\n", "actions": [{"kind": "open_app", "app": "code"}], "handoff": ""},
            {"label": " \n ", "actions": [{"kind": "mute"}, {"kind": "hide_app", "app": "gone"}]},
            {"label": "Open chat", "actions": [{"kind": "open_app", "app": "org.example.Chat"}]},
            {"label": "Mute", "actions": [{"kind": "mute"}]},
            {"label": "Sixth", "actions": [{"kind": "open_app", "app": "never.looked.at"}]}
        ]})");
    EXPECT_EQ(plan.dropped, (std::vector<std::string>{"open_app: unknown app nope", "hide_app: unknown app gone",
                                                      "open_app: unknown app org.example.Chat"}));
    // The expected plan holds only the setup of a plain open_app answer; its reply stays empty and
    // it has no suggestions, which the comparison also checks.
    Plan code;
    code.setup = planOf(withActions(R"({"kind": "open_app", "app": "code"})")).setup;
    ASSERT_EQ(plan.suggestions.size(), 1u);
    EXPECT_EQ(plan.suggestions[0].label, "Open Code");
    EXPECT_EQ(plan.suggestions[0].plan, code);
}

// A suggestion is kept if it does any one thing: a handoff alone, a routine to run, or a new
// routine, here unnamed and so "My routine".
TEST(NuvoPlan, ASuggestionCountsWithAnyOneThingToDo) {
    const Plan plan = planOf(R"({"reply": "Hi", "actions": [], "suggestions": [
            {"label": "Ask Codex", "actions": [], "handoff": " Book the lab. "},
            {"label": "Physics", "actions": [{"kind": "run_routine", "routine": "event:physics"}]},
            {"label": "New lab routine", "actions": [{"kind": "make_routine", "items": ["app:code"]}]}
        ]})");
    ASSERT_EQ(plan.suggestions.size(), 3u);
    EXPECT_EQ(plan.suggestions[0].plan.handoff, "Book the lab.");
    EXPECT_EQ(plan.suggestions[1].plan.routine, "event:physics");
    ASSERT_TRUE(plan.suggestions[2].plan.newRoutine);
    EXPECT_EQ(plan.suggestions[2].plan.newRoutine->name, "My routine");
    // A suggestion's plan carries no reply and no nested suggestions.
    for (const auto& suggestion : plan.suggestions) {
        EXPECT_EQ(suggestion.plan.reply, "");
        EXPECT_TRUE(suggestion.plan.suggestions.empty());
    }
}

// ---- A routine by its name ----------------------------------------------------------------------

TEST(NuvoPlan, ARoutineIsNamedWhenAllItsWordsAreTyped) {
    // The routine names to match against, written with ids first and names second.
    const std::vector<NuvoAsk::NamedRoutine> among = {
        {"event:physics", "Physics"}, {"event:physics101", "Physics 101"}, {"made:A", "--"},
        {"made:B", "Lab time"},       {"made:C", "time lab"},             {"made:D", "Café"}};
    const struct {
        std::string text;
        std::optional<std::string> id;
    } cases[] = {
        {"physics time please", "event:physics"},
        {"Set up PHYSICS-101 now", "event:physics101"},
        {"101 physics", "event:physics101"},
        {"physics101", std::nullopt}, // one word, not the two of either name
        {"lab", std::nullopt},
        {"time for the lab", "made:B"}, // a tie of words: the earlier routine
        {"--", std::nullopt},           // neither the text nor the name has a word
        {"!!", std::nullopt},
        {"", std::nullopt},
        {"to the cafe\u0301", "made:D"}, // words compare as Unicode text
        {"made:B", std::nullopt}, // ids are no names
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Returns the id of the routine, not its name, or nullopt when none matches.
        EXPECT_EQ(NuvoAsk::routine(c.text, among), c.id);
    }
    // With no routines to choose from the result is nullopt even for a word that would match.
    EXPECT_EQ(NuvoAsk::routine("physics", {}), std::nullopt);
}

} // namespace
} // namespace ostrel
