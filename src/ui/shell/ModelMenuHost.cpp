/*
 * Connects AppModel to the menu's MenuHost. menuStatus reads the model into a plain MenuStatus.
 * modelMenuHost wraps refresh, status and the row actions in closures that hold the model by
 * reference, so the model must outlive the host. Each action either opens a window through
 * model.windows() or changes the autopilot.
 */
#include "ui/shell/ModelMenuHost.hpp"

#include "app/shell/AppModel.hpp"
#include "core/foundation/UserFolders.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "platform/Logs.hpp"
#include "platform/SettingsError.hpp"
#include "ui/shell/MenuContent.hpp"

namespace ostrel::ui {


MenuStatus menuStatus(AppModel& model) {
    MenuStatus status;
    // storeError is set only when the store reported a problem.
    if (const auto& problem = model.storeProblem()) {
        status.storeError = MenuContent::storeErrorLine(*problem, UserFolders::home());
    }
    if (const ObservationWriter* writer = model.writer()) {
        const auto failure = writer->failure();
        // Without a writer, or with a failure of another kind, diskFull stays false.
        status.diskFull = failure && failure->kind == WriteFailure::Kind::diskFull;
    }
    status.nextUp = model.nextUp();
    status.calendarReadable = model.calendarReadable();
    status.setupRemaining = model.setupRemaining();
    // Without an autopilot, paused stays false and lastRunName stays empty.
    if (AutopilotController* autopilot = model.autopilot()) {
        status.paused = autopilot->pausedUntil().has_value();
        if (const auto& run = autopilot->lastRun()) {
            status.lastRunName = run->name;
        }
    }
    return status;
}

MenuHost modelMenuHost(AppModel& model, std::function<void()> quit) {
    MenuHost host;
    host.refresh = [&model] { model.refresh(); };
    host.status = [&model] { return menuStatus(model); };
    // quit is moved into the closure; an empty quit makes the quit row do nothing.
    host.perform = [&model, quit = std::move(quit)](MenuAction action) {
        AutopilotController* autopilot = model.autopilot();
        switch (action) {
        case MenuAction::finishSetup:
            model.windows().showOnboarding(model);
            break;
        case MenuAction::undo:
            // With no autopilot, undo does nothing.
            if (autopilot != nullptr) {
                autopilot->undoLastRun();
            }
            break;
        case MenuAction::pause:
        case MenuAction::resume:
            try {
                if (autopilot != nullptr && action == MenuAction::pause) {
                    const Date now = model.runtime().clock().now();
                    // pauseEnd gives milliseconds, so it is divided by 1000 for the Date passed
                    // on.
                    autopilot->setPausedUntil(static_cast<Date>(MenuContent::pauseEnd(now, model.calendar())) / 1000.0);
                } else if (autopilot != nullptr) {
                    autopilot->setPausedUntil(std::nullopt);
                }
            } catch (const SettingsError& failure) {
                menuLog().error("the pause was not changed: %{public}s", failure);
            }
            // Refreshes after either branch, failed or not, so the menu shows the pause as it now
            // stands.
            model.refresh();
            break;
        case MenuAction::routines:
            model.windows().showHome(model, HomeTab::routines);
            break;
        case MenuAction::time:
            model.windows().showHome(model, HomeTab::time);
            break;
        case MenuAction::settings:
            model.windows().showSettings(model, std::nullopt);
            break;
        case MenuAction::quit:
            if (quit) {
                quit();
            }
            break;
        }
    };
    return host;
}

} // namespace ostrel::ui
