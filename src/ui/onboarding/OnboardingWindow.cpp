/*
 * Makes the set-up window on first need around a live OnboardingView and hands the onboarding
 * model three actions: bring the window to the front, hide it, and ask consent. The actions
 * capture the window and view as QPointers, so each call after either is deleted finds null and
 * does nothing. showIfNeeded refreshes the model and applies the opening rule before calling show,
 * which does the making, raising and focusing.
 */
#include "ui/onboarding/OnboardingWindow.hpp"

#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingShowRule.hpp"
#include "app/shell/AppModel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/onboarding/OnboardingView.hpp"

namespace ostrel::ui {

OnboardingWindow::OnboardingWindow(AppModel& app) : app_(app) {}

// delete on a null pointer does nothing, so a window already destroyed elsewhere, which its
// QPointer turns to null, is fine here.
OnboardingWindow::~OnboardingWindow() {
    // The model's actions hold the window weakly: they do nothing once it is gone, and the app
    // model may already be gone here.
    delete window_.data();
}

void OnboardingWindow::show() {
    Onboarding& onboarding = app_.onboarding();
    // Made only once: later calls reuse the same window and view, so the model's actions are set a
    // single time.
    if (!window_) {
        Runtime& runtime = app_.runtime();
        view_ = new OnboardingView(onboarding, runtime.clock(), app_.platform().appearance, runtime.main(), true);
        window_ = CloudWindow::make(CloudWindow::onboardingSize, CloudWindow::lightsAt, view_);
        window_->setWindowTitle(QStringLiteral("Set up Ostrel"));
        onboarding.setWindowActions({
            [window = window_] {
                // Raises only a window already on screen, so this action never opens a hidden one.
                if (window && window->isVisible()) {
                    window->raise();
                    window->activateWindow();
                }
            },
            [window = window_] {
                if (window) window->hide();
            },
            [window = window_, view = view_](SettingsPane pane, std::function<void(bool)> answer) {
                // The box is drawn over the view, so it can only be asked in a window that is on
                // screen.
                if (view && window && window->isVisible()) {
                    view->askConsent(pane, std::move(answer));
                } else {
                    answer(true); // no box to ask in: the press itself was the consent
                }
            },
        });
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The view takes the keyboard so its keyPressEvent gets the keys.
    view_->setFocus(Qt::OtherFocusReason);
}

void OnboardingWindow::showIfNeeded() {
    Onboarding& onboarding = app_.onboarding();
    onboarding.refresh();
    if (onboarding.isFinished() && !app_.needsMove() && !OnboardingShowRule::afterMove(app_.settings())) {
        return;
    }
    // Already on screen: returns before the rule is consulted.
    if (window_ && window_->isVisible()) {
        return;
    }
    // The rule is asked last, only for a showing every earlier check allows.
    if (!OnboardingShowRule::take(app_.settings(), app_.runtime().clock().now())) {
        return;
    }
    show();
}

} // namespace ostrel::ui
