// The real application's window openings, measured the way the benchmarks measure theirs: the
// release `ostrel` on a private desktop (an Xvfb display with openbox, a tray's watcher and host on
// a private session bus), a student's 89 days of history in its store (the generated semester,
// ending yesterday), the machine's own installed apps (/usr/share), and its main loop's turns
// logged with OSTREL_TURN_LOG. Each run starts a fresh application, waits until it has settled,
// then opens the tray panel, Home, Settings and the routine editor in rounds, as a student does:
// the panel by a click on the icon (the item's Activate over the bus, as a panel sends it), the
// other three through the running copy's door (the single-instance socket's "open-home",
// "open-settings" and "new-routine", what Home's and the panel's buttons open). After each
// request it waits until the window is mapped and the loop has been quiet for a while (no turn
// logged, the main thread's CPU time still), takes the longest turn that began after the request,
// and closes the window as a window manager asks.
//
// It prints, per window, the longest turn of the first opening (min / median / max over runs) and
// of the later ones (over every later opening of every run), with the load before and after.
// Aim: under 16 ms for every opening, the first included.
//
// Not a Google Benchmark: each run is a whole application's life. Options:
//   --runs N        applications started one after another (5)
//   --rounds N      openings of each window per run (3)
//   --quiet MS      how long the loop must be quiet before an opening is over (500)
//   --idle S        seconds left idle before each opening (0), as a student comes back to the
//                   computer: Qt's painting threads, among others, end after 30 s without work
//   --mascot shown|hidden   the mascot on screen, or hidden through its preference (hidden: its
//                   frames are turns of their own, which would be counted with the windows')
//   --program PATH  the application to start (the one built beside this program)
//
// Every process started here is stopped by its pid: the application politely (SIGTERM, then
// SIGKILL past ten seconds), the display, window manager and bus by their owners.

#include "ProgramOptions.hpp"
#include "SemesterFile.hpp"
#include "platform/InstanceSocket.hpp"
#include "platform/SingleInstance.hpp"
#include "program/ProgramDesktop.hpp"
#include "program/TrayPanel.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/RawDatabase.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QCoreApplication>

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, the clock of the turn log

struct Options {
    int runs = 5;
    int rounds = 3;
    std::chrono::milliseconds quiet{500};
    std::chrono::seconds idle{0};
    bool hiddenMascot = true;
    std::string program = OSTREL_PATH;
};

Options parse(int argc, char** argv) {
    Options options;
    bench::forEachOption(argc, argv, [&options](const std::string& option, const std::string& value) {
        if (option == "--runs") {
            options.runs = bench::positive<int>(value, option, "whole number");
        } else if (option == "--rounds") {
            options.rounds = bench::positive<int>(value, option, "whole number");
        } else if (option == "--idle") {
            options.idle = std::chrono::seconds(bench::positive<int>(value, option, "whole number"));
        } else if (option == "--quiet") {
            options.quiet = std::chrono::milliseconds(bench::positive<int>(value, option, "whole number"));
        } else if (option == "--program") {
            options.program = value;
        } else if (option == "--mascot") {
            if (value != "shown" && value != "hidden") {
                throw std::invalid_argument("--mascot is shown or hidden, not \"" + value + "\"");
            }
            options.hiddenMascot = value == "hidden";
        } else {
            throw std::invalid_argument("unknown option " + option +
                                        " (--runs N, --rounds N, --quiet MS, --idle S, --mascot shown|hidden, --program PATH)");
        }
    });
    return options;
}

