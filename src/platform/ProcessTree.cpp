#include "platform/ProcessTree.hpp"

#include "platform/SpawnAttributes.hpp"

#include "platform/OperationError.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace ostrel {

namespace {

// What the reaper tells through its report pipe: first that the program started or why it could
// not, later how it ended. One record is one write, far below PIPE_BUF, so it arrives whole.
struct Report {
    enum Kind : std::int32_t { started = 1, failed = 2, exited = 3 };
    std::int32_t kind = 0;
    std::int32_t value = 0; // the program's pid, errno, or its raw wait status
};

// The reaper's descriptors once it has set itself up; the program inherits 0, 1 and 2.
constexpr int controlFd = 3;
constexpr int reportFd = 4;

// Everything the reaper needs, made before fork(): between fork() and _exit() the reaper runs
// in a copy of a process that may have had other threads holding locks (the allocator's among
// them), so it allocates nothing and calls only what is safe in a signal handler, plus
// posix_spawn with attributes made here. prctl() goes in as a bare system call: the sanitizers'
// wrapper of it records the thread's new name under their thread list's lock, which a thread
// being made or ending at the fork held for good in this copy.
struct Launch {
    const char* program = nullptr;
    char* const* argv = nullptr;
    const posix_spawnattr_t* attributes = nullptr;
    char* const* environment = nullptr;
    int input = -1;             // -1: /dev/null
    int output = -1;            // -1: /dev/null
    int errors = -1;            // -1: /dev/null
    int control = -1;           // read end
    int report = -1;            // write end
    int descriptorLimit = 1024; // to close by hand where close_range() is missing
};

void say(Report report) {
    while (::write(reportFd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

// The parent pid in /proc/PID/stat, or -1. The command name in parentheses may hold anything, a
// ')' too, but it is at most 16 bytes and what follows it is numbers, so the last ')' of the
// first 256 bytes ends it.
pid_t parentOf(const char* pidText) {
    char path[64] = "/proc/";
    const std::size_t length = std::min<std::size_t>(std::strlen(pidText), 32);
    std::memcpy(path + 6, pidText, length);
    std::memcpy(path + 6 + length, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[256];
    const ssize_t count = ::read(fd, text, sizeof text);
    ::close(fd);
    if (count <= 0) {
        return -1;
    }
    const char* end = text + count;
    const char* close = nullptr;
    for (const char* at = text; at < end; ++at) {
        if (*at == ')') {
            close = at;
        }
    }
    // ") S 1234 ..."
    if (close == nullptr || end - close < 4) {
        return -1;
    }
    pid_t parent = -1;
    const char* first = close + 4;
    if (std::from_chars(first, end, parent).ec != std::errc{}) {
        return -1;
    }
    return parent;
}

// Sends SIGKILL to every child of this process, found in /proc (the reaper's children are not
// all its own: orphans arrive as their parents die).
void killChildren() {
    const pid_t self = ::getpid();
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return;
    }
    alignas(dirent64) char entries[8192];
    for (;;) {
        const ssize_t count = ::getdents64(proc, entries, sizeof entries);
        if (count <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] < '1' || name[0] > '9' || parentOf(name) != self) {
                continue;
            }
            pid_t pid = -1;
            if (std::from_chars(name, name + std::strlen(name), pid).ec == std::errc{}) {
                ::kill(pid, SIGKILL);
            }
        }
    }
    ::close(proc);
}

// Kills the whole tree and reaps all of it. Every round kills the reaper's children and reaps
// one: an orphan is re-parented to the reaper before its dead parent can be reaped, so the next
// round finds it. With no child left there is no descendant left.
void endTree(pid_t program, bool& programReaped) {
    if (!programReaped) {
        // Most of the tree at once; the leader is not reaped, so its group id is still its own.
        ::kill(-program, SIGKILL);
    }
    for (;;) {
        killChildren();
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // ECHILD: nothing left
        }
        if (ended == program) {
            programReaped = true;
            say({Report::exited, status});
        }
    }
}

// Reaps whatever has ended; false once the reaper has no child at all.
bool reapEnded(pid_t program, bool& programReaped) {
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended == 0) {
            return true;
        }
        if (ended < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (ended == program) {
            programReaped = true;
            say({Report::exited, status});
        }
    }
}

