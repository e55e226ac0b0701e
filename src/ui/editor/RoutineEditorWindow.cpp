#include "ui/editor/RoutineEditorWindow.hpp"

#include "app/editor/EditorController.hpp"
#include "app/settings/SettingsSection.hpp"
#include "app/shell/AppModel.hpp"
#include "ui/cloud/CloudBackdrop.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/editor/QtPickers.hpp"
#include "ui/editor/RoutineEditor.hpp"
#include "ui/WarmUp.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

QPointer<CloudPanel>& openEditor() {
    static QPointer<CloudPanel> window;
    return window;
}

QPointer<CloudPanel>& spareWindow() {
    static QPointer<CloudPanel> window;
    return window;
}

// Where the windows made ahead come from; none: each opening makes its own.
QPointer<WarmUp>& aheadQueue() {
    static QPointer<WarmUp> queue;
    return queue;
}

const QString editorPlace = QStringLiteral("editorPlace");

// An editor window with an empty place for its editor. Closing only hides a cloud window: the
// editor's draft goes with its window.
CloudPanel* makeWindow() {
    auto* place = new QWidget;
    place->setObjectName(editorPlace);
    auto* layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    CloudPanel* window = CloudWindow::make(CloudWindow::editorSize, CloudWindow::lightsAt, place);
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

void queueSpare() {
    WarmUp* queue = aheadQueue();
    if (queue == nullptr) {
        return;
    }
    // Two idle turns: the window with its native window (the window system's round trips), then its
    // surface sized and mapped, so that the first paint finds its memory there.
    queue->add([] {
        if (aheadQueue() == nullptr || spareWindow() != nullptr) {
            return;
        }
        // The sky's backdrop and outline, drawn by workers meanwhile: the opening would wait for them.
        const QScreen* screen = QGuiApplication::primaryScreen();
        CloudBackdrop::prepare(RoutineEditor::backdrop(screen != nullptr ? screen->devicePixelRatio() : 1.0));
        CloudPanel* window = makeWindow();
        window->winId();
        spareWindow() = window;
    });
    queue->add([] {
        if (CloudPanel* window = spareWindow()) window->prefaultSurface();
    });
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
    CloudPanel* window = spareWindow();
    spareWindow() = nullptr;
    if (window == nullptr) {
        window = makeWindow();
    }
    auto* place = window->findChild<QWidget*>(editorPlace, Qt::FindDirectChildrenOnly);
    // The window opens with its sky, name and footer; the form's sections follow, one a turn.
    auto* editor = new RoutineEditor(std::move(draft), context, [] { close(); }, true, describing,
                                     RoutineEditor::Building::inTurns);
    place->layout()->addWidget(editor);
    window->setWindowTitle(title);
    // However it closes (Save, the close light, Escape, the window manager), the next is made ahead.
    QObject::connect(window, &QObject::destroyed, [] { queueSpare(); });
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

void RoutineEditorWindow::prepareAhead(WarmUp& warmUp) {
    aheadQueue() = &warmUp;
    queueSpare();
}

CloudPanel* RoutineEditorWindow::spare() {
    return spareWindow();
}

void RoutineEditorWindow::stopPreparing() {
    aheadQueue() = nullptr;
    if (CloudPanel* window = spareWindow()) {
        spareWindow() = nullptr;
        delete window;
    }
}

} // namespace ostrel::ui
