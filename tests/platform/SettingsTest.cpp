/*
 * Tests the persistent settings store. Values of every settings type are written through Settings
 * into settings.json under a folder, then read back by a second Settings over the same folder, so
 * each check goes through the file rather than through memory. Helpers build byte data and deeply
 * nested values, and a shared table of round-trip cases feeds the first test. The failure tests
 * start from a file written in SetUp and compare its bytes after refused writes, writes cut short
 * by a size limit, and a directory put in the file's place. Other tests cover moving unreadable
 * files aside, depth and size limits, concurrent writers, the tagged JSON form and the default
 * folder.
 */
#include "platform/Settings.hpp"

#include "platform/SettingsKeys.hpp"
#include "support/LogCapture.hpp"
#include "support/NestedJson.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::nestedJsonText;
using test::TempDir;

// Binary mode keeps the text byte for byte, with no line-ending translation, so the size cases
// count exactly the characters written.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The cast keeps the low eight bits of each int, so callers pass 0 to 255 or character literals.
// The result is data, a type the store keeps apart from text.
SettingsData bytes(std::initializer_list<int> values) {
    SettingsData data;
    for (int value : values) {
        data.bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return data;
}

// Arrays levels deep around bottom.
SettingsValue nestedArrays(int levels, SettingsValue bottom = 1) {
    // Wraps bottom in one single-element array per level. With levels 2 and the default bottom the
    // result is [[1]]; with levels 0 it is bottom unchanged. The depth tests count levels on this.
    for (int level = 0; level < levels; ++level) {
        bottom = SettingsArray{std::move(bottom)};
    }
    return bottom;
}

// One named value for the round-trip table. The name doubles as the settings key and as the label
// in failure messages.
struct RoundTrip {
    const char* name;
    SettingsValue value;
};

const std::vector<RoundTrip>& roundTrips() {
    // A function-local static builds the table once, and both loops of the round-trip test share
    // it, so keys and expected values come from one list. The cases sit at type and number edges:
    // 2^53 as the largest integer a double holds exactly, the smallest subnormal, negative zero,
    // text that would also decode as base64, empty data and containers, and dictionary keys
    // starting with $ that collide with the file's tag names.
    static const std::vector<RoundTrip> cases = {
        {"text", SettingsValue("apple")},
        {"empty text", SettingsValue("")},
        {"unicode text", SettingsValue("Caf\xC3\xA9 \xF0\x9F\x93\x9A \"quoted\"\n")},
        {"text that looks like base64", SettingsValue("AAEC")},
        {"true", SettingsValue(true)},
        {"false", SettingsValue(false)},
        {"integer", SettingsValue(2)},
        {"largest exact integer", SettingsValue(9007199254740992.0)},
        {"negative integer", SettingsValue(-9007199254740991.0)},
        {"fraction", SettingsValue(0.1)},
        {"negative zero", SettingsValue(-0.0)},
        {"tiny", SettingsValue(5e-324)},
        {"date", SettingsValue(SettingsDate{1765412978.125})},
        {"integral date", SettingsValue(SettingsDate{1700000000})},
        {"data", SettingsValue(bytes({0, 1, 2, 255, 254}))},
        {"data of one byte", SettingsValue(bytes({0x41}))},
        {"data of two bytes", SettingsValue(bytes({0x41, 0x42}))},
        {"empty data", SettingsValue(SettingsData{})},
        {"array of text", SettingsValue(SettingsArray{"a", "b", ""})},
        {"mixed array", SettingsValue(SettingsArray{1, SettingsDate{2}, bytes({3}), SettingsArray{}})},
        {"dictionary", SettingsValue(SettingsDictionary{{"day", 1765324800.0}, {"text", "Tuesday"}})},
        {"dictionary with tag-like keys",
         SettingsValue(SettingsDictionary{{"$date", "not a date"}, {"$data", true}, {"plain", 1}})},
        {"dictionary holding only $dictionary",
         SettingsValue(SettingsDictionary{{"$dictionary", SettingsDictionary{{"$x", 1}}}})},
        {"empty dictionary", SettingsValue(SettingsDictionary{})},
    };
    return cases;
}

TEST(Settings, EveryTypeRoundTripsThroughTheFile) {
    TempDir dir;
    {
        // Every key is stored before the block ends. Reading then goes through a second object, so
        // the values come from the file and not from this one's memory.
        Settings settings(dir / "Ostrel");
        for (const RoundTrip& trip : roundTrips()) {
            settings.set(trip.name, trip.value);
        }
    }
    const Settings reread(dir / "Ostrel");
    // Each case name is a distinct key, so the count must equal the table size exactly. A
    // duplicate or lost key shows here.
    EXPECT_EQ(reread.keys().size(), roundTrips().size());
    for (const RoundTrip& trip : roundTrips()) {
        const auto value = reread.get(trip.name);
        ASSERT_TRUE(value) << trip.name;
        // On a mismatch, the tagged JSON form of what came back is printed, which shows the type
        // it was read as.
        EXPECT_TRUE(*value == trip.value) << trip.name << ": " << Settings::tagged(*value).dump();
    }
    // Negative zero compares equal to zero under ==, so only the sign bit shows whether the minus
    // survived the file.
    EXPECT_TRUE(std::signbit(*reread.number("negative zero")));
}

TEST(Settings, TypedGettersGiveNothingForAnotherType) {
    // An in-memory store needs no folder. The type checks below depend only on what each getter
    // accepts.
    Settings settings(Settings::inMemory);
    settings.set("salt", bytes({0x41, 0x42}));
    settings.set("when", SettingsDate{12.5});
    settings.set("count", 12.5);
    settings.set("name", "AB");
    settings.set("flag", true);

    // Data is never text, a date never a number, and the other way round.
    EXPECT_EQ(settings.text("salt"), std::nullopt);
    EXPECT_EQ(settings.data("salt"), (std::vector<std::uint8_t>{0x41, 0x42}));
    EXPECT_EQ(settings.data("name"), std::nullopt);
    EXPECT_EQ(settings.number("when"), std::nullopt);
    // A date is held as seconds, yet only date() returns it; number() refused it just above.
    EXPECT_EQ(settings.date("when"), 12.5);
    EXPECT_EQ(settings.date("count"), std::nullopt);
    EXPECT_EQ(settings.number("count"), 12.5);
    // A number is not read as a boolean, and in the next check a boolean is not read as a number:
    // no getter converts between types.
    EXPECT_EQ(settings.boolean("count"), std::nullopt);
    EXPECT_EQ(settings.number("flag"), std::nullopt);
    EXPECT_EQ(settings.boolean("flag"), true);
    EXPECT_EQ(settings.text("missing"), std::nullopt);
}

TEST(Settings, DataReadsBackAsDataFromTheFile) {
    TempDir dir;
    {
        Settings settings(dir.path());
        // These are three printable bytes, so their base64 form is valid text, which is the case
        // the check below guards.
        settings.set(settingsKeys::networkSalt, bytes({'h', 'i', '!'}));
    }
    // The file holds base64, which is valid text; reading it back must not turn it into text.
    EXPECT_NE(test::readFile(dir / "settings.json").find("\"$data\""), std::string::npos);
    const Settings reread(dir.path());
    EXPECT_EQ(reread.text(settingsKeys::networkSalt), std::nullopt);
    EXPECT_EQ(reread.data(settingsKeys::networkSalt), (std::vector<std::uint8_t>{'h', 'i', '!'}));
}

TEST(Settings, RemoveAndOverwriteReachTheFile) {
    TempDir dir;
    {
        Settings settings(dir.path());
        settings.set("a", 1);
        settings.set("b", 2);
        // Overwriting a key with a value of another type replaces it whole.
        settings.set("a", "one");
        settings.remove("b");
        // Removing a key that was never stored is expected not to throw, and it leaves the other
        // keys as they are.
        settings.remove("never there");
    }
    const Settings reread(dir.path());
    // keys() is compared as a vector, so the order is part of the expectation.
    EXPECT_EQ(reread.keys(), std::vector<std::string>{"a"});
    EXPECT_EQ(reread.text("a"), "one");
}

TEST(Settings, FileAndFolderArePrivateEvenWhenTheyExistedWithWiderPermissions) {
    TempDir dir;
    const fs::path folder = dir / "config" / "Ostrel";
    {
        Settings settings(folder);
        settings.set("a", 1);
    }
    // A folder the store creates gets owner-only access, 0700, and the file gets 0600.
    EXPECT_EQ(test::permissionsOf(folder), 0700u);
    EXPECT_EQ(test::permissionsOf(folder / "settings.json"), 0600u);

    // Both are widened to every permission bit and then opened again. The constructor must narrow
    // existing entries, not only the ones it creates.
    fs::permissions(folder, fs::perms::all);
    fs::permissions(folder / "settings.json", fs::perms::all);
    Settings settings(folder);
    EXPECT_EQ(test::permissionsOf(folder), 0700u);
    EXPECT_EQ(test::permissionsOf(folder / "settings.json"), 0600u);
    // A write after reopening keeps the file at 0600. The listing that follows shows no leftover
    // temporary file.
    settings.set("b", 2);
    EXPECT_EQ(test::permissionsOf(folder / "settings.json"), 0600u);
    EXPECT_EQ(test::namesIn(folder), (std::set<std::string>{"settings.json"}));
}

TEST(Settings, NeverGoesThroughASymbolicLink) {
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    writeText(dir / "elsewhere" / "target.json", "{\"a\":1}");
    fs::create_directory(dir / "folder");
    // settings.json is a link to a file outside the folder, so opening must throw rather than read
    // or write through it.
    fs::create_symlink(dir / "elsewhere" / "target.json", dir / "folder" / "settings.json");
    try {
        Settings settings(dir / "folder");
        FAIL() << "a linked file was opened";
    } catch (const SettingsError& error) {
        EXPECT_EQ(error.kind(), SettingsError::Kind::symbolicLink);
    }

    // Here the folder itself is a link, and it is refused the same way.
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    try {
        Settings settings(dir / "linked");
        FAIL() << "a linked folder was opened";
    } catch (const SettingsError& error) {
        EXPECT_EQ(error.kind(), SettingsError::Kind::symbolicLink);
    }
    // The link targets are checked to be unchanged and alone in their folder, so neither refusal
    // wrote anything there.
    EXPECT_EQ(test::readFile(dir / "elsewhere" / "target.json"), "{\"a\":1}");
    EXPECT_EQ(test::namesIn(dir / "elsewhere"), (std::set<std::string>{"target.json"}));
}

// ---- Failed writes --------------------------------------------------------------------------

class FailedWrite : public ::testing::Test {
protected:
    // Each test starts from a file holding two keys. before keeps its exact bytes, so a refused
    // write can be shown to leave the file untouched.
    void SetUp() override {
        Settings settings(dir.path());
        settings.set("kept", "before");
        settings.set(settingsKeys::scoresReminded, 2);
        before = test::readFile(dir / "settings.json");
    }

    // Checks the in-memory view of a store opened after SetUp: its keys in sorted order, and both
    // values as SetUp stored them.
    void expectUnchanged(const Settings& settings) {
        EXPECT_EQ(settings.keys(), (std::vector<std::string>{"kept", "scoresReminded"}));
        EXPECT_EQ(settings.text("kept"), "before");
        EXPECT_EQ(settings.number(settingsKeys::scoresReminded), 2);
    }

    TempDir dir;
    std::string before;
};

// The file may grow to 4 KiB only: writing the new file fails part way with EFBIG.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first. With its default action, writing past RLIMIT_FSIZE ends the
    // process; with it ignored, the write fails with EFBIG and the store can throw. The limit
    // applies to the whole process, so it is held only around the writes meant to fail.
    FileSizeLimit() {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores in the opposite order to setting up: the old limit first, then the old handler.
    // That way the signal stays ignored for as long as the limit is still low.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    // Filled by getrlimit in the constructor. It is the starting point for the lowered limit and
    // what the destructor puts back.
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FailedWrite, AWriteCutShortKeepsTheOldFileAndValues) {
    Settings settings(dir.path());
    {
        const FileSizeLimit limit;
        // 20000 bytes encode to about 26700 base64 characters, well past the 4096-byte limit, so
        // the new file is cut short while it is being written.
        EXPECT_THROW(settings.set("big", SettingsData{std::vector<std::uint8_t>(20000, 7)}), SettingsError);
        // Overwriting an existing key fails the same way and must keep that key's old value.
        EXPECT_THROW(settings.set("kept", std::string(20000, 'x')), SettingsError);
    }
    expectUnchanged(settings);
    EXPECT_EQ(test::readFile(dir / "settings.json"), before);
    // No half-written temporary file is left behind.
    EXPECT_EQ(test::namesIn(dir.path()), (std::set<std::string>{"settings.json"}));

    // The next write works and holds only what was stored.
    settings.set("after", true);
    const Settings reread(dir.path());
    // The file holds the two SetUp keys plus the new one, and neither of the refused values.
    EXPECT_EQ(reread.keys(), (std::vector<std::string>{"after", "kept", "scoresReminded"}));
}

TEST_F(FailedWrite, AFileThatCannotBeReplacedKeepsTheValues) {
    Settings settings(dir.path());
    // A directory where the file was makes replacing the file fail, while the store still holds
    // its values in memory.
    fs::remove(dir / "settings.json");
    fs::create_directory(dir / "settings.json");
    // Both a removal and a write throw, and expectUnchanged then shows that neither changed the
    // in-memory values.
    EXPECT_THROW(settings.remove("kept"), SettingsError);
    EXPECT_THROW(settings.set("new", 1), SettingsError);
    expectUnchanged(settings);
    EXPECT_TRUE(fs::is_directory(dir / "settings.json"));
    EXPECT_EQ(test::namesIn(dir.path()), (std::set<std::string>{"settings.json"}));
}

TEST_F(FailedWrite, AValueThatCannotBeEncodedIsRefusedBeforeAnythingChanges) {
    Settings settings(dir.path());
    // Each value here is refused as invalidValue before the file is touched. Depth counts the
    // file's own object: 63 arrays around a date, plus the date's tagged object, plus the file
    // object, make 65 levels against a limit of 64. Text of maxFileSize characters passes the cap
    // once quotes and braces are added.
    const std::vector<std::pair<const char*, SettingsValue>> invalid = {
        {"text not UTF-8", SettingsValue("\xFF\xFE")},
        {"NaN", SettingsValue(std::numeric_limits<double>::quiet_NaN())},
        {"infinite date", SettingsValue(SettingsDate{std::numeric_limits<double>::infinity()})},
        {"nested", SettingsValue(SettingsArray{SettingsDictionary{{"k", -std::numeric_limits<double>::infinity()}}})},
        {"key not UTF-8", SettingsValue(SettingsDictionary{{"\xC0", 1}})},
        // The file's own object is a level: a value of 64 would make a file that never reads back.
        {"nested 64 levels", nestedArrays(json::maxDepth)},
        {"nested far deeper", nestedArrays(1000)},
        {"a date 63 levels down", nestedArrays(json::maxDepth - 1, SettingsDate{1})},
        {"larger than the file may be", SettingsValue(std::string(Settings::maxFileSize, 'x'))},
    };
    for (const auto& [name, value] : invalid) {
        try {
            settings.set("kept", value);
            ADD_FAILURE() << name << " was stored";
        } catch (const SettingsError& error) {
            EXPECT_EQ(error.kind(), SettingsError::Kind::invalidValue) << name;
        }
    }
    // A key that is not UTF-8 is refused as well.
    EXPECT_THROW(settings.set("\xFF", 1), SettingsError);
    expectUnchanged(settings);
    EXPECT_EQ(test::readFile(dir / "settings.json"), before);

    // A store without a file checks values the same way, and the refused NaN leaves it empty.
    Settings memory(Settings::inMemory);
    EXPECT_THROW(memory.set("a", std::numeric_limits<double>::quiet_NaN()), SettingsError);
    EXPECT_TRUE(memory.keys().empty());
}

// ---- Files that do not read -----------------------------------------------------------------

TEST(Settings, AnUnreadableFileIsMovedAsideOnceAndTheNextGetsTheNextNumber) {
    // Each text is written as settings.json next to an existing corrupt-1, so the move aside must
    // take the next free number, corrupt-2. In the size case the framing around the run of x is 9
    // bytes: 6 before it, 2 after it and a newline. So maxFileSize - 8 characters give a file one
    // byte over the cap.
    const std::vector<std::pair<const char*, std::string>> corrupt = {
        {"not JSON", "{\"a\": 1"},
        {"empty", ""},
        {"not an object", "[1, 2]"},
        {"null value", "{\"a\": null}"},
        {"unknown tag", "{\"a\": {\"$when\": 1}}"},
        {"bad base64", "{\"a\": {\"$data\": \"AB=C\"}}"},
        {"date as text", "{\"a\": {\"$date\": \"2020\"}}"},
        {"not UTF-8", "{\"a\": \"\xFF\"}"},
        {"100 KB of [", std::string(100 * 1024, '[')},
        {"100 KB of [ ... ] in a value", "{\"a\":" + nestedJsonText("[", 50 * 1024) + "}"},
        {"100 KB of {\"a\": nesting", nestedJsonText("{\"a\":", 20 * 1024)},
        {"65 levels", "{\"a\":" + nestedJsonText("[", json::maxDepth) + "}"},
        {"one byte larger than the cap",
         "{\"a\":\"" + std::string(Settings::maxFileSize - 8, 'x') + "\"}\n"},
    };
    for (const auto& [name, text] : corrupt) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeText(dir / "settings.json", text);
        writeText(dir / "settings.json.corrupt-1", "older");
        // The capture is made per case, so the entry count below is exactly this case's.
        LogCapture capture;
        {
            Settings settings(dir.path());
            // An unreadable file gives an empty store rather than an error, and the store stays
            // writable.
            EXPECT_TRUE(settings.keys().empty());
            settings.set("fresh", 1);
        }
        // The older moved-aside file is left as it was, and the unreadable text is kept byte for
        // byte under the new name.
        EXPECT_EQ(test::readFile(dir / "settings.json.corrupt-1"), "older");
        EXPECT_EQ(test::readFile(dir / "settings.json.corrupt-2"), text);
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].category, "settings");
        EXPECT_NE(entries[0].message.find("settings.json.corrupt-2"), std::string::npos) << entries[0].message;
        // The folder names the user and the reason may quote the file: neither is shown by default.
        EXPECT_EQ(entries[0].message.find(dir.path().string()), std::string::npos) << entries[0].message;

        // The new file reads without another move or log line.
        const Settings reread(dir.path());
        // The new file reads back with no further move and no further log entry, so there is still
        // one entry in total.
        EXPECT_EQ(reread.number("fresh"), 1);
        EXPECT_EQ(capture.entries().size(), 1u);
        EXPECT_EQ(test::namesIn(dir.path()),
                  (std::set<std::string>{"settings.json", "settings.json.corrupt-1", "settings.json.corrupt-2"}));
    }
}

