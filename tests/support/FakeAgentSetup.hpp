#pragma once

#include "app/assistant/Codex.hpp"
#include "support/TestDeadline.hpp"

#include <chrono>
#include <filesystem>

namespace ostrel::test {

// Where the bridge finds a FakeCodex put under home: the children get that home, a temporary
// folder of the test's own, a plain PATH and a UTF-8 locale; every time limit is the tests'
// scaled 20 s, with half a second of grace after asking a child to end.
inline Codex::Setup fakeAgentSetup(const std::filesystem::path& home, const std::filesystem::path& temporary) {
    Codex::Setup setup;
    setup.environment = {
        {"HOME", home.string()}, {"TMPDIR", temporary.string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    const double bound = testDeadlineSeconds(std::chrono::seconds(20));
    setup.limits = {bound, bound, bound, bound, bound, 0.5, 2};
    return setup;
}

} // namespace ostrel::test
