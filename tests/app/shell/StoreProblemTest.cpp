// What a failure to open the store stands for when the user is told: the store's own typed errors
// by kind and system error, SQLite's by condition, real failures of a real store, and anything else.

#include "app/shell/StoreProblem.hpp"

#include "core/store/SQLiteError.hpp"
#include "core/store/Store.hpp"
#include "core/store/StoreError.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using ProblemKind = StoreProblem::Kind;

// Each case hands StoreProblem::of one failure and the store's file path. A newer version keeps
// that path. Damaged keeps the moved-aside path carried by the error. An unusable folder points at
// the folder. A full disk and every other failure point at the store's file.
TEST(StoreProblem, EachFailureStandsForWhatTheUserCanDoAboutIt) {
    const fs::path url = "/data/Quev/quev.sqlite";
    const fs::path folder = "/data/Quev";
    // Builds a file-system StoreError on the folder, so only the system error decides the kind.
    // ENOSPC and EDQUOT mean a full disk. EACCES, EPERM, EROFS and ENOTDIR mean an unusable
    // folder. EIO and 0 fall to other.
    const auto fileSystem = [&](int error) {
        return std::make_shared<StoreError>(StoreError::Kind::fileSystem, folder, "Couldn't ...", error);
    };
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> failure;
        StoreProblem problem;
    };
    // The SQLite cases show the extended code 13 | (1 << 8) = 269 must be classed like plain 13,
    // so the classification looks past the extended bits. A malformed file reported only by SQLite
    // (11) is other, not damaged: damaged comes from the StoreError kind with its moved path.
    const std::vector<Case> cases = {
        {"a newer version",
         std::make_shared<StoreError>(StoreError::Kind::unsupportedVersion, url, "schema version 9"),
         {ProblemKind::newerVersion, url}},
        {"moved aside",
         std::make_shared<StoreError>(StoreError::Kind::damaged, "/data/Quev/quev.sqlite.damaged-1",
                                      "damaged"),
         {ProblemKind::damaged, "/data/Quev/quev.sqlite.damaged-1"}},
        {"a link in the way",
         std::make_shared<StoreError>(StoreError::Kind::symbolicLink, folder, "a link"),
         {ProblemKind::unusableFolder, folder}},
        {"another program's tables",
         std::make_shared<StoreError>(StoreError::Kind::foreignSchema, url, "tables"),
         {ProblemKind::unusableFolder, folder}},
        {"no space for the folder", fileSystem(ENOSPC), {ProblemKind::diskFull, url}},
        {"over the quota", fileSystem(EDQUOT), {ProblemKind::diskFull, url}},
        {"no permission", fileSystem(EACCES), {ProblemKind::unusableFolder, folder}},
        {"not allowed", fileSystem(EPERM), {ProblemKind::unusableFolder, folder}},
        {"a read-only disk", fileSystem(EROFS), {ProblemKind::unusableFolder, folder}},
        {"a file where a folder should be", fileSystem(ENOTDIR), {ProblemKind::unusableFolder, folder}},
        {"an input/output error", fileSystem(EIO), {ProblemKind::other, url}},
        {"no system error", fileSystem(0), {ProblemKind::other, url}},
        {"SQLite: full",
         std::make_shared<SQLiteError>(13, "database or disk is full"),
         {ProblemKind::diskFull, url}},
        {"SQLite: an extended full",
         std::make_shared<SQLiteError>(13 | (1 << 8), "full"),
         {ProblemKind::diskFull, url}},
        {"SQLite: cannot open",
         std::make_shared<SQLiteError>(14, "unable to open database file"),
         {ProblemKind::unusableFolder, folder}},
        {"SQLite: read-only",
         std::make_shared<SQLiteError>(8, "attempt to write a readonly database"),
         {ProblemKind::unusableFolder, folder}},
        {"SQLite: corrupt, not moved",
         std::make_shared<SQLiteError>(11, "database disk image is malformed"),
         {ProblemKind::other, url}},
        {"SQLite: busy", std::make_shared<SQLiteError>(5, "database is locked"), {ProblemKind::other, url}},
        {"anything else", std::make_shared<std::runtime_error>("bad_alloc"), {ProblemKind::other, url}},
    };
    for (const Case& test : cases) {
        // Names the failing case in the test output, since every case shares the one EXPECT below.
        SCOPED_TRACE(test.name);
        EXPECT_EQ(StoreProblem::of(*test.failure, url), test.problem);
    }
}

// Each case spoils a freshly made folder in its own way. Opening a real Store must then throw, and
// whatever it throws must be classed as the case expects.
TEST(StoreProblem, RealFailuresOfTheApplicationsStoreAreToldApart) {
    test::TempDir dir;
    const fs::path folder = dir / "Quev";
    const fs::path url = folder / "quev.sqlite";
    struct Case {
        const char* name;
        std::function<void()> make;
        StoreProblem problem;
    };
    // The damaged case writes 4096 bytes of 'x', which is not a SQLite file. The expected problem
    // names quev.sqlite.damaged-1 beside it, so the store is expected to move such a file aside.
    const std::vector<Case> cases = {
        {"from a newer version",
         [&] { test::RawDatabase(url).exec("CREATE TABLE later (x); PRAGMA user_version = 9"); },
         {ProblemKind::newerVersion, url}},
        {"a file where the folder should be",
         [&] {
             // Replaces the freshly made folder with a plain file of the same name, so nothing can
             // be created beneath it.
             fs::remove_all(folder);
             std::ofstream(folder) << "not a folder";
         },
         {ProblemKind::unusableFolder, folder}},
        {"another program's file",
         [&] { test::RawDatabase(url).exec("CREATE TABLE notes (body TEXT); PRAGMA user_version = 4"); },
         {ProblemKind::unusableFolder, folder}},
        {"damaged",
         [&] { std::ofstream(url) << std::string(4096, 'x'); },
         {ProblemKind::damaged, folder / "quev.sqlite.damaged-1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Starting every case from an empty folder keeps leftovers out, such as an earlier
        // moved-aside copy. That matters because the damaged case expects the suffix -1.
        fs::remove_all(folder);
        fs::create_directories(folder);
        test.make();
        try {
            Store store(url);
            // Every case is built to make opening fail, so a constructor that returns is itself
            // the failure.
            ADD_FAILURE() << "opened";
        } catch (const std::exception& failure) {
            // Appends the thrown message, so a mismatch shows what the store actually reported.
            EXPECT_EQ(StoreProblem::of(failure, url), test.problem) << failure.what();
        }
    }
}

} // namespace
} // namespace ostrel