TEST(Settings, AFileAsLargeAndAsDeepAsTheLimitsReads) {
    // The same framing with maxFileSize - 9 characters gives a file of exactly the cap. The object
    // plus 63 arrays makes 64 levels. Both must be accepted, with no log entry and no moved file.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"64 levels", "{\"a\":" + nestedJsonText("[", json::maxDepth - 1) + "}"},
        {"exactly the cap", "{\"a\":\"" + std::string(Settings::maxFileSize - 9, 'x') + "\"}\n"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeText(dir / "settings.json", text);
        LogCapture capture;
        const Settings settings(dir.path());
        EXPECT_EQ(settings.keys(), std::vector<std::string>{"a"});
        EXPECT_TRUE(capture.entries().empty());
        EXPECT_EQ(test::namesIn(dir.path()), std::set<std::string>{"settings.json"});
    }
}

TEST(Settings, TheDeepestValueTheFileHoldsRoundTripsAndOneLevelMoreIsRefused) {
    // The file's own object is the first level, so a value may take 63 of the codec's 64.
    const std::vector<std::pair<const char*, SettingsValue>> deepest = {
        {"arrays", nestedArrays(json::maxDepth - 1)},
        {"arrays around a date", nestedArrays(json::maxDepth - 2, SettingsDate{1})},
        // A dictionary with a "$" key takes two levels of the file.
        {"escaped dictionaries", [] {
             SettingsValue value = SettingsArray{1};
             // A dictionary with a $ key is written inside a $dictionary object, which takes two
             // levels. So (64 - 2) / 2 = 31 passes give 62 levels around the one-level array, 63
             // in all.
             for (int level = 0; level < (json::maxDepth - 2) / 2; ++level) {
                 value = SettingsDictionary{{"$k", std::move(value)}};
             }
             return value;
         }()},
    };
    for (const auto& [name, value] : deepest) {
        SCOPED_TRACE(name);
        TempDir dir;
        Settings settings(dir.path());
        // The deepest value is stored, and its file is kept to show that the refused deeper value
        // below changed nothing.
        settings.set("deep", value);
        const std::string stored = test::readFile(dir / "settings.json");
        try {
            // One more array makes the value 64 levels, and 65 with the file's object, so it is
            // refused as invalidValue.
            settings.set("deeper", SettingsArray{value});
            ADD_FAILURE() << "a value one level deeper was stored";
        } catch (const SettingsError& error) {
            EXPECT_EQ(error.kind(), SettingsError::Kind::invalidValue);
        }
        EXPECT_EQ(test::readFile(dir / "settings.json"), stored);
        const Settings reread(dir.path());
        EXPECT_EQ(reread.keys(), std::vector<std::string>{"deep"});
        // The value read back from the file must equal the one stored, at full depth.
        EXPECT_TRUE(reread.get("deep") == value);

        // On its own the tagged form may take all 64 levels, as `ostrel-dev settings get` prints it;
        // past them it is refused as soon as the conversion gets there, however deep the value goes.
        EXPECT_NO_THROW(Settings::tagged(SettingsArray{value}));
        // Two more arrays make 65 levels, which the tagged form refuses, and a thousand more are
        // refused the same way.
        EXPECT_THROW(Settings::tagged(nestedArrays(2, value)), SettingsError);
        EXPECT_THROW(Settings::tagged(nestedArrays(1000, value)), SettingsError);
    }

    // A document built in memory is refused by the same count when it is turned into values.
    for (const std::size_t levels : {json::maxDepth + 1, 5000}) {
        try {
            // Converting an in-memory JSON document past the limit is refused as invalidJSON, not
            // as the invalidValue that writes get.
            Settings::untagged(test::nestedJsonArrays(levels));
            ADD_FAILURE() << levels << " levels were read";
        } catch (const SettingsError& error) {
            EXPECT_EQ(error.kind(), SettingsError::Kind::invalidJSON);
        }
    }
}

