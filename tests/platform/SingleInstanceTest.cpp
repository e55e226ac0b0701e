/*
 * Tests SingleInstance, a lock file that only one holder can have at a time. lockPath() picks the
 * file's place from the environment, and tryAcquire() takes the lock or reports that another
 * holder has it. acquire() retries on an executor in virtual time and reports once through its
 * callback. The cases also cover file modes, refusing a symlink, release on destruction and the
 * cancelling of pending retries.
 */
#include "platform/SingleInstance.hpp"

#include "platform/sim/VirtualTime.hpp"
#include "support/LogCapture.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"

#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// lstat, not stat, so that a link reports its own mode; the 07777 mask drops the file-type bits
// and keeps the permission, setuid, setgid and sticky bits.
unsigned permissions(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(SingleInstance, LockPathIsInTheRuntimeFolderOnlyWhenThatIsAnAbsoluteFolder) {
    const test::TempDir dir;
    const std::string runtime = (dir / "run").string();
    fs::create_directory(runtime);
    const std::string file = dir.write("not-a-folder", "");
    const std::string config = (dir / "config").string();
    const fs::path inSettings = dir / "config" / "Ostrel" / "org.ostrel.Ostrel.lock";

    struct Case {
        const char* name;
        std::optional<std::string> runtimeDir;
        fs::path expected;
    };
    // The runtime folder is used only when it is an absolute path to an existing directory; an
    // empty, relative, plain-file or missing path falls back to XDG_CONFIG_HOME/Ostrel.
    const Case cases[] = {
        {"set", runtime, fs::path(runtime) / "org.ostrel.Ostrel.lock"},
        {"unset", std::nullopt, inSettings},
        {"empty", "", inSettings},
        {"relative", "run", inSettings},
        {"a file", file, inSettings},
        {"missing", (dir / "gone").string(), inSettings},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::map<std::string, std::string> variables{{"XDG_CONFIG_HOME", config}, {"HOME", dir.path().string()}};
        if (test.runtimeDir) {
            variables["XDG_RUNTIME_DIR"] = *test.runtimeDir;
        }
        EXPECT_EQ(SingleInstance::lockPath(test::environmentOf(variables)), test.expected);
    }
    // With only HOME set, the settings folder defaults to HOME/.config.
    EXPECT_EQ(SingleInstance::lockPath(test::environmentOf({{"HOME", "/home/student"}})),
              fs::path("/home/student/.config/Ostrel/org.ostrel.Ostrel.lock"));
}

TEST(SingleInstance, TwoHoldersOfOneFileConflictUntilTheFirstIsGone) {
    const test::TempDir dir;
    const fs::path lock = dir / "settings" / "Ostrel" / "org.ostrel.Ostrel.lock";
    auto older = std::make_optional<SingleInstance>(lock);
    EXPECT_FALSE(older->held());
    ASSERT_TRUE(older->tryAcquire());
    EXPECT_TRUE(older->held());
    // A second tryAcquire() by the holder succeeds again rather than conflicting with itself.
    EXPECT_TRUE(older->tryAcquire()) << "held stays held";
    // The lock file is made owner-only 0600, and each missing parent folder is created 0700.
    EXPECT_EQ(permissions(lock), 0600u);
    EXPECT_EQ(permissions(dir / "settings"), 0700u);
    EXPECT_EQ(permissions(dir / "settings" / "Ostrel"), 0700u);

    SingleInstance newer(lock);
    EXPECT_FALSE(newer.tryAcquire());
    EXPECT_FALSE(newer.tryAcquire());
    EXPECT_FALSE(newer.held());
    // Destroying the older holder releases the lock and lets the newer one in; a third instance
    // then conflicts with the newer one.
    older.reset();
    EXPECT_TRUE(newer.tryAcquire());
    EXPECT_TRUE(newer.held());
    EXPECT_FALSE(SingleInstance(lock).tryAcquire());
}

TEST(SingleInstance, ALinkInPlaceOfTheLockFileIsRefused) {
    const test::TempDir dir;
    const std::string target = dir.write("elsewhere", "keep");
    fs::create_symlink(target, dir / "org.ostrel.Ostrel.lock");
    SingleInstance instance(dir / "org.ostrel.Ostrel.lock");
    // A symlink at the lock path makes tryAcquire() throw rather than open through it, and the
    // instance stays not held.
    EXPECT_THROW(instance.tryAcquire(), SingleInstanceError);
    EXPECT_FALSE(instance.held());
}

// acquire() against an older copy that lets go after a while, in virtual time: tries at 0, 0.5,
// 1.0 ... seconds, the last one right after the last wait.
TEST(SingleInstance, AcquireRetriesUntilTheOlderCopyLetsGoOrTheWaitsRunOut) {
    struct Case {
        const char* name;
        std::optional<double> olderReleasesAfter; // absent: there is no older copy
        bool olderNeverReleases;
        int waits;
        bool expected;
        double expectedAt; // seconds after acquire()
    };
    // Tries fall at each multiple of 0.5 s up to waits*0.5. A release at 1.2 s misses the tries at
    // 0, 0.5 and 1.0 and is seen at 1.5. With 20 waits the last try is at 10.0, and with 0 waits
    // the only try is at 0.
    const Case cases[] = {
        {"no older copy: the first try", std::nullopt, false, 20, true, 0.0},
        {"released after 1.2 s: the fourth try", 1.2, false, 20, true, 1.5},
        {"released after 0.7 s: the third try", 0.7, false, 20, true, 1.0},
        {"released after 9.8 s: the last try", 9.8, false, 20, true, 10.0},
        {"never released: after the twentieth wait", std::nullopt, true, 20, false, 10.0},
        {"never released, no waits: the one try", std::nullopt, true, 0, false, 0.0},
        {"never released, three waits", std::nullopt, true, 3, false, 1.5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const test::TempDir dir;
        const fs::path lock = dir / "org.ostrel.Ostrel.lock";
        VirtualTime time;
        Executor& main = time.makeExecutor("main");
        const double start = time.clock().monotonic();

        std::optional<SingleInstance> older;
        TaskHandle release;
        if (test.olderReleasesAfter || test.olderNeverReleases) {
            older.emplace(lock);
            ASSERT_TRUE(older->tryAcquire());
        }
        if (test.olderReleasesAfter) {
            // The older copy lets go by being destroyed from a task on the same executor the
            // retries run on.
            release = main.postAfter(*test.olderReleasesAfter, [&] { older.reset(); });
        }

        SingleInstance instance(lock);
        std::vector<std::pair<bool, double>> answers;
        instance.acquire(main, [&](bool held) { answers.emplace_back(held, time.clock().monotonic() - start); },
                         test.waits, 0.5);
        // Even an immediate success must reach the callback through the executor, never from
        // inside acquire().
        EXPECT_TRUE(answers.empty()) << "acquire() answered before returning";

        // Stopping 0.01 s short proves there is no earlier answer; this is skipped for answers due
        // at 0, where it would step backwards.
        if (test.expectedAt > 0) {
            time.advance(test.expectedAt - 0.01);
            EXPECT_TRUE(answers.empty()) << "answered early";
        }
        // 60 s is well past the last try in every case, so each case has answered by then, exactly
        // once.
        time.advance(60);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].first, test.expected);
        EXPECT_DOUBLE_EQ(answers[0].second, test.expectedAt);
        EXPECT_EQ(instance.held(), test.expected);
    }
}

