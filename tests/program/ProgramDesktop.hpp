#pragma once

#include "support/TempDir.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::test {

// Points every folder the application uses into dir and keeps it off the real bus and display,
// in this process's environment (which the programs it starts inherit). display: offscreen
// drawing, else no display at all.
void privateDesktop(const TempDir& dir, bool display = true);

// This process's environment with entries ("NAME=value") replaced or added, for a program that
// runs on a test's own X server and bus.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries);

std::filesystem::path database(const TempDir& dir);

// Waits up to limit (scaled) for the application's store to hold count start records.
bool startRecorded(const TempDir& dir, std::chrono::milliseconds limit, int count = 1);
// The same for the store at database (an application started with folders of another fixture).
bool startRecorded(const std::filesystem::path& database, std::chrono::milliseconds limit, int count = 1);

} // namespace ostrel::test