// Puts the reaper's descriptors in their places (0, 1, 2 for the program, controlFd, reportFd)
// and closes every other one it inherited: held open here, another child's pipe would never see
// its end. False when that fails.
bool arrangeDescriptors(const Launch& launch) {
    // Copies above the targets first, so that no dup2() below overwrites a source.
    const int null = ::open("/dev/null", O_RDWR);
    const int control = ::fcntl(launch.control, F_DUPFD, 10);
    const int report = ::fcntl(launch.report, F_DUPFD, 10);
    const int nullHigh = null < 0 ? -1 : ::fcntl(null, F_DUPFD, 10);
    const auto high = [nullHigh](int fd) { return fd < 0 ? nullHigh : ::fcntl(fd, F_DUPFD, 10); };
    const int input = high(launch.input);
    const int output = high(launch.output);
    const int errors = high(launch.errors);
    if (control < 0 || report < 0 || nullHigh < 0 || input < 0 || output < 0 || errors < 0) {
        return false;
    }
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(errors, STDERR_FILENO) < 0 || ::dup2(control, controlFd) < 0 ||
        ::dup2(report, reportFd) < 0) {
        return false;
    }
    if (::close_range(reportFd + 1, ~0U, 0) != 0) {
        for (int fd = reportFd + 1; fd < launch.descriptorLimit; ++fd) {
            ::close(fd);
        }
    }
    // The program gets 0, 1 and 2 only.
    return ::fcntl(controlFd, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(reportFd, F_SETFD, FD_CLOEXEC) == 0;
}

// The signals that end a process politely: the reaper takes them as word to end the tree.
sigset_t endingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaddset(&signals, signal);
    }
    return signals;
}

[[noreturn]] void becomeReaper(const Launch& launch) {
    if (!arrangeDescriptors(launch)) {
        ::_exit(127); // the parent reads the end of the reports without a word: it fails the start
    }
    // Whatever this process did with signals (handlers that write to its descriptors) is not the
    // reaper's: every signal to its default, except SIGPIPE, which would end the reaper when its
    // parent is gone; child and ending signals come through a signalfd.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::signal(signal, SIG_DFL);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    // A group of its own, so that a terminal's Ctrl-C to this process's group is not the reaper's;
    // a name of its own in ps and top.
    ::setpgid(0, 0);
    ::syscall(SYS_prctl, PR_SET_NAME, "ostrel-reaper", 0, 0, 0);
    sigset_t watched = endingSignals();
    sigaddset(&watched, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &watched, nullptr);
    const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0 || ::syscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        say({Report::failed, errno});
        ::_exit(0);
    }

    pid_t program = -1;
    if (const int error =
            ::posix_spawn(&program, launch.program, nullptr, launch.attributes, launch.argv, launch.environment);
        error != 0) {
        say({Report::failed, error});
        ::_exit(0);
    }
    // The program holds its streams now; the reader sees the output's end when the program's tree
    // closes it, and the writer of the input its reader's end. /dev/null takes their places here.
    if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO && null != controlFd && null != reportFd) {
            ::close(null);
        }
    }
    say({Report::started, program});

    bool programReaped = false;
    for (;;) {
        if (!reapEnded(program, programReaped)) {
            ::_exit(0); // every process of the tree has ended
        }
        pollfd waits[2] = {{controlFd, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            continue;
        }
        // The control pipe carries signals for the program's group, one byte each, and its closing
        // is the word to end the tree.
        bool ending = false;
        if (waits[0].revents != 0) {
            unsigned char asked[16];
            const ssize_t count = ::read(controlFd, asked, sizeof asked);
            ending = count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN);
            for (ssize_t i = 0; i < count; ++i) {
                // Not reaped yet (a zombie at most), so the group is still the program's.
                if (!programReaped && asked[i] > 0 && asked[i] < NSIG) {
                    ::kill(-program, asked[i]);
                }
            }
        }
        signalfd_siginfo received{};
        while (::read(signals, &received, sizeof received) == static_cast<ssize_t>(sizeof received)) {
            ending = ending || received.ssi_signo != SIGCHLD;
        }
        if (ending) {
            endTree(program, programReaped);
            ::_exit(0);
        }
    }
}

