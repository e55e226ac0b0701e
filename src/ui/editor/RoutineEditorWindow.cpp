#include "ui/editor/RoutineEditorWindow.hpp"

#include "app/editor/EditorController.hpp"
#include "app/settings/SettingsSection.hpp"
#include "app/shell/AppModel.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/editor/QtPickers.hpp"
#include "ui/editor/RoutineEditor.hpp"

#include <QApplication>
#include <QPointer>

namespace ostrel::ui {

namespace {

QPointer<CloudPanel>& openEditor() {
    static QPointer<CloudPanel> window;
    return window;
}

// What the application's editor works with; made once, as long-lived as the app model it reads.
struct AppEditing {
    explicit AppEditing(AppModel& app)
        : pickers(nullptr, [&app] { return app.installedApps(); }, app.platform().workspace),
          context{app.store(),
                  app.autopilot(),
                  app.place(),
                  app.model(),
                  app.platform(),
                  app.runtime(),
                  app.commands(),
                  pickers,
                  app.calendar(),
                  [&app] { app.post(AppModel::Notification::routinesChanged); },
                  [] { QApplication::beep(); },
                  [&app] { return app.installedApps(); },
                  [&app] { app.windows().showSettings(app, std::string(toString(SettingsSection::general))); }} {}

    QtPickers pickers;
    EditorContext context;
};

} // namespace

RoutineEditor* RoutineEditorWindow::show(AppModel& app, std::unique_ptr<RoutineDraft> draft, bool describing) {
    // The store, autopilot and observer are made once with the model, so one context serves every
    // window the model opens.
    static std::unique_ptr<AppEditing> editing;
    static AppModel* editingFor = nullptr;
    if (!editing || editingFor != &app) {
        close();
        editing = std::make_unique<AppEditing>(app);
        editingFor = &app;
    }
    return show(editing->context, std::move(draft), describing);
}

RoutineEditor* RoutineEditorWindow::show(const EditorContext& context, std::unique_ptr<RoutineDraft> draft,
                                         bool describing) {
    if (RoutineEditor* open = currentEditor(); open != nullptr && current()->isVisible()) {
        // Another routine while this one has unsaved changes: ask first, and open the other only
        // once this one is saved or discarded.
        auto waiting = std::make_shared<std::unique_ptr<RoutineDraft>>(std::move(draft));
        const EditorContext* opening = &context;
        if (open->askBeforeGivingWay(
                [opening, waiting, describing] { show(*opening, std::move(*waiting), describing); })) {
            CloudPanel* window = current();
            window->raise();
            window->activateWindow();
            return open;
        }
        draft = std::move(*waiting);
    }
    close();
    const QString title = QString::fromStdString(EditorController::windowTitle(*draft));
    auto* editor = new RoutineEditor(std::move(draft), context, [] { close(); }, true, describing);
    CloudPanel* window = CloudWindow::make(CloudWindow::editorSize, CloudWindow::lightsAt, editor);
    window->setWindowTitle(title);
    // Closing only hides a cloud window; the editor's draft goes with its window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    openEditor() = window;
    window->show();
    window->raise();
    window->activateWindow();
    return editor;
}

CloudPanel* RoutineEditorWindow::current() {
    return openEditor();
}

RoutineEditor* RoutineEditorWindow::currentEditor() {
    CloudPanel* window = openEditor();
    return window != nullptr ? window->findChild<RoutineEditor*>() : nullptr;
}

void RoutineEditorWindow::close() {
    if (CloudPanel* window = openEditor()) {
        openEditor() = nullptr;
        window->hide();
        window->deleteLater();
    }
}

} // namespace ostrel::ui
