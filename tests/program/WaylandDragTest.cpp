// A new student's first minutes on a Wayland desktop where our compositor helper runs (KWin with our
// script and bridge): the set-up window goes exactly where its sky is dragged, the mascot goes
// where it is dragged, and a click on it opens the chat beside it. The pointer is the compositor's
// own, moved and pressed through its fake input; where our windows are is what our helper tells
// `ostrel-dev`.
//
// A window on Wayland is moved by the compositor from where the pointer is when the application
// asks: the test waits for that request, and for the compositor to take it (the pointer leaves the
// window), in the client's own Wayland log (WAYLAND_DEBUG) before the pointer goes on, as a
// person's hand would still be on its way.

#include "platform/linux/wayland/CompositorClients.hpp"
#include "program/ProgramDesktop.hpp"
#include "support/KWinFakeInput.hpp"
#include "support/KWinWithHelper.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include "core/foundation/Json.hpp"
#include "core/foundation/Rect.hpp"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// The compositor's pointer, whichever service moves it.
struct Pointer {
    std::function<void(double x, double y)> moveTo;
    std::function<void(double dx, double dy)> moveBy;
    std::function<void(bool pressed)> setLeftButton;
    // Returns once the compositor has handled what its clients sent it so far.
    std::function<void()> settle;
};

