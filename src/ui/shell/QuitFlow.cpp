#include "ui/shell/QuitFlow.hpp"

#include "platform/Logs.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/editor/RoutineEditor.hpp"
#include "ui/editor/RoutineEditorWindow.hpp"

#include <QCoreApplication>

#include <utility>

namespace ostrel::ui {

namespace {

// The editor whose window is up; none when there is none, or when its window was closed some
// other way and only waits to be replaced.
RoutineEditor* shownEditor() {
    RoutineEditor* editor = RoutineEditorWindow::currentEditor();
    return editor != nullptr && RoutineEditorWindow::current()->isVisible() ? editor : nullptr;
}

} // namespace

QuitFlow::QuitFlow(std::function<void()> end) : end_(std::move(end)) {
    if (!end_) {
        end_ = [] { QCoreApplication::exit(0); };
    }
}

QuitFlow::~QuitFlow() = default;

void QuitFlow::quitAsked() {
    if (ending_) {
        return;
    }
    RoutineEditor* editor = shownEditor();
    // Runs once the editor's window has closed, after Save stored the routine or after Discard;
    // Cancel, or a save that fails, drops it and the application runs on.
    if (editor != nullptr && editor->askBeforeGivingWay(guard_.wrap([this] { end(); }))) {
        CloudPanel* window = RoutineEditorWindow::current();
        window->raise();
        window->activateWindow();
        return;
    }
    end();
}

void QuitFlow::quitNow() {
    if (ending_) {
        return;
    }
    end();
}

void QuitFlow::end() {
    ending_ = true;
    keepOrLetGo();
    // Goes with the loop's last deferred deletions, while the model it reads is still there.
    RoutineEditorWindow::close();
    end_();
}

void QuitFlow::keepOrLetGo() {
    if (keptFile_.empty()) {
        return;
    }
    RoutineEditor* editor = shownEditor();
    if (editor == nullptr || !editor->controller().hasUnsavedChanges()) {
        // A routine offered at this start that is saved, discarded or put back by now is done
        // with; a file this process never offered (it ended while starting) waits for the next.
        if (offered_) {
            letGo();
        }
        return;
    }
    try {
        KeptDraft::of(editor->draft(), editor->controller()).write(keptFile_);
        appLog().notice("kept the unsaved routine for the next start");
    } catch (const KeptDraftError& failure) {
        appLog().error("the unsaved routine was not kept: %{public}s", failure);
    }
}

void QuitFlow::letGo() {
    try {
        KeptDraft::remove(keptFile_);
    } catch (const KeptDraftError& failure) {
        appLog().error("the kept routine stays: %{public}s", failure);
    }
}

void QuitFlow::offerKept(const Reopening& reopening) {
    if (keptFile_.empty() || offered_ || shownEditor() != nullptr) {
        return;
    }
    std::optional<KeptDraft> kept;
    try {
        kept = KeptDraft::read(keptFile_);
    } catch (const KeptDraftError& failure) {
        // Offered every start it would never open: it goes.
        appLog().error("the kept routine did not read and is let go: %{public}s", failure);
        letGo();
        return;
    }
    if (!kept) {
        return;
    }
    offered_ = true;
    RoutineEditor* editor =
        reopening.open(kept->reopen(reopening.series, reopening.calendar, reopening.settings, reopening.networkName));
    if (editor == nullptr) {
        return;
    }
    editor->takeKept(*kept);
    // Titled with the name the student left it with, not the one it first opened with.
    if (CloudPanel* window = RoutineEditorWindow::current()) {
        window->setWindowTitle(QString::fromStdString(EditorController::windowTitle(editor->draft())));
    }
    // Closed by the student (saved, deleted, discarded, or with nothing left to save) the routine is
    // done with; closed by the end, it was kept again or let go just before.
    auto gone = guard_.wrap([this] {
        if (!ending_) {
            letGo();
        }
    });
    QObject::connect(editor, &QObject::destroyed, [gone]() mutable { gone(); });
    appLog().notice("offered the routine kept at the last end");
}

} // namespace ostrel::ui
