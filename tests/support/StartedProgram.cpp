/*
 * Runs a child program through posix_spawn with its standard output and error on pipes. Its input
 * is /dev/null, a pre-filled pipe, or a socket kept open for later writes. Output is pulled on
 * demand: readLine, hasExited and finish poll the read ends and append what arrives to two
 * buffers, and lines are cut from the stdout buffer. hasExited and finish reap the child with
 * waitpid, and reaped_ keeps later signals and kills from reaching a pid that may have been
 * reused. threads() reads the child's /proc task entries and, when gdb is on PATH, runs it through
 * another StartedProgram to add stacks.
 */
#include "support/StartedProgram.hpp"

#include "support/TestDeadline.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The process's own environment, handed to posix_spawn when no environment is given.
extern char** environ;

namespace ostrel::test {

namespace {

// Empty when the file is missing or unreadable, since getline then leaves line empty.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A program on PATH, if installed.
std::optional<std::string> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH, only these two folders are searched.
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // An empty entry, as in "a::b", is skipped rather than taken as the current folder.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

// Milliseconds left until deadline, clamped at 0 so poll never gets a negative timeout, which
// would mean waiting forever.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& arguments) {
    start(program, arguments, nullptr, Input::none, nullptr);
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment, const std::string& input) {
    start(program, arguments, &environment, Input::fixed, &input);
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment, OpenInput) {
    start(program, arguments, &environment, Input::open, nullptr);
}

void StartedProgram::start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>* environment, Input mode, const std::string* input) {
    // 65536 bytes is Linux's default pipe capacity, so the whole input can be written before the
    // child reads any of it.
    if (input != nullptr && input->size() > 65536) {
        throw std::runtime_error("the input does not fit a pipe");
    }
    int inPipe[2] = {-1, -1};
    // All ends are close-on-exec; the child keeps only the copies dup2'd onto 0, 1 and 2, because
    // dup2 clears the flag on the copy.
    if (mode == Input::fixed && ::pipe2(inPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // An input kept open is a socket, not a pipe: writing to it once the program ended fails with
    // EPIPE under MSG_NOSIGNAL instead of killing the test with SIGPIPE.
    if (mode == Input::open && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPipe) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    // Closes whichever input ends exist and marks them -1, so a second call, or a call in mode
    // none, does nothing.
    auto closeInputPipe = [&] {
        for (int& end : inPipe) {
            if (end >= 0) {
                ::close(end);
                end = -1;
            }
        }
    };
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        closeInputPipe();
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        closeInputPipe();
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    // argv[0] is the program path itself; argv points into argvStrings, which must live until
    // posix_spawn returns.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (mode != Input::none) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    if (environment != nullptr) {
        // Copied because envp needs non-const char pointers into strings that live until the
        // spawn.
        environmentStrings = *environment;
        for (std::string& entry : environmentStrings) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }
    // posix_spawn does not search PATH, so program must be a path to the file.
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                                    environment != nullptr ? envp.data() : environ);
    // The parent closes its copies of the write ends right away, so the read ends see end of file
    // once the child's copies close.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (spawned != 0) {
        closeInputPipe();
        ::close(out_);
        ::close(err_);
        // Marked -1 so the destructor does not close them a second time after the throw.
        out_ = err_ = -1;
        throw std::runtime_error("couldn't start " + program);
    }
    if (mode == Input::open) {
        ::close(inPipe[0]);
        ::shutdown(inPipe[1], SHUT_RD);
        in_ = inPipe[1];
        return;
    }
    if (input != nullptr) {
        // Fits the pipe's buffer, so this never waits for the program to read; our own read end
        // stays open meanwhile, so a program that already ended cannot raise SIGPIPE here.
        std::size_t written = 0;
        while (written < input->size()) {
            const auto count = ::write(inPipe[1], input->data() + written, input->size() - written);
            // EINTR is retried; any other error or a zero write stops writing.
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        // Closing the write end gives the child end of file right after the input.
        closeInputPipe();
    }
}

StartedProgram::~StartedProgram() {
    // Only an unreaped child is killed, since once it is reaped its pid may belong to another
    // process.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeInput();
    if (out_ >= 0) {
        ::close(out_);
    }
    if (err_ >= 0) {
        ::close(err_);
    }
}