// Where our helper shows each window of pid, by title, as `ostrel-dev desktop windows` reads it.
std::optional<Rect> frameOf(const std::vector<std::string>& environment, int pid, const std::string& title) {
    test::StartedProgram dev(OSTREL_DEV_PATH, {"desktop", "windows", "--pid", std::to_string(pid)}, environment,
                             std::string());
    std::optional<Rect> found;
    while (const auto line = dev.readLine(10s)) {
        const json::Value window = json::parse(*line);
        const json::Value& frame = window.value("frame", json::Value());
        if (window.value("title", json::Value()) == title && frame.is_object()) {
            found = Rect{frame.at("x").get<double>(), frame.at("y").get<double>(), frame.at("width").get<double>(),
                         frame.at("height").get<double>()};
        }
    }
    dev.finish(10s);
    return found;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// How many times the client's Wayland log shows it asking the compositor to move a window with
// the pointer (xdg_toplevel's move, the only request that names the seat so).
std::size_t movesAsked(const std::filesystem::path& log) {
    const std::string text = fileText(log);
    std::size_t count = 0;
    for (std::size_t at = text.find(".move(wl_seat@"); at != std::string::npos; at = text.find(".move(wl_seat@", at + 1)) {
        ++count;
    }
    return count;
}

// Whether the compositor took the last move the client asked for: it holds the pointer for the
// move from then on, so the client's log shows the pointer leaving its window after the request.
// On a loaded machine the request may reach the compositor well after the client logged it.
bool lastMoveTaken(const std::filesystem::path& log) {
    const std::string text = fileText(log);
    const std::size_t asked = text.rfind(".move(wl_seat@");
    if (asked == std::string::npos) {
        return false;
    }
    std::istringstream after(text.substr(asked));
    for (std::string line; std::getline(after, line);) {
        if (line.find("wl_pointer@") != std::string::npos && line.find(".leave(") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// What the application said, without its Wayland log, for a failing test.
std::string said(const std::filesystem::path& log) {
    std::istringstream text(fileText(log));
    std::string lines;
    for (std::string line; std::getline(text, line);) {
        if (!line.starts_with("[")) lines += line + "\n";
    }
    return lines;
}

// Every window of every app our helper serves, for a failing test.
std::string allWindows(const std::vector<std::string>& environment) {
    test::StartedProgram dev(OSTREL_DEV_PATH, {"desktop", "windows"}, environment, std::string());
    const auto ended = dev.finish(20s);
    return ended.out + ended.err;
}

std::string shown(const std::optional<Rect>& frame) {
    if (!frame) return "nowhere";
    std::ostringstream text;
    text << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
    return text.str();
}

class Ostrel {
public:
    // Starts the application as a new student would, its Wayland log kept in dir.
    Ostrel(const test::TempDir& dir, std::vector<std::string> environment) : log_(dir / "wayland.log") {
        environment.push_back("QT_QPA_PLATFORM=wayland");
        environment.push_back("XDG_SESSION_TYPE=wayland");
        environment.push_back("WAYLAND_DEBUG=client");
        // Qt's Wayland platform leaves some of libwayland-client's proxies to the exit, which a
        // sanitized build would report as its own leak when the program ends.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
        environment_ = environment;
        program_ = std::make_unique<test::StartedProgram>(
            "/bin/sh", std::vector<std::string>{"-c", "exec '" + std::string(OSTREL_PATH) + "' 2>'" + log_.string() + "'"},
            environment, std::string());
    }
    ~Ostrel() {
        if (!program_->hasExited()) {
            program_->signal(SIGTERM);
            const auto ended = program_->finish(30s);
            EXPECT_EQ(ended.status, 0);
        }
    }

    int pid() const { return program_->pid(); }
    const std::filesystem::path& log() const { return log_; }
    bool running() { return !program_->hasExited(); }

    // Waits until the helper shows the window; nothing past the limit.
    std::optional<Rect> waitForWindow(const std::vector<std::string>& environment, const std::string& title) {
        std::optional<Rect> frame;
        test::waitUntil([&] { return (frame = frameOf(environment, pid(), title)).has_value() || !running(); }, 60s);
        return frame;
    }

private:
    std::filesystem::path log_;
    std::vector<std::string> environment_;
    std::unique_ptr<test::StartedProgram> program_;
};

struct Point {
    double x = 0;
    double y = 0;
};

constexpr int steps = 12; // of a drag, after its first

// The pointer goes from `from` by travel with the left button held: a first step of `opening`,
// then the rest in even steps (whole pixels: the compositors round a fraction each their way).
// The application is waited for, as a hand would still be on its way, until it asked for the move
// (after the press, or with askedPast after the first step) and the compositor took it.
void drag(Pointer& pointer, Ostrel& ostrel, Point from, Point opening, Point travel, bool askedPast) {
    const std::size_t before = movesAsked(ostrel.log());
    const auto asked = [&] {
        ASSERT_TRUE(test::waitUntil([&] { return movesAsked(ostrel.log()) > before; }, 20s))
            << "the application did not ask the compositor to move its window";
        ASSERT_TRUE(test::waitUntil([&] { return lastMoveTaken(ostrel.log()); }, 20s))
            << "the compositor did not take the move the application asked for";
        pointer.settle();
    };
    pointer.moveTo(from.x, from.y);
    pointer.setLeftButton(true);
    if (!askedPast) asked();
    pointer.moveBy(opening.x, opening.y);
    if (askedPast) asked();
    for (int step = 0; step < steps; ++step) {
        pointer.moveBy((travel.x - opening.x) / steps, (travel.y - opening.y) / steps);
    }
    pointer.setLeftButton(false);
}

// The student turned window watching on from this copy of Ostrel: the helper serves it (and its
// developer tool beside it), as the set-up's installer leaves it.
void serveThisCopy(const std::filesystem::path& helperFolder) {
    const auto failed = CompositorClients::write(helperFolder, CompositorClients::ours(OSTREL_PATH));
    ASSERT_FALSE(failed.has_value()) << *failed;
}

// Everything a student does here, on whichever desktop: the set-up window dragged by its sky, the
// mascot dragged, then clicked.
void dragOurWindows(const test::TempDir& dir, const std::vector<std::string>& environment,
                    const std::vector<std::string>& devEnvironment, Pointer pointer) {
    Ostrel ostrel(dir, environment);
    const std::optional<Rect> setUp = ostrel.waitForWindow(devEnvironment, "Set up Ostrel");
    ASSERT_TRUE(setUp.has_value()) << said(ostrel.log()) << allWindows(devEnvironment);
    const std::optional<Rect> mascot = ostrel.waitForWindow(devEnvironment, "Nuvo");
    ASSERT_TRUE(mascot.has_value());

    // The set-up window, by the open sky left of its sun: all of the pointer's travel.
    const Point sky{setUp->x + setUp->width / 4, setUp->y + setUp->height / 5};
    const Point travel{104, 64};
    drag(pointer, ostrel, sky, {8, 4}, travel, false);
    const Rect wanted{setUp->x + travel.x, setUp->y + travel.y, setUp->width, setUp->height};
    std::optional<Rect> moved;
    EXPECT_TRUE(test::waitUntil([&] { return (moved = frameOf(devEnvironment, ostrel.pid(), "Set up Ostrel")) == wanted; }))
        << "dragged by " << travel.x << "," << travel.y << " from " << shown(setUp) << ": shown at " << shown(moved);

    // The mascot: a click on it stays a click, so its move is asked only once the pointer went the
    // drag distance, and KWin starts it past a distance of its own once the request is in: the
    // pointer's travel before that is not made up (on a loaded machine a few steps of it), the
    // rest is followed, and it never overshoots.
    const Point middle{mascot->x + mascot->width / 2, mascot->y + mascot->height / 2};
    const Point opening{-8, -6};
    const Point toward{-248, -186};
    drag(pointer, ostrel, middle, opening, toward, true);
    std::optional<Rect> let;
    EXPECT_TRUE(test::waitUntil([&] {
        let = frameOf(devEnvironment, ostrel.pid(), "Nuvo");
        if (!let) return false;
        const double across = mascot->x - let->x;
        const double down = mascot->y - let->y;
        return across >= -toward.x / 2 && across <= -toward.x && down >= -toward.y / 2 && down <= -toward.y;
    })) << "dragged by " << toward.x << "," << toward.y << " from " << shown(mascot) << ": shown at " << shown(let);
    ASSERT_TRUE(let.has_value());

    // A click on it opens the chat beside it: its thought trail may reach over the mascot's edge,
    // never over its face.
    pointer.moveTo(let->x + let->width / 2, let->y + let->height / 2);
    pointer.setLeftButton(true);
    pointer.setLeftButton(false);
    std::optional<Rect> chat;
    EXPECT_TRUE(test::waitUntil([&] { return (chat = frameOf(devEnvironment, ostrel.pid(), "Nuvo chat")).has_value(); }, 30s));
    if (chat) {
        const double across = std::max(0.0, std::min(chat->x + chat->width, let->x + let->width) - std::max(chat->x, let->x));
        const double down = std::max(0.0, std::min(chat->y + chat->height, let->y + let->height) - std::max(chat->y, let->y));
        EXPECT_LT(across * down, let->width * let->height / 4)
            << "the chat at " << shown(chat) << " covers the mascot at " << shown(let);
    }
    EXPECT_TRUE(ostrel.running());
}

TEST(WaylandDragTest, OnKWinOurWindowsGoWhereTheyAreDragged) {
    if (const auto missing = test::KWinWithHelper::missing()) GTEST_SKIP() << *missing;
    test::TempDir dir;
    test::privateDesktop(dir);
    test::KWinWithHelper kwin({OSTREL_GNOME_EXTENSION, OSTREL_KWIN_SCRIPT, OSTREL_KWIN_BRIDGE, OSTREL_TEST_WAYLAND_WINDOW},
                              [](const std::filesystem::path&) {});
    ASSERT_TRUE(kwin.answers()) << kwin.log();
    serveThisCopy(kwin.dataFolder() / "kwin/scripts/ostrel-windows");
    test::KWinFakeInput input(kwin.socket());
    std::vector<std::string> environment = kwin.environment();
    for (const char* entry : {"XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5", "XDG_SESSION_TYPE=wayland"}) {
        environment.push_back(entry);
    }
    environment.push_back("WAYLAND_DISPLAY=" + kwin.socket());
    // A call on KWin's bus comes back once its loop has read what was already on its sockets.
    const QString busName = QStringLiteral("wayland-drag-kwin");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(kwin.address()), busName);
    const auto settle = [&] {
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"),
                                                QStringLiteral("org.kde.KWin"), QStringLiteral("currentDesktop")),
                 QDBus::Block, 10'000);
    };
    Pointer pointer{[&](double x, double y) { input.movePointerTo(x, y); },
                    [&](double dx, double dy) { input.movePointer(dx, dy); },
                    [&](bool pressed) { input.setLeftButton(pressed); }, settle};
    dragOurWindows(dir, environment, environment, pointer);
    QDBusConnection::disconnectFromBus(busName);
}

} // namespace
} // namespace ostrel
