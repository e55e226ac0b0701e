// How often the tray application wakes up when nothing happens: the real `ostrel` started on a
// private desktop of its own (an Xvfb display with openbox, a private session bus with Evolution
// Data Server's calendars on it, no system bus or sound server, a scratch home whose set-up window
// has already been shown its five times), left alone to settle, then watched over a window. Each thread's voluntary context switches in
// /proc/PID/task/TID/status count its wake-ups: a thread switches out voluntarily each time it goes
// back to sleep, so every wake-up ends in one. The figure is the sum over every thread, per second
// of the window, with each thread name's share beside it: for the window's first minute (the mascot's
// last animation before it holds still) and for the rest, the steady state. Aim: at most 1 a second.
// Beside it, the share of a core the application used over each span (its user and system time in
// /proc/PID/stat) and its resident memory at the span's end.
//
// Not a Google Benchmark: the window is minutes long and runs once. Options:
//   --window SECONDS    how long to watch (600 for the figure; 20 is a smoke run)
//   --settle SECONDS    how long to leave the application alone after it recorded its start (30)
//   --mascot shown|hidden|both   the mascot on screen, hidden through its preference, or two
//                       applications side by side, each on its own desktop (both)
//   --program PATH      the application to start (the one built beside this program)
//   --calendar eds|none the desktop's calendars from a private Evolution Data Server with the
//                       tests' timetable (eds, when installed), or a bus without them (none)
//
// Every process started here is stopped by its pid when the run ends: the application politely
// (SIGTERM, then SIGKILL past ten seconds), the display, window manager and bus by their owners.

#include "ProgramOptions.hpp"
#include "EdsWorld.hpp"
#include "program/ProgramDesktop.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ostrel;
using namespace std::chrono_literals;

struct Options {
    double window = 600;
    double settle = 30;
    std::vector<bool> hiddenMascot{false, true};
    std::string program = OSTREL_PATH;
    bool calendar = true;
};

Options parse(int argc, char** argv) {
    Options options;
    bench::forEachOption(argc, argv, [&options](const std::string& option, const std::string& value) {
        if (option == "--window") {
            options.window = bench::positive<double>(value, option, "number of seconds");
        } else if (option == "--settle") {
            options.settle = bench::positive<double>(value, option, "number of seconds");
        } else if (option == "--program") {
            options.program = value;
        } else if (option == "--calendar") {
            if (value != "eds" && value != "none") {
                throw std::invalid_argument("--calendar is eds or none, not \"" + value + "\"");
            }
            options.calendar = value == "eds";
        } else if (option == "--mascot") {
            if (value == "shown") {
                options.hiddenMascot = {false};
            } else if (value == "hidden") {
                options.hiddenMascot = {true};
            } else if (value == "both") {
                options.hiddenMascot = {false, true};
            } else {
                throw std::invalid_argument("--mascot is shown, hidden or both, not \"" + value + "\"");
            }
        } else {
            throw std::invalid_argument("unknown option " + option +
                                        " (--window SECONDS, --settle SECONDS, --mascot shown|hidden|both, --program PATH, "
                                        "--calendar eds|none)");
        }
    });
    return options;
}

// One thread's name and its voluntary and involuntary switches so far.
struct ThreadCount {
    std::string name;
    std::int64_t voluntary = 0;
    std::int64_t involuntary = 0;
};

std::optional<std::int64_t> field(const std::string& status, const std::string& name) {
    const auto at = status.find("\n" + name + ":");
    if (at == std::string::npos) return std::nullopt;
    return std::stoll(status.substr(at + name.size() + 2));
}

// Every thread of pid now, by thread id; a thread that ends while it is read is left out.
std::map<long, ThreadCount> threadsOf(pid_t pid) {
    std::map<long, ThreadCount> threads;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(entry.path() / "comm");
        std::ifstream statusFile(entry.path() / "status");
        std::string name;
        std::getline(comm, name);
        std::ostringstream status;
        status << "\n" << statusFile.rdbuf();
        const auto voluntary = field(status.str(), "voluntary_ctxt_switches");
        const auto involuntary = field(status.str(), "nonvoluntary_ctxt_switches");
        if (name.empty() || !voluntary || !involuntary) continue;
        threads[std::stol(entry.path().filename().string())] = {name, *voluntary, *involuntary};
    }
    return threads;
}