bool StartedProgram::writeInput(const std::string& text) {
    std::size_t written = 0;
    // in_ is -1 unless the program was started with OpenInput and closeInput has not run; then
    // nothing is sent and false is returned.
    while (in_ >= 0 && written < text.size()) {
        const auto count = ::send(in_, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return in_ >= 0;
}

void StartedProgram::closeInput() {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
}

// Reads at most one chunk of up to 4096 bytes per call, waiting at most timeoutMs for it; a
// timeout of 0 only checks.
void StartedProgram::readAvailable(std::string& into, int fd, bool& open, int timeoutMs) {
    if (!open) {
        return;
    }
    pollfd entry{fd, POLLIN, 0};
    // On a timeout or poll error, nothing changes; a hang-up with no data still polls readable and
    // leads to a read of 0.
    if (::poll(&entry, 1, timeoutMs) <= 0) {
        return;
    }
    char buffer[4096];
    const auto count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
        into.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
        open = false;
    }
}

std::optional<std::string> StartedProgram::readLine(std::chrono::milliseconds limit) {
    // The limit is scaled and turned into a deadline; the other overload takes its deadline as it
    // is.
    return readLine(std::chrono::steady_clock::now() + testDeadline(limit));
}

std::optional<std::string> StartedProgram::readLine(Deadline deadline) {
    for (;;) {
        // A buffered line is returned even after the output closed or the deadline passed: a
        // buffer of "a\nb" gives "a" and keeps "b".
        if (const auto end = outBuffer_.find('\n'); end != std::string::npos) {
            std::string line = outBuffer_.substr(0, end);
            outBuffer_.erase(0, end + 1);
            return line;
        }
        // An unfinished last line is not returned here once the output closes; finish() hands it
        // back in out.
        if (!outOpen_ || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        // Keep stderr drained too, so a chatty program never blocks on a full pipe.
        readAvailable(errBuffer_, err_, errOpen_, 0);
        // Waits at most 50 ms per round, so stderr is drained between waits on stdout.
        readAvailable(outBuffer_, out_, outOpen_, std::min(remainingMs(deadline), 50));
    }
}

void StartedProgram::signal(int sig) {
    if (!reaped_) {
        ::kill(pid_, sig);
    }
}

bool StartedProgram::hasExited() {
    // Draining first, without waiting, lets a child blocked on a full pipe run on; WNOHANG then
    // checks for its end without blocking.
    readAvailable(outBuffer_, out_, outOpen_, 0);
    readAvailable(errBuffer_, err_, errOpen_, 0);
    if (!reaped_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // An end by signal is stored as -1, the same as a kill.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    return reaped_;
}

StartedProgram::Result StartedProgram::finish(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(limit);
    // Drains both streams until both are closed or the deadline passes; stdout gets the waiting
    // poll, stderr only a check.
    while ((outOpen_ || errOpen_) && std::chrono::steady_clock::now() < deadline) {
        readAvailable(outBuffer_, out_, outOpen_, std::min(remainingMs(deadline), 20));
        readAvailable(errBuffer_, err_, errOpen_, 0);
    }
    // Then checks every 10 ms for the child's end; past the deadline it is killed, reaped and
    // given status -1.
    while (!reaped_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            reaped_ = true;
            status_ = -1;
        } else {
            ::poll(nullptr, 0, 10);
        }
    }
    // The buffers are moved out and left empty, so a later call returns only output that arrives
    // afterwards.
    return {status_, std::exchange(outBuffer_, {}), std::exchange(errBuffer_, {})};
}

std::string StartedProgram::threads() const {
    if (reaped_) {
        return {};
    }
    // /proc/<pid>/task has one folder per thread, named by its thread id.
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::string report = "threads of " + std::to_string(pid_) + ":\n";
    // With an error_code, a process that is already gone gives an empty loop instead of a throw.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        // The state is the field after the name, which is in parentheses and may hold spaces.
        const std::string stat = firstLine(task.path() / "stat");
        // For "1234 (my prog) S 1 ...", the last ')' ends the name, and two characters later
        // stands "S".
        const auto nameEnds = stat.rfind(')');
        const std::string state = nameEnds != std::string::npos && nameEnds + 2 < stat.size()
                                      ? stat.substr(nameEnds + 2, 1)
                                      : "?";
        report += "  " + task.path().filename().string() + " " + firstLine(task.path() / "comm") + " [" + state +
                  "] " + firstLine(task.path() / "wchan") + "\n";
    }
    if (const std::optional<std::string> gdb = onPath("gdb")) {
        // The main thread first: a report cut short keeps the stack that matters most.
        StartedProgram stacks(*gdb, {"-batch", "-nx", "-p", std::to_string(pid_), "-ex", "thread apply 1 bt 60", "-ex",
                                     "thread apply all bt 40"});
        // Bounded by finish, which kills gdb after 60 seconds times the time scale.
        const Result result = stacks.finish(std::chrono::seconds(60));
        // gdb's line per thread it attached to says nothing the stacks do not.
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("[New LWP")) {
                report += line + "\n";
            }
        }
        // gdb's own error output is added only when it failed.
        if (result.status != 0) {
            report += result.err;
        }
    }
    return report;
}

} // namespace ostrel::test