double monotonicMs(Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// The application's log of long turns ("MONOTONIC_MS TURN_MS" a line, each turn of a millisecond
// or more), read as it grows.
class TurnLog {
public:
    explicit TurnLog(std::filesystem::path path) : path_(std::move(path)) {}

    struct Turn {
        double endMs = 0;
        double lengthMs = 0;
    };
    // The turns logged since the last call.
    std::vector<Turn> fresh() {
        std::ifstream file(path_);
        if (!file) return {};
        file.seekg(offset_);
        std::vector<Turn> turns;
        std::string line;
        while (std::getline(file, line)) {
            if (file.eof()) break; // a line still being written: read it next time
            offset_ += static_cast<std::streamoff>(line.size() + 1);
            std::istringstream fields(line);
            Turn turn;
            if (fields >> turn.endMs >> turn.lengthMs) {
                turns.push_back(turn);
                lastEnd_ = std::max(lastEnd_, turn.endMs);
            }
        }
        return turns;
    }
    // When the last turn logged so far ended (0 when none was).
    double lastEndMs() const { return lastEnd_; }

private:
    std::filesystem::path path_;
    std::streamoff offset_ = 0;
    double lastEnd_ = 0;
};

// The generated semester: 89 days at 4,000 observations a day, ending yesterday, so that its
// classes fall where the calendar expects them and the application keeps all of it. A 90th day
// would begin just over 90 days ago, and the application's 90-day expiry at the start would take
// that morning's start with it, whatever the hour: the count of starts would never grow.
std::unique_ptr<bench::SemesterFile> semesterEndingYesterday() {
    using namespace std::chrono;
    constexpr int span = bench::ClassStartSemester::days - 1;
    const year_month_day first{floor<days>(system_clock::now()) - days(span)};
    semester::SemesterOptions options = bench::ClassStartSemester::options();
    options.days = span;
    options.year = static_cast<int>(first.year());
    options.month = static_cast<int>(static_cast<unsigned>(first.month()));
    options.day = static_cast<int>(static_cast<unsigned>(first.day()));
    return std::make_unique<bench::SemesterFile>("realwindows", options);
}

// One application on a private desktop of its own, its store a copy of the semester.
class WindowsDesktop {
public:
    WindowsDesktop(const Options& options, const std::filesystem::path& semester)
        : bus_(), panel_(bus_.address()), log_(dir_ / "turns.log") {
        for (const char* folder : {"home", "config/Ostrel", "data/Quev", "cache", "runtime"}) {
            std::filesystem::create_directories(dir_ / folder);
        }
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::copy_file(semester, test::database(dir_));
        // The semester has starts of its own (a student's restarts): this one is the next.
        startsBefore_ = std::stoi(test::RawDatabase(test::database(dir_)).scalar(
            "SELECT count(*) FROM observations WHERE signal = 'quev.start'"));
        // The set-up window has had its five showings: the application starts to the tray alone.
        std::ofstream(dir_ / "config/Ostrel/settings.json") << "{\"onboardingShownCount\": 5, \"nuvoHidden\": "
                                                            << (options.hiddenMascot ? "true" : "false") << "}\n";
        app_ = std::make_unique<test::StartedProgram>(
            options.program, std::vector<std::string>{},
            test::environmentWith({"HOME=" + (dir_ / "home").string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                   "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                   "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                   "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "DISPLAY=" + display_.name(),
                                   "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb",
                                   "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                   "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "no-system-bus").string(),
                                   "PULSE_SERVER=unix:" + (dir_ / "no-sound-server").string(),
                                   "OSTREL_TURN_LOG=" + (dir_ / "turns.log").string()}),
            std::string());
    }
    ~WindowsDesktop() {
        if (app_) {
            app_->signal(SIGTERM);
            app_->finish(10s);
        }
    }
    WindowsDesktop(const WindowsDesktop&) = delete;
    WindowsDesktop& operator=(const WindowsDesktop&) = delete;

    // Waits for the start record and the tray icon, then for the loop to be quiet for quiet*4.
    void waitForStart(std::chrono::milliseconds quiet) {
        if (!test::startRecorded(dir_, 120s, startsBefore_ + 1)) {
            throw std::runtime_error("the application did not record its start: " + app_->finish(1s).err);
        }
        item_ = panel_.waitForItem(60s);
        if (item_.isEmpty()) {
            throw std::runtime_error("the tray icon never registered: " + app_->finish(1s).err);
        }
        waitForQuiet(quiet * 4, 120s);
    }

    // Asks for a window the way `open` does, waits until a client named title is mapped and the
    // loop is quiet, and gives the longest turn (ms) that began after the request; then closes it.
    double open(const std::function<void()>& ask, const std::string& title, std::chrono::milliseconds quiet) {
        log_.fresh(); // what came before the request is not this opening's
        const double askedMs = monotonicMs(Clock::now());
        ask();
        if (!test::waitUntil([&] { return display_.clientNamed(title) != XCB_NONE || app_->hasExited(); }, 30s) ||
            app_->hasExited()) {
            throw std::runtime_error("\"" + title + "\" did not open: " + app_->finish(1s).err);
        }
        double longest = 0;
        waitForQuiet(quiet, 60s, [&](const TurnLog::Turn& turn) {
            if (turn.endMs - turn.lengthMs >= askedMs) longest = std::max(longest, turn.lengthMs);
        });
        const xcb_window_t window = display_.clientNamed(title);
        display_.askToClose(window);
        if (!test::waitUntil([&] { return display_.clientNamed(title) == XCB_NONE; }, 30s)) {
            throw std::runtime_error("\"" + title + "\" did not close when asked");
        }
        waitForQuiet(quiet, 30s);
        return longest;
    }

    void clickIcon() { panel_.activate(item_, display_.monitors().front().width - 40, 10); }
    void askDoor(InstanceSocket::Request request) {
        const std::string runtime = (dir_ / "runtime").string();
        const auto door = SingleInstance::socketFor(SingleInstance::lockPath(
            [&runtime](const std::string& name) -> std::optional<std::string> {
                return name == "XDG_RUNTIME_DIR" ? std::optional<std::string>(runtime) : std::nullopt;
            }));
        if (!InstanceSocket::ask(door, request, 10s)) {
            throw std::runtime_error("the running copy did not answer at " + door.string());
        }
    }

private:
    // Waits until the loop has been quiet for `quiet`, at most `limit`: no logged turn ended and
    // the main thread used under a tenth of it in CPU time (what the idle application's timers
    // and its window source's answers to our own windows take). The log alone cannot tell: a loop that
    // never waits (work posted again and again) is one turn that has not ended, so nothing is
    // logged until it does. Each turn read meanwhile goes to seen.
    void waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                      const std::function<void(const TurnLog::Turn&)>& seen = {}) {
        const auto deadline = Clock::now() + limit;
        auto calmSince = Clock::now();
        double calmCpuMs = mainThreadCpuMs();
        for (;;) {
            for (const TurnLog::Turn& turn : log_.fresh()) {
                if (seen) seen(turn);
            }
            const auto now = Clock::now();
            const double cpuMs = mainThreadCpuMs();
            if (cpuMs - calmCpuMs >= static_cast<double>(quiet.count()) / 10.0) {
                calmSince = now;
                calmCpuMs = cpuMs;
            }
            const double nowMs = monotonicMs(now);
            if (nowMs - log_.lastEndMs() >= static_cast<double>(quiet.count()) && now - calmSince >= quiet) return;
            if (now > deadline) {
                throw std::runtime_error("the main loop was never quiet for " + std::to_string(quiet.count()) + " ms");
            }
            if (app_->hasExited()) {
                throw std::runtime_error("the application ended: " + app_->finish(1s).err);
            }
            ::poll(nullptr, 0, 20);
        }
    }

    // The CPU time the application's main thread has used so far, in ms (the scheduler's own
    // count, in nanoseconds, from /proc/PID/task/PID/schedstat).
    double mainThreadCpuMs() const {
        const std::string pid = std::to_string(app_->pid());
        std::ifstream file("/proc/" + pid + "/task/" + pid + "/schedstat");
        double nanoseconds = 0;
        file >> nanoseconds;
        return nanoseconds / 1e6;
    }

    test::TempDir dir_;
    test::ManagedDisplay display_;
    test::PrivateBus bus_;
    test::TrayPanel panel_;
    TurnLog log_;
    std::unique_ptr<test::StartedProgram> app_;
    int startsBefore_ = 0;
    QString item_;
};

