// A routine kept when the application ended with it unsaved in the editor: the file it is kept in,
// and the draft made again from it, which must be the routine the student left, still unsaved, and
// save as the first editor would have saved it.

#include "app/editor/KeptDraft.hpp"

#include "app/editor/EditorController.hpp"
#include "support/AutopilotWorld.hpp"
#include "support/Items.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Mode = RoutineEdits::Mode;
using test::app;
using test::page;

class KeptDraftTest : public ::testing::Test, protected test::AutopilotWorld {
protected:
    KeptDraftTest() { startAutopilot(); }

    const std::vector<CalendarSeries> series{{"physics", "Physics", 0}};
    const Wording::NetworkName noNetworks = [](const std::string&) { return std::optional<std::string>(); };

    std::unique_ptr<RoutineDraft> learned(const Routine& routine) {
        return std::make_unique<RoutineDraft>(routine, series, false, calendar, world.settings, noNetworks);
    }
    std::unique_ptr<RoutineDraft> made() {
        return std::make_unique<RoutineDraft>(series, RoutineEdits{}, calendar, world.time.clock(), world.random);
    }
    EditorController controller(RoutineDraft& draft, std::vector<std::string>& log) {
        return EditorController(draft, {&world.store, autopilot.get(), world.time.clock(),
                                        [&log] { log.push_back("changed"); }, [&log] { log.push_back("beep"); },
                                        [&log] { log.push_back("close"); }});
    }
    void demote(const std::string& id) { world.settings.set("demotedRoutines", SettingsArray{id}); }
    bool demoted(const std::string& id) { return autopilot->isDemoted(id); }
};

// The routine book's physics routine: gedit learned, a page the student added, a document they took
// out, muted before.
Routine physics() {
    Routine routine{ContextKey::event("physics")};
    routine.items = {app("org.gnome.gedit"), page("https://moodle.example/physics")};
    routine.edits.added = {page("https://moodle.example/physics")};
    routine.edits.removed = {test::document("/home/sam/notes.odt")};
    routine.edits.mute = true;
    return routine;
}

// Kept, written, read back and made again, the draft is the one the student left: same routine,
// same items and name, still unsaved; kept again it is the same draft; and saving it stores and
// promotes exactly as saving the first one would have.
TEST_F(KeptDraftTest, AKeptRoutineComesBackAsTheStudentLeftItStillUnsaved) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<RoutineDraft>()> draft;
        bool demoted;
        std::function<void(RoutineDraft&, EditorController&)> change;
    };
    const Case cases[] = {
        {"a learned routine renamed, unmuted, a page taken out and gedit put on the left",
         [this] { return learned(physics()); }, false,
         [](RoutineDraft& draft, EditorController&) {
             draft.setName("Physics lab");
             draft.remove(page("https://moodle.example/physics"));
             draft.change([](RoutineEdits& edits) {
                 edits.mute = false;
                 edits.layout.emplace("org.gnome.gedit", RoutineEdits::Placement::left());
             });
         }},
        {"a routine being made, named and opening an app at a time",
         [this] { return made(); }, false,
         [](RoutineDraft& draft, EditorController&) {
             draft.setName("Calc lab");
             draft.add(app("org.gnome.Calculator"));
             draft.add(Cue{Cue::Time{{2, 4}, 600}});
         }},
        {"a demoted routine the student let set up by itself again, its edits as they were",
         [this] { return learned(physics()); }, true,
         [](RoutineDraft&, EditorController& editor) { editor.how().choose(Mode::automatic); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        const std::filesystem::path file = KeptDraft::fileIn(dir.path());
        std::vector<std::string> firstLog;
        std::vector<std::string> secondLog;
        const auto first = c.draft();
        if (c.demoted) {
            demote(first->id());
        }
        EditorController firstEditor = controller(*first, firstLog);
        c.change(*first, firstEditor);
        ASSERT_TRUE(firstEditor.hasUnsavedChanges());

        const KeptDraft kept = KeptDraft::of(*first, firstEditor);
        kept.write(file);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "it can name the student's documents and pages";
        const std::optional<KeptDraft> read = KeptDraft::read(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, kept);

        // As the editor does it: the draft as first opened, then what the student left on it.
        const auto second = read->reopen(series, calendar, world.settings, noNetworks);
        EditorController secondEditor = controller(*second, secondLog);
        if (read->promotes) {
            secondEditor.how().markChosen();
        }
        second->setEdits(read->edits);
        EXPECT_EQ(second->id(), first->id());
        EXPECT_EQ(second->isNew(), first->isNew());
        EXPECT_EQ(second->name(), first->name());
        EXPECT_EQ(second->defaultName(), first->defaultName());
        EXPECT_EQ(test::ids(second->items()), test::ids(first->items()));
        EXPECT_EQ(test::ids(second->removedItems()), test::ids(first->removedItems()));
        EXPECT_EQ(secondEditor.how().shown(), firstEditor.how().shown());
        EXPECT_TRUE(secondEditor.hasUnsavedChanges()) << "closing it again asks";
        EXPECT_EQ(KeptDraft::of(*second, secondEditor), kept) << "kept again, nothing is lost";

        secondEditor.save();
        EXPECT_EQ(secondLog, (std::vector<std::string>{"changed", "close"}));
        ASSERT_EQ(world.store.routineEdits().count(first->id()), 1u);
        EXPECT_EQ(world.store.routineEdits().at(first->id()), first->edits());
        EXPECT_EQ(demoted(first->id()), false);
        world.store.deleteEdits(first->id());
    }
}

// A file that is not a kept routine is refused, never taken for one; no file is no routine; a
// routine let go twice is no failure.
TEST_F(KeptDraftTest, OnlyAKeptRoutineReadsBack) {
    const test::TempDir dir;
    const std::filesystem::path file = KeptDraft::fileIn(dir.path());
    EXPECT_FALSE(KeptDraft::read(file));
    KeptDraft::remove(file);

    const KeptDraft kept{ContextKey::event("physics"), {app("org.gnome.gedit")}, {}, RoutineEdits{.mute = true}};
    const std::string good = json::encodeRecord(kept);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"not JSON", [&] { dir.write(KeptDraft::fileName, "{\"key\": "); }},
        {"without the edits", [&] { dir.write(KeptDraft::fileName, R"({"key":"event:physics","isNew":false})"); }},
        {"a key that names no routine",
         [&] {
             json::Value value = kept.toJSON();
             value["key"] = "physics";
             dir.write(KeptDraft::fileName, json::encode(value));
         }},
        {"a link to a kept routine",
         [&] {
             dir.write("elsewhere.json", good);
             std::filesystem::create_symlink(dir / "elsewhere.json", file);
         }},
        {"a folder", [&] { std::filesystem::create_directory(file); }},
        {"too large", [&] { dir.write(KeptDraft::fileName, good + std::string(KeptDraft::maxFileSize, ' ')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        c.make();
        EXPECT_THROW(KeptDraft::read(file), KeptDraftError);
    }
    std::filesystem::remove_all(file);
    dir.write(KeptDraft::fileName, good);
    EXPECT_EQ(KeptDraft::read(file), kept);
}

} // namespace
} // namespace ostrel
