#include "ui/home/HomeWindow.hpp"

#include "app/home/TabSelection.hpp"
#include "app/shell/AppModel.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/editor/RoutineEditorWindow.hpp"
#include "ui/home/HomeView.hpp"
#include "ui/theme/SkyTabs.hpp"
#include "ui/WarmUp.hpp"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

namespace ostrel::ui {

namespace {

QPointer<CloudPanel>& homeWindow() {
    static QPointer<CloudPanel> window;
    return window;
}

// The context of the application's window, as long-lived as the window.
std::unique_ptr<HomeContext>& appContext() {
    static std::unique_ptr<HomeContext> context;
    return context;
}

// The application's context, made once over its app model.
const HomeContext& contextOf(AppModel& app) {
    if (appContext() == nullptr) {
        appContext() = std::make_unique<HomeContext>(HomeContext{
            app.store(),
            app.autopilot(),
            app.model(),
            app.place(),
            app.settings(),
            app.runtime(),
            app.platform(),
            app.calendar(),
            [&app](std::unique_ptr<RoutineDraft> draft, bool describing) {
                RoutineEditorWindow::show(app, std::move(draft), describing);
            },
            [&app](std::function<void()> changed) {
                return app.listen([changed = std::move(changed)](AppModel::Notification notification) {
                    if (notification == AppModel::Notification::routinesChanged) {
                        changed();
                    }
                });
            },
            [&app] { app.windows().showSettings(app, std::nullopt); },
        });
    }
    return *appContext();
}

// Counts the discards, so that steps queued for a discarded window do nothing.
int& generation() {
    static int count = 0;
    return count;
}

CloudPanel* makeWindow(const HomeContext& context) {
    if (homeWindow() == nullptr) {
        auto* view = new HomeView(context, HomeWindow::selection(), true);
        CloudPanel* window = CloudWindow::make(HomeView::size, CloudWindow::lightsAt, view);
        window->setWindowTitle("Ostrel");
        homeWindow() = window;
    }
    return homeWindow();
}

// The window made ahead in generation made, while it is still hidden; none once it showed or was
// discarded meanwhile.
CloudPanel* pendingWindow(int made) {
    CloudPanel* window = homeWindow();
    if (generation() != made || window == nullptr || window->isVisible()) return nullptr;
    return window;
}

// A step on a window not yet shown: nothing once it showed or was discarded meanwhile.
WarmUp::Step ahead(int made, std::function<void(CloudPanel&)> step) {
    return [made, step = std::move(step)] {
        if (CloudPanel* window = pendingWindow(made)) step(*window);
    };
}

} // namespace

TabSelection& HomeWindow::selection() {
    static TabSelection selection;
    return selection;
}

void HomeWindow::show(AppModel& app, HomeTab tab) {
    show(contextOf(app), tab);
}

void HomeWindow::show(const HomeContext& context, HomeTab tab) {
    selection().setTab(tab);
    CloudPanel* window = makeWindow(context);
    window->show();
    window->raise();
    window->activateWindow();
}

void HomeWindow::prepare(AppModel& app, WarmUp& warmUp) {
    prepare(contextOf(app), warmUp);
}

void HomeWindow::prepare(const HomeContext& context, WarmUp& warmUp) {
    const int made = generation();
    warmUp.add([made, &context] {
        if (generation() == made) makeWindow(context);
    });
    CloudPanel::prepareAhead(warmUp, [made] { return pendingWindow(made); });
    // A first drawing of what the window holds, a part a turn, as its first paint would draw it.
    // The sky is left out: its art is only pixels, nothing the show would find made.
    warmUp.add(ahead(made, [](CloudPanel&) {
        if (HomeView* view = HomeWindow::view()) WarmUp::drawAhead({view->tabs()->parentWidget()});
    }));
    warmUp.add(ahead(made, [](CloudPanel&) {
        if (HomeView* view = HomeWindow::view()) WarmUp::drawAhead({view->pageArea()});
    }));
    warmUp.add(ahead(made, [](CloudPanel& window) {
        HomeView* view = HomeWindow::view();
        if (view == nullptr) return;
        std::vector<QWidget*> rest;
        for (QWidget* part : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part != view) rest.push_back(part);
        }
        const QWidget* header = view->tabs()->parentWidget();
        for (QWidget* part : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part != header && part != view->pageArea() && qobject_cast<CloudScene*>(part) == nullptr) {
                rest.push_back(part);
            }
        }
        WarmUp::drawAhead(rest);
    }));
}

CloudPanel* HomeWindow::window() {
    return homeWindow();
}

void HomeWindow::discard() {
    ++generation();
    delete homeWindow().data();
    homeWindow() = nullptr;
    appContext().reset();
}

HomeView* HomeWindow::view() {
    CloudPanel* window = homeWindow();
    return window != nullptr ? window->findChild<HomeView*>() : nullptr;
}

} // namespace ostrel::ui