// The switches of each thread over the window: read at its start, every few seconds meanwhile (so
// that a thread which ends before the window does keeps what it counted until its last reading)
// and at its end. A thread that starts during the window counts from zero.
class WakeupWindow {
public:
    explicit WakeupWindow(pid_t pid) : pid_(pid), first_(threadsOf(pid)), last_(first_) {}

    void sample() {
        for (auto& [tid, count] : threadsOf(pid_)) {
            last_[tid] = count;
        }
    }

    // Per thread name: voluntary and involuntary switches in the window, and how many threads.
    struct Share {
        std::int64_t voluntary = 0;
        std::int64_t involuntary = 0;
        int threads = 0;
    };
    std::map<std::string, Share> shares() const {
        std::map<std::string, Share> shares;
        for (const auto& [tid, count] : last_) {
            const auto before = first_.find(tid);
            Share& share = shares[count.name];
            share.voluntary += count.voluntary - (before == first_.end() ? 0 : before->second.voluntary);
            share.involuntary += count.involuntary - (before == first_.end() ? 0 : before->second.involuntary);
            ++share.threads;
        }
        return shares;
    }

private:
    pid_t pid_;
    std::map<long, ThreadCount> first_;
    std::map<long, ThreadCount> last_;
};

// One application on a private desktop of its own, on the bus given or else a private one.
class IdleDesktop {
public:
    IdleDesktop(const std::string& program, bool hiddenMascot, const std::string& busAddress)
        : hiddenMascot_(hiddenMascot) {
        if (busAddress.empty()) {
            bus_ = std::make_unique<test::PrivateBus>();
        }
        const std::string address = busAddress.empty() ? bus_->address() : busAddress;
        for (const char* folder : {"home", "config/Ostrel", "data", "cache", "runtime"}) {
            std::filesystem::create_directories(dir_ / folder);
        }
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        // The set-up window has had its five showings: the application starts to the tray alone.
        std::ofstream(dir_ / "config/Ostrel/settings.json")
            << "{\"onboardingShownCount\": 5, \"nuvoHidden\": " << (hiddenMascot ? "true" : "false") << "}\n";
        app_ = std::make_unique<test::StartedProgram>(
            program, std::vector<std::string>{},
            test::environmentWith({"HOME=" + (dir_ / "home").string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                   "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                   "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                   "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "DISPLAY=" + display_.name(),
                                   "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb",
                                   "DBUS_SESSION_BUS_ADDRESS=" + address,
                                   "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "no-system-bus").string(),
                                   "PULSE_SERVER=unix:" + (dir_ / "no-sound-server").string()}),
            std::string());
    }
    ~IdleDesktop() {
        if (app_) {
            app_->signal(SIGTERM);
            app_->finish(10s);
        }
    }
    IdleDesktop(const IdleDesktop&) = delete;
    IdleDesktop& operator=(const IdleDesktop&) = delete;

    // Waits for the application's start record; throws with what it said when it never comes.
    void waitForStart() {
        if (!test::startRecorded(dir_, 60s)) {
            throw std::runtime_error("the application did not record its start: " + app_->finish(1s).err);
        }
    }
    bool running() { return !app_->hasExited(); }
    pid_t pid() const { return app_->pid(); }
    const char* label() const { return hiddenMascot_ ? "mascot hidden" : "mascot shown"; }

private:
    bool hiddenMascot_;
    test::TempDir dir_;
    test::ManagedDisplay display_;
    std::unique_ptr<test::PrivateBus> bus_;
    std::unique_ptr<test::StartedProgram> app_;
};

std::string fixed(double value, int decimals = 3) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

// Waits for the time given, on the monotonic clock, without sleeping past it.
void waitFor(std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), 5'000)));
    }
}

// The private Evolution Data Server the desktops share, stopped by its pids when this goes.
class Calendars {
public:
    explicit Calendars(bool wanted) {
        if (wanted && test::EdsWorld::installed()) {
            world_ = std::make_unique<test::EdsWorld>();
            world_->SetUp();
        }
    }
    ~Calendars() {
        if (world_) world_->TearDown();
    }
    Calendars(const Calendars&) = delete;
    Calendars& operator=(const Calendars&) = delete;

    std::string busAddress() const { return world_ ? world_->bus().address() : std::string(); }

private:
    std::unique_ptr<test::EdsWorld> world_;
};

