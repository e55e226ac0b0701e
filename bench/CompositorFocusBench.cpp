// How long a focus change takes from the desktop to a stored "window.focus" row, on Wayland through
// our compositor helper and on X11 through the window manager, in the same run:
//
// - Wayland, GNOME Shell: real GNOME Shell, headless, with our extension (tests/support/
//   HeadlessGnome) and two foot terminals; the focus is asked of the shell through our helper's
//   Activate, Mutter focuses the window, our extension announces WindowFocused, and the roles,
//   the window source and the writer follow as below. Skipped, saying why, where gnome-shell or
//   foot is not installed.
// - Wayland, KWin: real KWin on a virtual output with our KWin script and bridge (tests/support/
//   KWinWithHelper) and two of our Wayland test windows; the focus is asked the same way, through
//   the helper's Activate, which the bridge hands to the script. Skipped, saying why, where KWin
//   is not installed.
// - Wayland, fake compositor: the fake compositor of the tests on a private bus
//   (tests/support/FakeCompositor) announces WindowFocused; CompositorLink, CompositorWorkspace and
//   CompositorWindows follow it on the bus thread, the window source reads the window through the
//   helper and the writer stores the row. The shell's own share is left out.
// - X11: openbox on a private Xvfb (tests/support/ManagedDisplay) is asked to activate a window of
//   our test window program (_NET_ACTIVE_WINDOW from a pager); X11Workspace and
//   X11WindowAccessibility follow the server's events and the same source and writer store the row.
//
// Each iteration moves the focus to the other of two apps' windows and waits until the writer has
// stored the row; the iteration's time is that latency. The counters give its median and 99th
// percentile in milliseconds (the aim is under 50 ms at the 99th percentile). Files live under
// TMPDIR.

#include "ScratchStore.hpp"
#include "app/signals/WindowSignal.hpp"
#include "core/observations/ExclusionList.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/observations/Signal.hpp"
#include "core/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/CompositorWindows.hpp"
#include "platform/linux/wayland/CompositorWorkspace.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/dbus/QtCore.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/x11/X11WindowAccessibility.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "support/FakeCompositor.hpp"
#include "support/HeadlessGnome.hpp"
#include "support/KWinWithHelper.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestWindowProgram.hpp"

#include <QDBusConnection>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

// How long one focus may take to reach the store before the run counts as broken.
constexpr auto rowLimit = std::chrono::seconds(5);

const AppInfo::Environment noEnvironment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };

// The desktop entries of the two apps in folder: org.example.Essay and org.example.Notes, whose
// StartupWMClass names the test window program's class on X11.
void writeEntries(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const char* name : {"Essay", "Notes"}) {
        std::ofstream(folder / (std::string("org.example.") + name + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/bin/true\nStartupWMClass=" << name << "\n";
    }
}

// The window source and the writer over one desktop's roles, counting the stored focus rows.
class FocusRecorder {
public:
    FocusRecorder(WindowAccessibility& accessibility, Workspace& workspace, const std::string& folder)
        : folder_(folder), store_(folder_.path()), writer_(store_),
          source_(std::make_unique<WindowSignal>(accessibility, workspace, writer_, clock_, queue_, ExclusionList{},
                                                 WindowSignal::BrowserWindowChanged{})) {
        writer_.watch([this](const SignalObservation& observation) {
            if (observation.signal == Signal::windowFocus) {
                std::lock_guard guard(lock_);
                ++rows_;
                stored_.notify_all();
            }
        });
        source_->start();
    }

    // The source goes on its own executor, as it must.
    ~FocusRecorder() {
        std::promise<void> gone;
        queue_.post([&] {
            source_.reset();
            gone.set_value();
        });
        gone.get_future().wait();
    }

    int rows() {
        std::lock_guard guard(lock_);
        return rows_;
    }

    // Waits until more than `than` focus rows are stored; false past the limit.
    bool awaitRowsAbove(int than, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        return stored_.wait_for(guard, limit, [&] { return rows_ > than; });
    }

private:
    bench::ScratchFolder folder_;
    Store store_;
    ObservationWriter writer_;
    SystemClock clock_;
    ThreadExecutor queue_{"Ostrel.accessibility", clock_};
    std::mutex lock_;
    std::condition_variable stored_;
    int rows_ = 0;
    std::unique_ptr<WindowSignal> source_;
};

// The share-th smallest of samples (0.99: the 99th percentile); 0 when there are none.
double percentile(std::vector<double> samples, double share) {
    if (samples.empty()) {
        return 0;
    }
    std::ranges::sort(samples);
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(share * samples.size()))];
}