// A wait status in the shell's form: the exit code, 128 + the signal's number, -1 when unknown.
int shellStatus(int status) {
    if (status == -1) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Waits for the child to exit and reaps it.
void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The program's argv and environment as posix_spawn takes them, made before fork() like the rest
// of the Launch. Neither copied nor moved: the pointers point into its own strings.
class SpawnVectors {
public:
    SpawnVectors(const std::string& program, const std::vector<std::string>& arguments,
                 const std::optional<std::vector<std::string>>& environment)
        : given_(environment.has_value()) {
        texts_.reserve(arguments.size() + 1);
        texts_.push_back(program);
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
        for (std::string& text : texts_) {
            argv_.push_back(text.data());
        }
        argv_.push_back(nullptr);
        entries_ = environment.value_or(std::vector<std::string>{});
        for (std::string& entry : entries_) {
            envp_.push_back(entry.data());
        }
        envp_.push_back(nullptr);
    }

    SpawnVectors(const SpawnVectors&) = delete;
    SpawnVectors& operator=(const SpawnVectors&) = delete;

    const char* program() const { return texts_.front().c_str(); }
    char* const* argv() { return argv_.data(); }
    // The environment given, else this process's.
    char* const* environment() { return given_ ? envp_.data() : environ; }

private:
    bool given_;
    std::vector<std::string> texts_;
    std::vector<char*> argv_;
    std::vector<std::string> entries_;
    std::vector<char*> envp_;
};

// The program's group is its own, so that the reaper can kill most of the tree at once; its
// signals are as a fresh process has them, whatever the reaper blocks or ignores.
void setProgramAttributes(SpawnAttributes& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setpgroup(attributes.get(), 0);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// A pipe between this process and the reaper: its read end, then its write end.
std::pair<FileDescriptor, FileDescriptor> reaperPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw OperationError(std::string("no pipe for the reaper: ") + std::strerror(errno));
    }
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

Launch launchFor(SpawnVectors& vectors, SpawnAttributes& attributes, ProcessTree::Streams streams, int control,
                 int report) {
    Launch launch;
    launch.program = vectors.program();
    launch.argv = vectors.argv();
    launch.attributes = attributes.get();
    launch.environment = vectors.environment();
    launch.input = streams.input;
    launch.output = streams.output;
    launch.errors = streams.errors;
    launch.control = control;
    launch.report = report;
    if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        launch.descriptorLimit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    }
    return launch;
}

} // namespace

ProcessTree::ProcessTree(const std::string& program, const std::vector<std::string>& arguments,
                         int outputFd)
    : ProcessTree(program, arguments, Streams{-1, outputFd, -1}, std::nullopt) {}

ProcessTree::ProcessTree(const std::string& program, const std::vector<std::string>& arguments,
                         Streams streams, const std::optional<std::vector<std::string>>& environment) {
    SpawnVectors vectors(program, arguments, environment);
    SpawnAttributes attributes;
    setProgramAttributes(attributes);

    auto [controlRead, controlWrite] = reaperPipe();
    control_ = std::move(controlWrite);
    auto [reportRead, reportWrite] = reaperPipe();
    reports_ = std::move(reportRead);
    const Launch launch = launchFor(vectors, attributes, streams, controlRead.get(), reportWrite.get());

    const pid_t reaper = ::fork();
    if (reaper == 0) {
        becomeReaper(launch);
    }
    const int forkError = errno;
    if (reaper < 0) {
        throw OperationError(std::string("no reaper process: ") + std::strerror(forkError));
    }
    reaper_ = reaper;
    reportWrite.reset(); // the reaper's copy is the only one: its exit ends the reports
    awaitStart();
}

