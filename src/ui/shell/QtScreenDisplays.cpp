/*
 * Keeps a mutex-guarded copy of the list that read() builds. The copy is rebuilt on the GUI thread
 * whenever Qt adds or removes a screen, changes the primary, or changes a screen's geometry, and
 * then each subscriber gets a ScreensChanged notice. Without a QGuiApplication the constructor
 * connects nothing and leaves via_ and the copy empty.
 */
#include "ui/shell/QtScreenDisplays.hpp"

#include "platform/linux/PanelNames.hpp"
#include "ui/theme/QtValues.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace ostrel::ui {

namespace {

// FNV-1a: the same text gives the same id on every run, unlike qHash, which is seeded.
std::uint32_t stableId(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // The byte goes through uint8_t first, so a char above 0x7F counts as 128 to 255 even
        // where char is signed; the multiply wraps modulo 2^32.
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    }
    return hash;
}

} // namespace

QtScreenDisplays::QtScreenDisplays() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;
    }
    via_ = "Qt " + QGuiApplication::platformName().toStdString();
    // The new screen is watched before the refresh, so its own later geometry changes refresh too.
    QObject::connect(app, &QGuiApplication::screenAdded, &context_, [this](QScreen* screen) {
        watch(screen);
        refresh();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, &context_, [this](QScreen*) { refresh(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, &context_, [this](QScreen*) { refresh(); });
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    std::lock_guard guard(lock_);
    screens_ = read();
}

QtScreenDisplays::~QtScreenDisplays() = default;

void QtScreenDisplays::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &context_, [this](const QRect&) { refresh(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, &context_, [this](const QRect&) { refresh(); });
}

void QtScreenDisplays::refresh() {
    // Read outside the lock, so other threads wait only for the move. The notice goes out after
    // the lock is released, so a subscriber may call screens() at once.
    std::vector<Screen> now = read();
    {
        std::lock_guard guard(lock_);
        screens_ = std::move(now);
    }
    notices_.emit({});
}

std::vector<Screen> QtScreenDisplays::read() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return {};
    }
    QList<QScreen*> listed = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary comes first and the rest keep Qt's order. With no primary screen nothing
    // matches, the order stays as it is, and the first listed becomes the main one.
    std::stable_partition(listed.begin(), listed.end(), [primary](QScreen* screen) { return screen == primary; });
    std::vector<Screen> screens;
    if (listed.isEmpty()) {
        return screens;
    }
    // Example: a primary of 1920x1080 at (0,0) and a screen of height 1024 at y 1080 below it give
    // that screen y' = 1080 - (1080 + 1024) = -1024, under the primary.
    const double height = listed.front()->geometry().height();
    const auto flipped = [height](const QRect& rect) {
        Rect converted = rectOf(rect);
        converted.y = height - (converted.y + converted.height);
        return converted;
    };
    for (QScreen* screen : listed) {
        const std::string connector = screen->name().toStdString();
        Screen entry;
        // The newline keeps connector and serial apart. The same monitor on another connector gets
        // another id.
        entry.id = stableId(connector + '\n' + screen->serialNumber().toStdString());
        entry.name = connector.empty() ? screen->model().toStdString() : connector;
        entry.frame = flipped(screen->geometry());
        entry.builtin = isBuiltinPanel(connector);
        entry.main = screens.empty();
        entry.visibleFrame = flipped(screen->availableGeometry());
        screens.push_back(std::move(entry));
    }
    return screens;
}

Availability QtScreenDisplays::availability() const {
    std::lock_guard guard(lock_);
    if (screens_.empty()) {
        return Availability::no(via_.empty() ? "no Qt GUI application" : "Qt lists no screen");
    }
    return Availability::yes(via_);
}

std::vector<Screen> QtScreenDisplays::screens() const {
    std::lock_guard guard(lock_);
    return screens_;
}

Subscription QtScreenDisplays::subscribe(Executor& executor, Callback callback) {
    return notices_.add(executor, [callback = std::move(callback)](const ScreensChanged&) { callback(); });
}

} // namespace ostrel::ui
