/*
 * Starts a program with posix_spawn and no PATH search. Standard input comes from /dev/null, and
 * standard error (plus standard output, for runProgram) goes to files in a TempDir. It then waits
 * for the program and reads those files into a ProgramResult. runProgramUnread instead gives the
 * program the write end of a pipe whose read end is already closed. linesOf, jsonLines and
 * refusedInOneLine examine a result afterwards.
 */
#include "support/RunProgram.hpp"

#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn is handed environ, so the child gets this process's environment unchanged.
extern char** environ;

namespace ostrel::test {

namespace {

enum class Output { file, unread };

ProgramResult run(const std::string& program, const std::vector<std::string>& arguments, Output output) {
    // dir lives until return, so the output files are read before it goes.
    TempDir dir;
    const std::string outPath = (dir / "out").string();
    const std::string errPath = (dir / "err").string();

    // argv[0] is the program path as given.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argvStrings is not changed after this, so the char pointers taken from it stay valid through
    // posix_spawn.
    for (std::string& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int unread[2] = {-1, -1};
    if (output == Output::unread) {
        // O_CLOEXEC keeps both ends out of the child. Only the dup2 below gives it the write end,
        // as descriptor 1 without the flag.
        if (::pipe2(unread, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            throw std::runtime_error("pipe failed");
        }
        ::close(unread[0]); // nobody will read: the program's writes meet a pipe without a reader
        posix_spawn_file_actions_adddup2(&actions, unread[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // SIGPIPE as a fresh process has it, whatever this one does with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The default set takes effect only together with POSIX_SPAWN_SETSIGDEF below.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so program must be a path.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the write end, so the child holds the only one.
    if (unread[1] >= 0) {
        ::close(unread[1]);
    }
    // The spawn structures are freed before this throw, so a failed start leaks nothing.
    if (spawned != 0) {
        throw std::runtime_error("couldn't start " + program);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);

    ProgramResult result;
    // A program killed by a signal gets status -1 with signal set; one that exits normally gets
    // signal 0.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // For Output::unread nothing was written to outPath, so out is left empty.
    result.out = output == Output::file ? readFile(outPath) : std::string();
    result.err = readFile(errPath);
    return result;
}

} // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    return run(program, arguments, Output::file);
}

ProgramResult runProgramUnread(const std::string& program, const std::vector<std::string>& arguments) {
    return run(program, arguments, Output::unread);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline strips each line feed and still yields a last line without one: "a\nb" gives {"a",
    // "b"}, "a\n" gives {"a"}, and "" gives {}.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<json::Value> jsonLines(const std::string& out) {
    std::vector<json::Value> lines;
    for (const std::string& line : linesOf(out)) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

::testing::AssertionResult refusedInOneLine(const ProgramResult& result, const std::string& command,
                                            const std::string& said) {
    // The stderr text must hold exactly one line feed, at its end: "x\n" passes, while "x" and
    // "x\ny\n" fail, because find returns the first line feed.
    const bool oneLine = !result.err.empty() && result.err.find('\n') == result.err.size() - 1;
    // rfind with a start position of 0 checks only for a match at the very start, so it works as a
    // starts-with test.
    if (result.status == 1 && result.out.empty() && oneLine &&
        result.err.rfind("ostrel-dev " + command + ": ", 0) == 0 &&
        result.err.find(said) != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "status " << result.status << ", stdout \"" << result.out << "\", stderr \"" << result.err
           << "\" (expected it to name \"" << said << "\")";
}

} // namespace ostrel::test
