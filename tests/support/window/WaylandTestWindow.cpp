// ostrel-test-wayland-window: one process showing windows on a Wayland display, for the tests
// that run a real compositor. Qt's Wayland platform states the app id (from --app-id, as a desktop
// id) and the title as any Qt application does. It shows one window at its start, or none with
// --windowless (an app whose first window comes later).
//
// It reads commands from standard input, one a line:
//   title <text...>   the first window's title changes to the text
//   open <text...>    it shows another window with that title
//   quit              it exits
// Asked by the compositor to close, it closes the window and exits, as a plain application does.
// The display comes from --display only (WAYLAND_DISPLAY is ignored), so a test cannot reach the
// user's desktop through it.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class Window final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor(0xf4, 0xe9, 0xd8));
    }
};

} // namespace

int main(int argc, char** argv) {
    std::string display;
    std::string appID = "org.ostrel.TestWindow";
    std::string title;
    bool windowless = false;
    for (int index = 1; index < argc; ++index) {
        const std::string flag = argv[index];
        if (flag == "--windowless") {
            windowless = true;
            continue;
        }
        if (index + 1 >= argc) {
            break;
        }
        ++index;
        if (flag == "--display") {
            display = argv[index];
        } else if (flag == "--app-id") {
            appID = argv[index];
        } else if (flag == "--title") {
            title = argv[index];
        }
    }
    if (display.empty()) {
        std::fprintf(stderr, "usage: ostrel-test-wayland-window --display NAME [--app-id ID] [--title T] [--windowless]\n");
        return 2;
    }
    ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    // No client-side decorations: the frame the compositor reports is the window itself.
    ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1);
    QGuiApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromStdString(appID));

    std::vector<std::unique_ptr<Window>> windows;
    const auto show = [&windows](const std::string& text) {
        auto window = std::make_unique<Window>();
        window->setTitle(QString::fromStdString(text));
        window->resize(320, 240);
        window->show();
        windows.push_back(std::move(window));
    };
    if (!windowless) {
        show(title);
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("title ", 0) == 0) {
                if (!windows.empty()) {
                    windows.front()->setTitle(QString::fromStdString(line.substr(6)));
                }
            } else if (line.rfind("open ", 0) == 0) {
                show(line.substr(5));
            } else if (line == "quit") {
                QGuiApplication::quit();
            }
        }
    });
    return QGuiApplication::exec();
}
