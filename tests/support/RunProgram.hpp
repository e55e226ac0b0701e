#pragma once

#include "core/foundation/Json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::test {

struct ProgramResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    int signal = 0; // the signal that ended it, 0 when it exited
};

// Runs program with arguments (no shell involved) and collects its exit status and output.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

// The same with the program's standard output a pipe whose reader went away before it started, as
// under `program | head -0`: each write to it fails with EPIPE, or raises SIGPIPE in a program that
// does not ignore it. out stays empty.
ProgramResult runProgramUnread(const std::string& program, const std::vector<std::string>& arguments);

// The lines of a text, without their line feeds; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text);
// Each line of a program's output parsed as JSON, in order.
std::vector<json::Value> jsonLines(const std::string& out);

// Whether an ostrel-dev command refused as every command does: exit status 1, nothing on stdout,
// one stderr line starting "ostrel-dev COMMAND: " that names said.
::testing::AssertionResult refusedInOneLine(const ProgramResult& result, const std::string& command,
                                            const std::string& said);

} // namespace ostrel::test
