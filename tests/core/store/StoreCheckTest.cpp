/*
 * Checks two things about a damaged database. The damage check finds pages that are broken in the
 * middle of the file, which opening the store does not notice, and the check leaves the file's
 * bytes untouched. Starting afresh keeps the damaged file under the next free ".damaged-N" name
 * and goes on in a new, sound file at the old path. The fixture only gives each test an empty
 * "Quev" folder; each test opens its own Store on the file path.
 */
#include "core/store/Store.hpp"

#include "support/DamagedStore.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::RawDatabase;
using test::readFile;

// An end far past every timestamp these tests write, so observations(0, always) reads back every
// row.
constexpr std::int64_t always = 4'000'000'000'000;

class StoreCheckTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path folder = dir / "Quev";
    fs::path file = folder / "quev.sqlite";

    // The folder must exist before any Store is opened, because one test writes a file into it
    // directly.
    void SetUp() override { fs::create_directories(folder); }
};

// Pages lost in the middle of the file leave its first page readable: the open cannot tell, the
// check can, and looking changes nothing.
TEST_F(StoreCheckTest, TheCheckFindsDamagedMiddlePagesThatTheOpenDoesNotSee) {
    const struct {
        const char* name;
        bool damaged;
    } cases[] = {{"sound", false}, {"three pages overwritten", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so no file or kept copy from the case before it
        // can carry over.
        fs::remove_all(folder);
        fs::create_directories(folder);
        test::makeStoreWithDamagedPages(file);
        // The sound case swaps the damaged file for a new one-row store at the same path. The
        // temporary Store closes at the end of its statement, before the one below opens.
        if (!c.damaged) {
            fs::remove(file);
            Store(file).append(std::vector<SignalObservation>{{1000, Signal::appLaunch, "{}"}});
        }
        Store store(file);
        // The bytes are taken before the check so the last expectation can prove that the check
        // wrote nothing.
        const std::string before = readFile(file);
        const auto damage = store.damage();
        EXPECT_EQ(damage.has_value(), c.damaged) << damage.value_or("");
        if (damage) {
            EXPECT_NE(damage->find("Page"), std::string::npos) << *damage;
        }
        EXPECT_EQ(readFile(file), before);
    }
}

TEST_F(StoreCheckTest, StartingAfreshKeepsTheDamagedFileAsItWasAndWritesIntoANewOne) {
    const int rows = test::makeStoreWithDamagedPages(file);
    { std::ofstream(folder / "quev.sqlite.damaged-1") << "an older one"; }
    Store store(file);
    // Opening succeeds and counts every row despite the damage, so only the check can reveal it.
    ASSERT_EQ(store.observationCount(0), rows);
    const std::uint64_t rewrites = store.observationRewrites();

    const fs::path kept = store.startAfresh();

    EXPECT_EQ(kept, folder / "quev.sqlite.damaged-2");
    EXPECT_EQ(readFile(folder / "quev.sqlite.damaged-1"), "an older one");
    {
        RawDatabase old(kept);
        // The kept file still fails quick_check and still has schema version 4, so it was set
        // aside without being repaired or rebuilt.
        EXPECT_NE(old.scalar("PRAGMA quick_check"), "ok");
        EXPECT_EQ(old.scalar("PRAGMA user_version"), "4");
    }
    // The rewrite counter moves so that readers holding rows built from the old file start again.
    EXPECT_NE(store.observationRewrites(), rewrites);
    EXPECT_EQ(store.schemaVersion(), Store::currentSchemaVersion);
    EXPECT_TRUE(store.observations(0, always).empty());
    store.append(std::vector<SignalObservation>{{2000, Signal::appQuit, "{\"app\":\"x\"}"}});
    // A deferred commit is visible to this store at once, so both rows are read back below.
    store.append(std::vector<SignalObservation>{{3000, Signal::appLaunch, "{}"}}, Store::Commit::later);
    ASSERT_EQ(store.observations(0, always).size(), 2u);
    EXPECT_EQ(store.observations(0, always).front().payload, "{\"app\":\"x\"}");

    RawDatabase fresh(file);
    // The new file is whole and carries the store's application id, WAL journaling, both rows and
    // owner-only permissions.
    EXPECT_EQ(fresh.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(fresh.scalar("PRAGMA application_id"), std::to_string(Store::applicationId));
    EXPECT_EQ(fresh.scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(fresh.scalar("SELECT count(*) FROM observations"), "2");
    EXPECT_EQ(test::permissionsOf(file), 0600u);
    EXPECT_EQ(store.damage(), std::nullopt);
}

} // namespace
} // namespace ostrel
