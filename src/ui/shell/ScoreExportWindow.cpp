/*
 * Keeps at most one score export window open. `open` first discards any earlier window, then
 * builds a `ScoreExportView` and attaches an `ExportController` that starts the score build and
 * routes the view's copy, save and email signals to `ScoreExportActions`. It then wraps the view
 * in a `CloudPanel` that deletes itself when closed. A function-local static `QPointer` remembers
 * that panel and reads null once it is destroyed, so `window()` and `view()` return null
 * afterwards. Two small adapters give the actions the desktop clipboard and save dialog.
 */
#include "ui/shell/ScoreExportWindow.hpp"

#include "app/scores/Budgets.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/ScoreExportActions.hpp"
#include "app/shell/ScoreExportBuild.hpp"
#include "core/store/Store.hpp"
#include "platform/Platform.hpp"
#include "platform/Runtime.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/shell/ScoreExportView.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace ostrel::ui {

namespace {

// The desktop's clipboard.
class QtClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override {
        // Writes to the main clipboard mode, not the selection.
        QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    }
};

// The desktop's save dialog over the window, proposing the file name in the home folder.
class QtSavePanel final : public SavePanel {
public:
    explicit QtSavePanel(QWidget* window) : window_(window) {}
    // Offers `proposedName` in the home folder with a JSON filter. A cancelled dialog returns an
    // empty string, which becomes nullopt.
    std::optional<std::filesystem::path> chooseFile() override {
        const QString chosen = QFileDialog::getSaveFileName(
            window_, "Save my scores", QDir::home().filePath(QString::fromUtf8(proposedName)), "JSON (*.json)");
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return std::filesystem::path(chosen.toStdString());
    }

private:
    // If the window is already gone, the dialog opens with no parent.
    QPointer<QWidget> window_;
};

// What one window owns besides its widgets: the build and the actions. A child of the view, so it
// goes with the window (the build's answer is then dropped).
class ExportController : public QObject {
public:
    // `actions_` is given `clipboard_` and `panel_`, which are declared, and so constructed,
    // before it. The budgets get the store's path only when a store exists.
    ExportController(ScoreExportWindow::Sources sources, ScoreExportView* view)
        : QObject(view), view_(view), panel_(view),
          build_({sources.store, sources.runtime, sources.calendar, sources.version, sources.signals,
                  Budgets::current(sources.runtime.clock(),
                                   sources.store != nullptr
                                       ? std::optional<std::filesystem::path>(sources.store->url())
                                       : std::nullopt)}),
          actions_({sources.settings, clipboard_, panel_, ScoreExportActions::workspaceOpener(sources.workspace),
                    [] { QApplication::beep(); }}),
          recipient_(std::move(sources.recipient)) {
        // Each action reads the text at the moment of the click; before the build answers, that is
        // an empty string.
        QObject::connect(view, &ScoreExportView::copyChosen, this, [this] { actions_.copy(text()); });
        QObject::connect(view, &ScoreExportView::saveChosen, this, [this] { actions_.save(text()); });
        QObject::connect(view, &ScoreExportView::emailChosen, this, [this] { actions_.email(text(), recipient_); });
        // Runs when the build ends. Only an actual text is shown; without one, the view keeps
        // "Scoring…" and its buttons stay hidden.
        build_.start([this] {
            if (build_.text()) {
                view_->setText(QString::fromStdString(*build_.text()));
            }
        });
    }

private:
    // Empty until the build has produced text.
    std::string text() const { return build_.text().value_or(std::string()); }

    ScoreExportView* view_;
    QtClipboard clipboard_;
    QtSavePanel panel_;
    ScoreExportBuild build_;
    ScoreExportActions actions_;
    std::optional<std::string> recipient_;
};

QPointer<CloudPanel>& openExport() {
    // A `QPointer`, so it turns null on its own when the panel deletes itself on close.
    static QPointer<CloudPanel> window;
    return window;
}

} // namespace

void ScoreExportWindow::open(Sources sources, bool reminder) {
    // Any previous window goes first, so a second `open` replaces it rather than adding one.
    discard();
    const bool withRecipient = sources.recipient.has_value();
    auto* view = new ScoreExportView(sources.runtime.clock(), sources.appearance, reminder, true, withRecipient);
    // Parented to the view, so it is deleted along with the view.
    new ExportController(std::move(sources), view);
    CloudPanel* window = CloudWindow::make(ScoreExportView::size, CloudWindow::lightsAt, view);
    window->setWindowTitle("Export my scores");
    // With this attribute, a close by the user deletes the panel, and `openExport()` then reads
    // null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    openExport() = window;
    window->show();
    window->raise();
    window->activateWindow();
    // Focus goes to the view so that Return reaches its handler.
    view->setFocus();
}

void ScoreExportWindow::open(AppModel& app, bool reminder, std::optional<std::string> recipient) {
    // An empty app version is passed on as "dev".
    open(Sources{app.store(), app.runtime(), app.calendar(), app.settings(), app.platform().workspace,
                 app.platform().appearance, app.version().empty() ? std::string("dev") : app.version(),
                 app.signals(), std::move(recipient)},
         reminder);
}

CloudPanel* ScoreExportWindow::window() {
    return openExport();
}

ScoreExportView* ScoreExportWindow::view() {
    CloudPanel* window = openExport();
    // `findChild` searches the panel's descendants; with no open window the result is null.
    return window != nullptr ? window->findChild<ScoreExportView*>() : nullptr;
}

void ScoreExportWindow::discard() {
    if (CloudPanel* window = openExport()) {
        // The pointer is cleared before deletion, so anything running during destruction sees no
        // open window.
        openExport() = nullptr;
        window->hide();
        delete window;
    }
}

} // namespace ostrel::ui