// Focuses the windows in turn, each time timing the way to its stored row.
void measure(benchmark::State& state, FocusRecorder& recorder, const std::function<void(int)>& focus) {
    // The source watches an app a moment after it appears: the first changes settle that.
    for (int which : {0, 1, 0, 1}) {
        const int before = recorder.rows();
        focus(which);
        recorder.awaitRowsAbove(before, std::chrono::seconds(3));
    }
    std::vector<double> samples;
    int which = 1; // the one the settling left focused: the first measured change goes to the other
    for (auto _ : state) {
        which = 1 - which;
        const int before = recorder.rows();
        const auto started = Clock::now();
        focus(which);
        if (!recorder.awaitRowsAbove(before, rowLimit)) {
            state.SkipWithError("a focus change stored no row within five seconds");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
    }
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.counters["max_ms"] = percentile(samples, 1.0);
}

// The Wayland roles over the compositor helper on the bus at address, as the platform makes them,
// with the desktop entries of the data folder given (none when empty). The caller's QtCore comes
// first.
class CompositorRoles {
public:
    CompositorRoles(const std::string& address, const std::vector<std::filesystem::path>& applications)
        : connection_(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("bench-focus"))),
          link_(std::make_unique<CompositorLink>(thread_, BusLink(connection_, "the private bus does not answer"))),
          index_(applications, "C"),
          starter_(*x11_, X11Workspace::Sources{[this] { return index_.current(); }, {}, {}}, opener_, noEnvironment),
          workspace_(std::make_unique<CompositorWorkspace>(*link_, starter_, [this] { return index_.current(); }, noEnvironment)),
          windows_(std::make_unique<CompositorWindows>(*link_, consent())) {
        link_->waitForFirstAnswer(std::chrono::seconds(3));
    }

    // The roles go before the link they listen to, the link before its connection.
    ~CompositorRoles() {
        windows_.reset();
        workspace_.reset();
        link_.reset();
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-focus"));
    }

    CompositorLink& link() { return *link_; }
    CompositorWorkspace& workspace() { return *workspace_; }
    CompositorWindows& windows() { return *windows_; }

private:
    Settings& consent() {
        settings_.set(settingsKeys::windowConsent, true);
        return settings_;
    }

    BusThread thread_;
    QDBusConnection connection_;
    std::unique_ptr<CompositorLink> link_;
    std::unique_ptr<X11Connection> x11_ = X11Connection::unavailable("a Wayland session");
    XdgOpener opener_{noEnvironment};
    DesktopAppIndex index_;
    X11Workspace starter_;
    std::unique_ptr<CompositorWorkspace> workspace_;
    Settings settings_{Settings::inMemory};
    std::unique_ptr<CompositorWindows> windows_;
};

