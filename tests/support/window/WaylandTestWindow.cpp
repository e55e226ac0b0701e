// ostrel-test-wayland-window: one process showing one window on a Wayland display, for the tests
// that run a real compositor. Qt's Wayland platform states the app id (from --app-id, as a desktop
// id) and the title as any Qt application does.
//
// It reads commands from standard input, one a line:
//   title <text...>   the window's title changes to the text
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
#include <string>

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
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string flag = argv[index];
        if (flag == "--display") {
            display = argv[index + 1];
        } else if (flag == "--app-id") {
            appID = argv[index + 1];
        } else if (flag == "--title") {
            title = argv[index + 1];
        }
    }
    if (display.empty()) {
        std::fprintf(stderr, "usage: ostrel-test-wayland-window --display NAME [--app-id ID] [--title T]\n");
        return 2;
    }
    ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    // No client-side decorations: the frame the compositor reports is the window itself.
    ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1);
    QGuiApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromStdString(appID));

    Window window;
    window.setTitle(QString::fromStdString(title));
    window.resize(320, 240);
    window.show();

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
                window.setTitle(QString::fromStdString(line.substr(6)));
            } else if (line == "quit") {
                QGuiApplication::quit();
            }
        }
    });
    return QGuiApplication::exec();
}