// The CPU time the process pid has used so far (user and system, every thread), in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int index = 3; index < 14 && fields >> field; ++index) {
    }
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The process's resident memory now (VmRSS), in MB.
double residentMB(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::ostringstream status;
    status << "\n" << file.rdbuf();
    return static_cast<double>(field(status.str(), "VmRSS").value_or(0)) / 1024.0;
}

// Watches every desktop's application for the seconds given, sampling every ten seconds.
struct Watched {
    std::vector<WakeupWindow> windows;
    std::vector<double> cpu;      // seconds of CPU each application used over the window
    std::vector<double> resident; // MB, at the window's end
    double elapsed = 0;
};
Watched watch(const std::vector<std::unique_ptr<IdleDesktop>>& desktops, double seconds) {
    Watched watched;
    for (const auto& desktop : desktops) {
        watched.windows.emplace_back(desktop->pid());
        watched.cpu.push_back(cpuSeconds(desktop->pid()));
    }
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end) {
        waitFor(std::min(end, std::chrono::steady_clock::now() + 10s));
        for (std::size_t index = 0; index < desktops.size(); ++index) {
            if (!desktops[index]->running()) {
                throw std::runtime_error(std::string("the application (") + desktops[index]->label() +
                                         ") ended during the window");
            }
            watched.windows[index].sample();
        }
    }
    watched.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t index = 0; index < desktops.size(); ++index) {
        watched.cpu[index] = cpuSeconds(desktops[index]->pid()) - watched.cpu[index];
        watched.resident.push_back(residentMB(desktops[index]->pid()));
    }
    return watched;
}

void report(const std::vector<std::unique_ptr<IdleDesktop>>& desktops, const Watched& watched, const char* span) {
    for (std::size_t index = 0; index < desktops.size(); ++index) {
        const auto shares = watched.windows[index].shares();
        std::int64_t voluntary = 0;
        std::vector<std::pair<std::string, WakeupWindow::Share>> sorted(shares.begin(), shares.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second.voluntary > b.second.voluntary; });
        std::cout << "\n" << desktops[index]->label() << ", " << span << ", over " << fixed(watched.elapsed, 1)
                  << " s:\n";
        std::printf("  %-18s %8s %14s %14s\n", "thread", "threads", "wakeups/s", "preempted/s");
        for (const auto& [name, share] : sorted) {
            voluntary += share.voluntary;
            std::printf("  %-18s %8d %14s %14s\n", name.c_str(), share.threads,
                        fixed(static_cast<double>(share.voluntary) / watched.elapsed).c_str(),
                        fixed(static_cast<double>(share.involuntary) / watched.elapsed).c_str());
        }
        const double perSecond = static_cast<double>(voluntary) / watched.elapsed;
        std::cout << "  wakeups per second, every thread: " << fixed(perSecond) << " (aim: at most 1)\n";
        std::cout << "  CPU: " << fixed(watched.cpu[index] / watched.elapsed * 100.0) << " % of a core; resident memory "
                  << fixed(watched.resident[index], 1) << " MB" << std::endl;
    }
}

void run(const Options& options) {
    const Calendars calendars(options.calendar);
    std::cout << (calendars.busAddress().empty() ? "no calendars on the bus" : "the tests' timetable through Evolution Data Server")
              << std::endl;
    std::vector<std::unique_ptr<IdleDesktop>> desktops;
    for (bool hidden : options.hiddenMascot) {
        desktops.push_back(std::make_unique<IdleDesktop>(options.program, hidden, calendars.busAddress()));
    }
    for (auto& desktop : desktops) {
        desktop->waitForStart();
    }
    std::cout << "settling for " << fixed(options.settle, 0) << " s, then watching for " << fixed(options.window, 0)
              << " s" << std::endl;
    waitFor(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(options.settle)));

    // The window's first minute apart from the rest: the mascot still plays until the display has
    // had no input for a minute, so the first minute holds its last animation and the rest is the
    // steady state a student's idle computer sees.
    const double firstMinute = std::min(options.window, 60.0);
    report(desktops, watch(desktops, firstMinute), "first minute of the window");
    if (options.window > firstMinute) {
        report(desktops, watch(desktops, options.window - firstMinute), "steady state, after the first minute");
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        run(parse(argc, argv));
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "bench_idle: " << failure.what() << std::endl;
        return 1;
    }
}