TEST(Settings, ASecondCorruptFileGetsTheSecondNumber) {
    TempDir dir;
    LogCapture capture;
    // Merely opening the store moves an unreadable file aside; no write is needed.
    writeText(dir / "settings.json", "first");
    { const Settings settings(dir.path()); }
    // corrupt-1 is taken by the first move, so the second file must go to corrupt-2 rather than
    // replace it.
    writeText(dir / "settings.json", "second");
    { const Settings settings(dir.path()); }
    EXPECT_EQ(test::readFile(dir / "settings.json.corrupt-1"), "first");
    EXPECT_EQ(test::readFile(dir / "settings.json.corrupt-2"), "second");
    EXPECT_EQ(capture.entries().size(), 2u);
}

// ---- Threads --------------------------------------------------------------------------------

TEST(Settings, ConcurrentWritersLoseNothing) {
    TempDir dir;
    // Six threads with 25 distinct keys each make 150 keys, and all of them must reach both memory
    // and the file.
    constexpr int threads = 6;
    constexpr int perThread = 25;
    {
        Settings settings(dir.path());
        std::vector<std::thread> workers;
        for (int thread = 0; thread < threads; ++thread) {
            workers.emplace_back([&settings, thread] {
                for (int index = 0; index < perThread; ++index) {
                    // Keys are unique per thread and index, so a write lost to a race shows as a
                    // missing key. keys() is read between writes, so reads run alongside other
                    // threads' writes.
                    settings.set("t" + std::to_string(thread) + "-" + std::to_string(index), index);
                    (void)settings.keys();
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(settings.keys().size(), static_cast<std::size_t>(threads * perThread));
    }
    // Reading through a new object shows that the last file written holds all 150 values, not just
    // the writer's memory.
    const Settings reread(dir.path());
    ASSERT_EQ(reread.keys().size(), static_cast<std::size_t>(threads * perThread));
    for (int thread = 0; thread < threads; ++thread) {
        for (int index = 0; index < perThread; ++index) {
            EXPECT_EQ(reread.number("t" + std::to_string(thread) + "-" + std::to_string(index)), index);
        }
    }
}

TEST(Settings, TwoObjectsOverOneFolderNeverShareATemporaryFile) {
    TempDir dir;
    // Two objects over one folder write at the same time. Each keeps its own values, so the file
    // ends holding whichever wrote last.
    Settings first(dir.path());
    Settings second(dir.path());
    std::atomic<int> failures{0};
    // Each SettingsError is counted rather than let out of the thread, so a clash over a temporary
    // file shows as a nonzero count.
    const auto write = [&failures](Settings& settings, const std::string& prefix) {
        for (int index = 0; index < 100; ++index) {
            try {
                settings.set(prefix + std::to_string(index), index);
            } catch (const SettingsError&) {
                ++failures;
            }
        }
    };
    std::thread one(write, std::ref(first), "a");
    std::thread two(write, std::ref(second), "b");
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    // Each object wrote its own values; the file holds the last write's, whole.
    EXPECT_NO_THROW(Settings reread(dir.path()));
    EXPECT_EQ(test::namesIn(dir.path()), (std::set<std::string>{"settings.json"}));
}

// ---- Forms and folders ----------------------------------------------------------------------

TEST(Settings, TaggedFormsAreTheOnesOtherToolsRead) {
    // Numbers are stored as doubles, so the integer 1 in the $dictionary case dumps as 1.0.
    EXPECT_EQ(Settings::tagged(SettingsDate{1.5}).dump(), R"({"$date":1.5})");
    EXPECT_EQ(Settings::tagged(bytes({0, 1, 2})).dump(), R"({"$data":"AAEC"})");
    EXPECT_EQ(Settings::tagged(SettingsDictionary{{"$k", 1}}).dump(), R"({"$dictionary":{"$k":1.0}})");
    // An empty $data string is empty data. 2^53 + 1 is not representable as a double, so it parses
    // to 2^53.
    EXPECT_TRUE(Settings::untagged(json::parse(R"({"$data":""})")) == SettingsValue(SettingsData{}));
    EXPECT_TRUE(Settings::untagged(json::parse("9007199254740993")) == SettingsValue(9007199254740992.0));
    // Each of these is refused: base64 not padded to a multiple of four, base64 with a leading
    // space, = inside the text, a $dictionary that is not an object, a tag object with another
    // key, and null, which no settings type holds.
    for (const char* bad : {R"({"$data":"AAE"})", R"({"$data":" AAEC"})", R"({"$data":"A=EC"})",
                            R"({"$dictionary":[1]})", R"({"$date":1,"x":2})", "null"}) {
        EXPECT_THROW(Settings::untagged(json::parse(bad)), SettingsError) << bad;
    }
}

TEST(Settings, DefaultFolderFollowsXdgConfigHome) {
    // An absolute config home is used with Ostrel appended. A relative, missing or empty one falls
    // back to .config under the home folder.
    EXPECT_EQ(Settings::defaultFolder("/x/config", "/home/u"), fs::path("/x/config/Ostrel"));
    EXPECT_EQ(Settings::defaultFolder("relative", "/home/u"), fs::path("/home/u/.config/Ostrel"));
    EXPECT_EQ(Settings::defaultFolder(std::nullopt, "/home/u"), fs::path("/home/u/.config/Ostrel"));
    EXPECT_EQ(Settings::defaultFolder("", "/home/u"), fs::path("/home/u/.config/Ostrel"));
}

} // namespace
} // namespace ostrel