TEST(SingleInstance, DestroyingItStopsTheTriesAndDoneIsNeverCalled) {
    const test::TempDir dir;
    const fs::path lock = dir / "org.ostrel.Ostrel.lock";
    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    SingleInstance older(lock);
    ASSERT_TRUE(older.tryAcquire());
    int answers = 0;
    {
        SingleInstance instance(lock);
        instance.acquire(main, [&](bool) { ++answers; });
        // Two seconds lets retries run and fail while the older copy still holds the lock, before
        // the instance is destroyed.
        time.advance(2);
    }
    time.advance(60);
    EXPECT_EQ(answers, 0);
    // No task left pending shows that destruction cancelled the scheduled retries rather than
    // leaving them to run.
    EXPECT_EQ(time.pending(), 0u);
}

TEST(SingleInstance, AcquireAnswersFalseAtOnceWhenTheLockFileCannotBeOpened) {
    const test::TempDir dir;
    const std::string target = dir.write("elsewhere", "keep");
    fs::create_symlink(target, dir / "org.ostrel.Ostrel.lock");
    test::LogCapture log;
    VirtualTime time;
    SingleInstance instance(dir / "org.ostrel.Ostrel.lock");
    std::vector<bool> answers;
    instance.acquire(time.makeExecutor("main"), [&](bool held) { answers.push_back(held); });
    time.settle();
    // A lock file that cannot be opened ends acquire() with false once the executor settles; no
    // retries are scheduled, and a log entry is made under the instance category.
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(time.pending(), 0u);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().category, "instance");
}

} // namespace
} // namespace ostrel