// The reaper's first word comes within a moment; one that never comes (a reaper stuck in its copy
// of this process) fails the start instead of holding its caller for good.
void ProcessTree::awaitStart() {
    Report first;
    ssize_t count = -1;
    pollfd entry{reports_.get(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready > 0) {
            do {
                count = ::read(reports_.get(), &first, sizeof first);
            } while (count < 0 && errno == EINTR);
            break;
        }
        if (ready == 0) {
            ::kill(reaper_, SIGKILL);
            reap(std::exchange(reaper_, -1));
            throw OperationError("the program did not start in " + std::to_string(startLimit.count()) + " s");
        }
        if (errno != EINTR) {
            break;
        }
    }
    if (count == static_cast<ssize_t>(sizeof first) && first.kind == Report::started) {
        program_ = first.value;
        return;
    }
    reap(std::exchange(reaper_, -1));
    if (count == static_cast<ssize_t>(sizeof first) && first.kind == Report::failed) {
        throw OperationError(std::strerror(first.value));
    }
    throw OperationError("the reaper ended before it started the program");
}

ProcessTree::~ProcessTree() {
    end();
}

ProcessTree::ProcessTree(ProcessTree&& other) noexcept
    : reaper_(std::exchange(other.reaper_, -1)), program_(other.program_), status_(other.status_),
      control_(std::move(other.control_)), reports_(std::move(other.reports_)) {}

ProcessTree& ProcessTree::operator=(ProcessTree&& other) noexcept {
    if (this != &other) {
        end();
        reaper_ = std::exchange(other.reaper_, -1);
        program_ = other.program_;
        status_ = other.status_;
        control_ = std::move(other.control_);
        reports_ = std::move(other.reports_);
    }
    return *this;
}

// Reads the program's status when the reaper has told it, waiting at most timeoutMs (-1: until
// the reaper says it or exits).
void ProcessTree::readReport(int timeoutMs) {
    if (status_ || reports_.get() < 0) {
        return;
    }
    pollfd entry{reports_.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready <= 0) {
        return;
    }
    Report report;
    const ssize_t count = ::read(reports_.get(), &report, sizeof report);
    if (count == static_cast<ssize_t>(sizeof report) && report.kind == Report::exited) {
        status_ = report.value;
    } else if (count == 0) {
        reports_.reset(); // the reaper is gone without a word on the program: it never will say
        status_ = -1;
    }
}

std::optional<int> ProcessTree::waitForProgram(Deadline deadline) {
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        const auto ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count());
        readReport(static_cast<int>(std::min<long long>(ms, 60'000)));
        if (status_) {
            return shellStatus(*status_);
        }
        if (ms == 0) {
            return std::nullopt;
        }
    }
}

void ProcessTree::signal(int signal) {
    if (reaper_ < 0 || status_ || control_.get() < 0 || signal <= 0 || signal >= NSIG) {
        return;
    }
    const auto byte = static_cast<unsigned char>(signal);
    // One byte is written whole or not at all; a full pipe (never, at one byte per request) would
    // only lose the request.
    while (::write(control_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
}

bool ProcessTree::finished() {
    if (reaper_ < 0) {
        return true;
    }
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(reaper_, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == 0) {
        return false;
    }
    reaper_ = -1;
    readReport(0);
    return true;
}

void ProcessTree::end() {
    if (reaper_ < 0) {
        return;
    }
    // Two words for the same thing: a process forked meanwhile by another thread of ours holds a
    // copy of the pipe's end until it executes or closes it, and that must not keep the reaper
    // waiting. The reaper is not reaped yet, so its pid is still its own.
    control_.reset();
    ::kill(reaper_, SIGTERM);
    reap(std::exchange(reaper_, -1));
    readReport(0);
}

} // namespace ostrel