// Measures focus changes asked of a real compositor through our helper's Activate, between the
// windows of the two client processes pids. The compositor answers Activate once its main loop
// took the call, after the focus moved and our helper sent WindowFocused: the time to that answer
// is the compositor's own share, given as the counters `<who>_p50_ms` and `<who>_p99_ms`.
void focusThroughHelper(benchmark::State& state, CompositorRoles& roles, const std::array<int, 2>& pids,
                        const std::string& folder, const std::string& who) {
    std::array<std::uint64_t, 2> windows{};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (windows[0] == 0 || windows[1] == 0)) {
        for (const CompositorWindow& window : roles.link().picture().windows) {
            for (int index = 0; index < 2; ++index) {
                if (window.pid == pids[index]) {
                    windows[index] = window.id;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (windows[0] == 0 || windows[1] == 0) {
        state.SkipWithError("the client windows were not served within 20 s");
        return;
    }
    FocusRecorder recorder(roles.windows(), roles.workspace(), folder);
    std::vector<double> answers;
    measure(state, recorder, [&](int which) {
        const auto asked = Clock::now();
        roles.link().act(QStringLiteral("Activate"), windows[which]);
        answers.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    });
    state.counters[who + "_p50_ms"] = percentile(answers, 0.50);
    state.counters[who + "_p99_ms"] = percentile(answers, 0.99);
}

void BM_FocusToRow_WaylandFakeCompositorBody(benchmark::State& state) {
    QtCore qt{"bench-compositor-focus"};
    test::PrivateBus bus;
    test::FakeCompositor compositor(bus.address());
    std::array<std::uint64_t, 2> windows{};
    for (int index = 0; index < 2; ++index) {
        test::FakeCompositor::Window window;
        window.appID = index == 0 ? "org.example.Essay" : "org.example.Notes";
        window.pid = 4180000 + index; // no process: the fake is the only one that knows it
        window.title = index == 0 ? "Essay" : "Lab notes";
        window.x = 40 + 300 * index;
        windows[index] = compositor.open(window);
    }
    CompositorRoles roles(bus.address(), {});
    FocusRecorder recorder(roles.windows(), roles.workspace(), "bench-compositor-focus");
    measure(state, recorder, [&](int which) { compositor.focus(windows[which]); });
}

// Real GNOME Shell with our extension, headless, foot terminals its clients. The focus change is
// asked of the shell through our helper's Activate (a pager's request, as the X11 benchmark sends
// one to openbox), so the time includes that call and the shell's own work.
void BM_FocusToRow_WaylandGnomeShellBody(benchmark::State& state) {
    if (const auto why = test::HeadlessGnome::whyNot()) {
        state.SkipWithError(why->c_str());
        return;
    }
    QtCore qt{"bench-gnome-focus"};
    test::HeadlessGnome gnome(OSTREL_GNOME_EXTENSION, [](const std::filesystem::path& data) { writeEntries(data / "applications"); });
    if (!gnome.answers()) {
        state.SkipWithError("GNOME Shell did not answer with our extension");
        return;
    }
    const std::array<int, 2> pids{gnome.open("org.example.Essay", "Essay").pid, gnome.open("org.example.Notes", "Lab notes").pid};
    CompositorRoles roles(gnome.address(), {gnome.dataFolder() / "applications"});
    focusThroughHelper(state, roles, pids, "bench-gnome-focus", "shell");
}

// Real KWin on a virtual output with our script and bridge (tests/support/KWinWithHelper), our
// Wayland test window its clients. As with GNOME, the focus is asked through the helper's Activate
// (the bridge hands it to the script, which has KWin activate the window), so the time includes
// the bridge, KWin and the script's WindowFocused.
void BM_FocusToRow_WaylandKWinBody(benchmark::State& state) {
    if (const auto why = test::KWinWithHelper::missing()) {
        state.SkipWithError(why->c_str());
        return;
    }
    QtCore qt{"bench-kwin-focus"};
    test::KWinWithHelper kwin({OSTREL_GNOME_EXTENSION, OSTREL_KWIN_SCRIPT, OSTREL_KWIN_BRIDGE, OSTREL_TEST_WAYLAND_WINDOW},
                              [](const std::filesystem::path& data) { writeEntries(data / "applications"); });
    if (!kwin.answers()) {
        state.SkipWithError("KWin did not answer with our script and bridge");
        return;
    }
    const std::array<int, 2> pids{kwin.open("org.example.Essay", "Essay").pid, kwin.open("org.example.Notes", "Lab notes").pid};
    CompositorRoles roles(kwin.address(), {kwin.dataFolder() / "applications"});
    focusThroughHelper(state, roles, pids, "bench-kwin-focus", "kwin");
}

// Asks the window manager to activate window as a pager would (source 2), with the server's time.
void activate(const test::ManagedDisplay& display, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(display.connection());
}

// A folder of desktop entries for the two test apps, so that each window is an installed app the
// window source watches (StartupWMClass names the test window program's class).
class Entries {
public:
    Entries() : folder_(std::filesystem::temp_directory_path() / ("bench-focus-entries-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder_);
        writeEntries(folder_);
    }
    ~Entries() { std::filesystem::remove_all(folder_); }
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

void BM_FocusToRow_X11WindowManagerBody(benchmark::State& state) {
    const Entries entries;
    test::ManagedDisplay display;
    test::TestWindowProgram essay(display.name(), "Essay");
    test::TestWindowProgram notes(display.name(), "Notes");
    const std::array<xcb_window_t, 2> windows{essay.open("main", test::TestWindowProgram::Window().titled("Essay")),
                                              notes.open("main", test::TestWindowProgram::Window().titled("Lab notes"))};
    X11Connection x11(display.name());
    XdgOpener opener(noEnvironment);
    DesktopAppIndex index(std::vector<std::filesystem::path>{entries.folder()}, "C");
    X11Workspace workspace(x11, X11Workspace::Sources{[&] { return index.current(); }, {}, {}}, opener, noEnvironment);
    Settings settings(Settings::inMemory);
    settings.set(settingsKeys::windowConsent, true);
    X11WindowAccessibility accessibility(x11, settings);
    FocusRecorder recorder(accessibility, workspace, "bench-x11-focus");
    measure(state, recorder, [&](int which) { activate(display, windows[which]); });
}

// A benchmark that fails stops what it started: an error (a call the compositor did not answer in
// time under load) ends the run through the destructors of its shell, terminals and buses, and is
// reported as this benchmark's error, never through std::terminate, which would leave them running.
void guarded(benchmark::State& state, void (*body)(benchmark::State&)) {
    try {
        body(state);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}

void BM_FocusToRow_WaylandGnomeShell(benchmark::State& state) {
    guarded(state, BM_FocusToRow_WaylandGnomeShellBody);
}
void BM_FocusToRow_WaylandKWin(benchmark::State& state) {
    guarded(state, BM_FocusToRow_WaylandKWinBody);
}
void BM_FocusToRow_WaylandFakeCompositor(benchmark::State& state) {
    guarded(state, BM_FocusToRow_WaylandFakeCompositorBody);
}
void BM_FocusToRow_X11WindowManager(benchmark::State& state) {
    guarded(state, BM_FocusToRow_X11WindowManagerBody);
}

} // namespace

BENCHMARK(BM_FocusToRow_WaylandGnomeShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_FocusToRow_WaylandKWin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_FocusToRow_WaylandFakeCompositor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_FocusToRow_X11WindowManager)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
