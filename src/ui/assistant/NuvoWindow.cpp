#include "ui/assistant/NuvoWindow.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "app/shell/PrivacyPage.hpp"
#include "core/foundation/Logger.hpp"
#include "platform/OperationError.hpp"
#include "platform/SettingsKeys.hpp"
#include "ui/assistant/EveryWorkspace.hpp"
#include "ui/assistant/ChatPanel.hpp"
#include "ui/assistant/NuvoChat.hpp"
#include "ui/assistant/NuvoChatView.hpp"
#include "ui/assistant/NuvoView.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/ReducedMotion.hpp"

#include <QMenu>
#include <QWindow>

#include <cmath>

namespace ostrel::ui {

namespace {

const Logger& logger() {
    static const Logger logger("nuvo");
    return logger;
}

// The mascot while a task is handed off.
constexpr double handingOffOpacity = 0.6;

Rect boxAt(NuvoPlacement::Point origin) {
    return {origin.x, origin.y, NuvoPlacement::width, NuvoPlacement::height};
}

} // namespace

NuvoWindow::NuvoWindow(Services services) : services_(std::move(services)) {
    mood_ = std::make_unique<NuvoMood>(NuvoMood::Services{services_.runtime, services_.writer, services_.talk});
    view_ = new NuvoView(services_.runtime.main(), services_.art, [this] { return reduceMotion(); });
    away_ = std::make_unique<AwayWatch>(services_.platform.activity, services_.runtime.main(), stillAfter,
                                        [this](bool away) { view_->setAway(away); });
    // Floats over every window on every workspace and never takes the keyboard from the app the
    // student is in, like the banner; its cloud is cut out as WindowShape says.
    view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    view_->setAttribute(Qt::WA_ShowWithoutActivating);
    view_->setWindowTitle(QString::fromLatin1(windowTitle));
    WindowShape::follow(view_);
    EveryWorkspace::pin(*view_);

    if (services_.talk) {
        chat_ = std::make_unique<NuvoChat>(NuvoChat::Hooks{
            guard_.wrap([this](bool open) { mood_->setListening(open); }),
            guard_.wrap([this](std::optional<std::uint32_t> screen) { services_.talk->opened(screen); }),
            guard_.wrap([this](ChatPanel& panel) { fillChat(panel); }),
            guard_.wrap([this](ChatPanel&, const Rect& frame) {
                if (services_.places.place) services_.places.place(ChatPanel::windowTitle, frame);
            }),
        });
    }
    view_->setHooks({
        guard_.wrap([this] { clicked(); }),
        guard_.wrap([this](bool dragging) { mood_->setDragging(dragging); }),
        guard_.wrap([this] {
            if (chat_) chat_->close();
            // The compositor's own move (Wayland) may still be telling where it ended.
            dragEnded_ = true;
            if (services_.places.frame) {
                if (const auto shown = services_.places.frame(windowTitle)) shownFrame_ = *shown;
            }
            savePlace();
        }),
    });
    if (services_.places.watch) {
        frames_ = services_.places.watch(windowTitle, guard_.wrap([this](const Rect& frame) { frameShown(frame); }));
    }
    moods_ = mood_->observe(guard_.wrap([this](PetState) { moodChanged(); }));
    Executor& main = services_.runtime.main();
    screens_ = services_.platform.displays.subscribe(main, guard_.wrap([this] { place(); }));
    sleeps_ = services_.platform.workspace.subscribe(main, guard_.wrap([this](const WorkspaceEvent& event) {
        if (event.kind == WorkspaceEvent::Kind::willSleep || event.kind == WorkspaceEvent::Kind::didWake) {
            machineAsleep_ = event.kind == WorkspaceEvent::Kind::willSleep;
            showOrHide();
        }
    }));
    locks_ = services_.platform.session.subscribe(main, guard_.wrap([this](const SessionEvent& event) {
        locked_ = event.kind == SessionEvent::Kind::locked;
        showOrHide();
    }));
    buildMenu();
    place();
    moodChanged();
    showOrHide();
}

NuvoWindow::~NuvoWindow() {
    guard_.invalidate();
    away_.reset();
    chat_.reset();
    delete view_.data();
}

void NuvoWindow::buildMenu() {
    menu_ = std::make_unique<QMenu>();
    menu_->addAction(QStringLiteral("Open Ostrel"), [open = services_.openHome] {
        if (open) open();
    });
    menu_->addAction(QStringLiteral("Hide Nuvo"), [this] {
        try {
            services_.settings.set(settingsKeys::nuvoHidden, true);
        } catch (const SettingsError& failure) {
            logger().error("the mascot was not hidden: %{public}s", failure);
        }
        showOrHide();
    });
    menu_->addAction(QStringLiteral("Bring it back in Settings"))->setEnabled(false);
    view_->setMenu(menu_.get());
}

void NuvoWindow::classSetUp(Date at, Date until) { mood_->classSetUp(at, until); }

void NuvoWindow::refresh() { mood_->refresh(); }

void NuvoWindow::setAsking(bool asking) { mood_->setAsking(asking); }

bool NuvoWindow::reduceMotion() const {
    return reducedMotion(services_.settings, services_.platform.appearance);
}

void NuvoWindow::moodChanged() {
    view_->showMood(mood_->state());
    const bool handingOff = mood_->mind().handingOff;
    if (handingOff != handingOff_) {
        handingOff_ = handingOff;
        view_->setWindowOpacity(handingOff ? handingOffOpacity : 1.0);
        if (handingOff && chat_) chat_->close();
    }
}

void NuvoWindow::showOrHide() {
    const bool hidden = services_.settings.boolean(settingsKeys::nuvoHidden).value_or(false);
    if (hidden) {
        if (chat_) chat_->close();
        view_->hide();
    } else if (!view_->isVisible()) {
        view_->show(); // without taking the keyboard (WA_ShowWithoutActivating)
        EveryWorkspace::pin(*view_);
        // Shown again it is a new window to the compositor: it is put in its place and kept above anew.
        if (services_.places.keepAbove) services_.places.keepAbove(windowTitle);
        if (services_.places.place) {
            shownFrame_.reset();
            place();
        }
    }
    const QWindow* handle = view_->windowHandle();
    const bool onScreen = view_->isVisible() && handle && handle->visibility() != QWindow::Minimized &&
                          handle->visibility() != QWindow::Hidden;
    const bool playing = !hidden && !machineAsleep_ && !locked_ && onScreen;
    view_->setPlaying(playing);
    // Nobody needs telling that the user left a mascot that does not move.
    if (playing) {
        away_->start();
    } else {
        away_->stop();
    }
}

NuvoPlacement::Point NuvoWindow::origin() const {
    // A Wayland window reads no place of its own: the compositor's, as our helper reports it.
    const QPoint at = shownFrame_ ? QPoint(int(std::lround(shownFrame_->x)), int(std::lround(shownFrame_->y))) : view_->pos();
    const Rect box = flippedSpace({double(at.x()), double(at.y()), NuvoPlacement::width, NuvoPlacement::height},
                                  services_.platform.displays.screens());
    return {box.x, box.y};
}

void NuvoWindow::moveTo(NuvoPlacement::Point origin) {
    const Rect at = flippedSpace(boxAt(origin), services_.platform.displays.screens());
    const QPoint to(int(std::lround(at.x)), int(std::lround(at.y)));
    view_->move(to);
    // Where only the compositor can put it; not again where it shows already (as after a drag).
    const bool there = shownFrame_ && std::lround(shownFrame_->x) == to.x() && std::lround(shownFrame_->y) == to.y();
    if (services_.places.place && !there) {
        services_.places.place(windowTitle, {double(to.x()), double(to.y()), double(view_->width()), double(view_->height())});
    }
}

void NuvoWindow::frameShown(const Rect& frame) {
    shownFrame_ = frame;
    // Where the compositor's move left it, kept inside a screen and stored; moves of its own
    // before any drag (its first placement) are only read.
    if (dragEnded_) savePlace();
}

void NuvoWindow::place() {
    std::optional<NuvoPlacement::Place> stored;
    if (const auto bytes = services_.settings.data(settingsKeys::nuvoPlace)) {
        stored = NuvoPlacement::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    // An unusable stored place stays as it is until the next drag: only a move writes.
    moveTo(NuvoPlacement::restored(stored, services_.platform.displays.screens()));
}

void NuvoWindow::savePlace() {
    const NuvoPlacement::Settled settled = NuvoPlacement::settled(origin(), services_.platform.displays.screens());
    moveTo(settled.origin);
    if (!settled.place) {
        return; // a screen without an identity: moved, not stored
    }
    std::optional<std::string> bytes;
    try {
        bytes = NuvoPlacement::encode(*settled.place);
    } catch (const json::EncodingError&) {
        // A place that cannot be written is forgotten rather than left pointing elsewhere.
    }
    try {
        if (bytes) {
            services_.settings.set(settingsKeys::nuvoPlace,
                                   SettingsData{std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
        } else {
            services_.settings.remove(settingsKeys::nuvoPlace);
        }
    } catch (const SettingsError& failure) {
        logger().error("the mascot's place was not kept: %{public}s", failure);
    }
}

void NuvoWindow::fillChat(ChatPanel& panel) {
    QPointer<ChatPanel> shown(&panel);
    NuvoChatView::Hooks hooks;
    // The screen the panel is on when a message is sent (it cannot move, but the screens can).
    hooks.screen = [this, shown]() -> std::optional<std::uint32_t> {
        if (!shown) return std::nullopt;
        const std::vector<Screen> screens = services_.platform.displays.screens();
        const Rect frame = flippedSpace(rectOf(shown->geometry()), screens);
        const Screen* on = NuvoPlacement::screenFor({frame.x, frame.y}, frame.width, frame.height, screens);
        return on ? on->id : std::nullopt;
    };
    hooks.close = guard_.wrap([this] {
        if (chat_) chat_->close();
    });
    hooks.whatISee = guard_.wrap([this] {
        if (chat_) chat_->close();
        showPrivacyPage();
    });
    hooks.openAddress = guard_.wrap([this](const std::string& address) {
        try {
            services_.platform.workspace.openURL(address);
        } catch (const OperationError& failure) {
            logger().error("the page did not open: %{public}s", failure);
        }
    });
    auto* view = new NuvoChatView(*services_.talk, panel.trail(), std::move(hooks), &panel.chatArea());
    view->move(0, 0);
}

void NuvoWindow::showPrivacyPage() {
    try {
        services_.platform.workspace.openURL(PrivacyPage::url(services_.resourceFolder));
    } catch (const PrivacyPage::Missing& missing) {
        // A broken install: nothing opens rather than the browser's error page.
        logger().error("%{public}s", missing);
    } catch (const OperationError& failure) {
        logger().error("the privacy page did not open: %{public}s", failure);
    }
}

void NuvoWindow::clicked() {
    if (!chat_) {
        if (services_.openHome) services_.openHome();
        return;
    }
    if (chat_->panel()) {
        chat_->close();
        return;
    }
    const std::vector<Screen> screens = services_.platform.displays.screens();
    const NuvoPlacement::Point at = origin();
    const Screen* on = NuvoPlacement::screenFor(at, NuvoPlacement::width, NuvoPlacement::height, screens);
    chat_->open(boxAt(at), on ? std::optional<Screen>(*on) : std::nullopt, screens);
}

} // namespace ostrel::ui
