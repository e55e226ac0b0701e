#pragma once

#include "app/assistant/Codex.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/FakeCodex.hpp"
#include "support/Processes.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {

inline void PrintTo(const CodexFailure& failure, std::ostream* out) {
    *out << "CodexFailure(\"" << failure.what() << "\")";
}

namespace test {

// Whether name is prefix followed by an upper-case version 4 UUID.
inline bool isPrivateFolderName(const std::string& name, const std::string& prefix) {
    if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 36) {
        return false;
    }
    const std::string uuid = name.substr(prefix.size());
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = uuid[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return uuid[14] == '4';
}

// The bridge over a fake agent in a temporary home, with its private folders in a temporary
// folder of their own and callbacks on a main executor of their own. Nothing of the real home,
// PATH or temporary folder is read.
class CodexFixture : public ::testing::Test {
protected:
    // As the application does first thing: a child that stops reading must not end us.
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    ~CodexFixture() override {
        bridge.reset();
        // A fake the bridge failed to end would run on.
        for (const char* file : {"pid", "grandchild"}) {
            const auto path = home / "fake-codex" / file;
            if (std::filesystem::exists(path)) {
                const pid_t pid = fake.pid(file);
                if (pid > 0 && !ended(pid)) {
                    ::kill(pid, SIGKILL);
                }
            }
        }
    }

    // What the bridge reads instead of this process's environment.
    std::map<std::string, std::string> environment() const {
        return {{"HOME", home.path().string()},
                {"TMPDIR", temporary.path().string()},
                {"PATH", "/usr/bin:/bin"},
                {"LANG", "C.UTF-8"},
                {"OSTREL_MARK", "passed on"}};
    }

    // Limits that bound a test's waits (scaled), with a short grace; a test shortens what it tests.
    Codex::Setup setup() const {
        Codex::Setup made;
        made.environment = environment();
        const double bound = testDeadlineSeconds(std::chrono::seconds(20));
        made.limits = {bound, bound, bound, bound, bound, 0.5, 2};
        return made;
    }

    Codex& codex(const Codex::Setup& made) {
        bridge = std::make_unique<Codex>(main, made);
        return *bridge;
    }
    Codex& codex() { return codex(setup()); }

    // Waits (scaled) for an async reply.
    template <class Value>
    struct Awaited {
        std::mutex lock;
        std::optional<Value> value;
        void set(const Value& given) {
            std::lock_guard guard(lock);
            value = given;
        }
        std::optional<Value> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
            waitUntil([&] {
                std::lock_guard guard(lock);
                return value.has_value();
            }, limit);
            std::lock_guard guard(lock);
            return value;
        }
    };

    TempDir home;
    TempDir temporary;
    FakeCodex fake{home.path()};
    SystemClock clock;
    ThreadExecutor main{"codex-test", clock};
    std::unique_ptr<Codex> bridge;
};

} // namespace test
} // namespace ostrel
