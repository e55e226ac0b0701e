#include "ui/settings/SettingsWindow.hpp"

#include "app/settings/SettingsPages.hpp"
#include "app/settings/SettingsSelection.hpp"
#include "app/shell/AppModel.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/WarmUp.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/theme/KeptShadow.hpp"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

namespace ostrel::ui {

namespace {

QPointer<CloudPanel>& settingsWindow() {
    static QPointer<CloudPanel> window;
    return window;
}

// The pages of the window, as long-lived as it.
std::unique_ptr<SettingsPages>& windowPages() {
    static std::unique_ptr<SettingsPages> pages;
    return pages;
}

// The view made ahead, before its window: its window takes it over.
QPointer<SettingsView>& preparedView() {
    static QPointer<SettingsView> view;
    return view;
}

// Counts the discards, so that steps queued for a discarded window do nothing.
int& generation() {
    static int count = 0;
    return count;
}

CloudPanel* makeWindow(AppModel& app, SettingsEffects& effects) {
    if (settingsWindow() != nullptr) return settingsWindow();
    if (preparedView() == nullptr) {
        if (windowPages() == nullptr) windowPages() = std::make_unique<SettingsPages>(app, effects);
        preparedView() = new SettingsView(*windowPages(), SettingsWindow::selection(), true);
    }
    CloudPanel* window = CloudWindow::make(CloudWindow::settingsSize, CloudWindow::lightsAt, preparedView().data());
    window->setWindowTitle("Ostrel Settings");
    preparedView() = nullptr;
    settingsWindow() = window;
    return window;
}

// A step on a window not yet shown: nothing once the window showed or was discarded meanwhile.
std::function<void()> ahead(int made, std::function<void()> step) {
    return [made, step = std::move(step)] {
        if (generation() != made) return;
        if (settingsWindow() != nullptr && settingsWindow()->isVisible()) return;
        step();
    };
}

// The window made ahead in generation made, while it is still hidden; none before it is made and
// once it showed or was discarded.
CloudPanel* pendingWindow(int made) {
    CloudPanel* window = settingsWindow();
    if (generation() != made || window == nullptr || window->isVisible()) return nullptr;
    return window;
}

} // namespace

SettingsSelection& SettingsWindow::selection() {
    static SettingsSelection selection;
    return selection;
}

void SettingsWindow::show(AppModel& app, std::optional<SettingsSection> section, SettingsEffects& effects) {
    if (section) {
        selection().setSection(*section);
    }
    app.refresh();
    CloudPanel* window = makeWindow(app, effects);
    window->show();
    window->raise();
    window->activateWindow();
}

void SettingsWindow::prepare(AppModel& app, SettingsEffects& effects, WarmUp& warmUp) {
    const int made = generation();
    // The model is read here, as a show would before making the window, and what the page asks
    // its services (the agent's state, the model server's models) is asked now: their answers,
    // which would otherwise remake rows of the page just as it shows, come in while it is hidden.
    warmUp.add(ahead(made, [&app, &effects] {
        if (settingsWindow() != nullptr || preparedView() != nullptr) return;
        app.refresh();
        windowPages() = std::make_unique<SettingsPages>(app, effects);
        windowPages()->shown(selection().section());
    }));
    warmUp.add(ahead(made, [] {
        if (settingsWindow() != nullptr || preparedView() != nullptr || windowPages() == nullptr) return;
        preparedView() = new SettingsView(*windowPages(), selection(), true);
    }));
    warmUp.add(ahead(made, [&app, &effects] { makeWindow(app, effects); }));
    CloudPanel::prepareAhead(warmUp, [made] { return pendingWindow(made); });
    // A first drawing of what the window holds, a part a turn: the texts laid out and their glyphs
    // drawn, the symbols made, as the first paint would. The sky is left out: drawing its art is
    // only pixels, nothing the show would find made. So is the title: its kept shadow is kept by
    // where it was drawn, and drawn alone here it would be drawn out of place at the show.
    warmUp.add(ahead(made, [] {
        if (SettingsView* view = SettingsWindow::view()) {
            WarmUp::drawAhead({view->railButton(SettingsSection::general)->parentWidget()});
        }
    }));
    warmUp.add(ahead(made, [] {
        if (SettingsView* view = SettingsWindow::view()) WarmUp::drawAhead({view->pageArea()});
    }));
    warmUp.add(ahead(made, [] {
        SettingsView* view = SettingsWindow::view();
        if (view == nullptr) return;
        std::vector<QWidget*> rest;
        for (QWidget* part : view->window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part != view) rest.push_back(part);
        }
        const QWidget* rail = view->railButton(SettingsSection::general)->parentWidget();
        for (QWidget* part : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part == rail || part == view->pageArea() || qobject_cast<CloudScene*>(part) != nullptr) continue;
            if (qobject_cast<KeptShadow*>(part->graphicsEffect()) == nullptr) rest.push_back(part);
        }
        WarmUp::drawAhead(rest);
    }));
}

CloudPanel* SettingsWindow::window() {
    return settingsWindow();
}

SettingsView* SettingsWindow::view() {
    CloudPanel* window = settingsWindow();
    return window != nullptr ? window->findChild<SettingsView*>() : nullptr;
}

SettingsPages* SettingsWindow::pages() {
    return windowPages().get();
}

void SettingsWindow::discard() {
    ++generation();
    delete settingsWindow().data();
    settingsWindow() = nullptr;
    delete preparedView().data();
    preparedView() = nullptr;
    windowPages().reset();
}

} // namespace ostrel::ui