std::string fixed(double value, int decimals = 0) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    return fixed(one, 2) + " " + fixed(five, 2) + " " + fixed(fifteen, 2);
}

// "min / median / max ms" of the figures; the median of an even count is the mean of the middle two.
std::string spread(std::vector<double> figures) {
    if (figures.empty()) return "none";
    std::sort(figures.begin(), figures.end());
    const std::size_t middle = figures.size() / 2;
    const double median =
        figures.size() % 2 == 1 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2.0;
    return fixed(figures.front()) + " / " + fixed(median) + " / " + fixed(figures.back()) + " ms";
}

struct Window {
    const char* name;
    const char* title;
    std::function<void(WindowsDesktop&)> ask;
    std::vector<double> first;
    std::vector<double> later;
};

void run(const Options& options) {
    std::cout << "generating the semester (89 days, ending yesterday)..." << std::endl;
    const auto semester = semesterEndingYesterday();
    std::vector<Window> windows{
        {"tray panel", "Ostrel", [](WindowsDesktop& desktop) { desktop.clickIcon(); }, {}, {}},
        {"Home", "Ostrel",
         [](WindowsDesktop& desktop) { desktop.askDoor(InstanceSocket::Request::openHome); }, {}, {}},
        {"Settings", "Ostrel Settings",
         [](WindowsDesktop& desktop) { desktop.askDoor(InstanceSocket::Request::openSettings); }, {}, {}},
        {"routine editor (new routine)", "New routine",
         [](WindowsDesktop& desktop) { desktop.askDoor(InstanceSocket::Request::newRoutine); }, {}, {}},
    };
    const std::string loadBefore = loadAverage();
    int failed = 0;
    for (int runIndex = 0; runIndex < options.runs; ++runIndex) {
        // A run that fails (a loop never quiet on a loaded machine, a window that did not open) is
        // reported and left out; the figures of the runs before it stay.
        std::vector<std::vector<double>> figures(windows.size());
        std::cout << "run " << runIndex + 1 << ":" << std::flush;
        try {
            WindowsDesktop desktop(options, semester->database());
            desktop.waitForStart(options.quiet);
            for (int round = 0; round < options.rounds; ++round) {
                for (std::size_t index = 0; index < windows.size(); ++index) {
                    Window& window = windows[index];
                    if (options.idle.count() > 0) std::this_thread::sleep_for(options.idle);
                    figures[index].push_back(desktop.open([&] { window.ask(desktop); }, window.title, options.quiet));
                    std::cout << " " << fixed(figures[index].back()) << std::flush;
                }
            }
        } catch (const std::exception& failure) {
            std::cout << " failed, left out: " << failure.what() << std::endl;
            ++failed;
            continue;
        }
        for (std::size_t index = 0; index < windows.size(); ++index) {
            windows[index].first.push_back(figures[index].front());
            windows[index].later.insert(windows[index].later.end(), figures[index].begin() + 1, figures[index].end());
        }
        std::cout << " ms" << std::endl;
    }
    if (failed == options.runs) {
        throw std::runtime_error("every run failed");
    }
    std::cout << "\nload average before " << loadBefore << ", after " << loadAverage() << "\n";
    std::cout << "longest main-loop turn while a window opens, min / median / max (aim: under 16 ms)\n";
    for (const Window& window : windows) {
        std::cout << "  " << window.name << ", first time: " << spread(window.first)
                  << "; later: " << spread(window.later) << "\n";
    }
    std::cout << std::flush;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        QCoreApplication application(argc, argv); // the tray's watcher answers on Qt's bus connection
        run(options);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "bench_realwindows: " << failure.what() << std::endl;
        return 1;
    }
}
