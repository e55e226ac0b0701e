#pragma once

#include "ui/cloud/CloudPanel.hpp"
#include "ui/onboarding/OnboardingView.hpp"

#include <QPointer>

namespace ostrel {
class AppModel;
}

namespace ostrel::ui {


// The one set-up window, "Set up Ostrel", 660 x 720: made on first showing around a live
// OnboardingView of the app model's shared set-up model, kept for the life of its owner, hidden
// (not closed) by its close light. Showing it again brings back the same window on the model's
// current step. It opens by itself (showIfNeeded) only while set-up is unfinished and the rule
// of OnboardingShowRule allows; opened by the user it is never limited nor counted.
//
// Threading: the GUI thread, the app model's main executor. The app model must outlive this.
class OnboardingWindow {
public:
    explicit OnboardingWindow(AppModel& app);
    ~OnboardingWindow();

    OnboardingWindow(const OnboardingWindow&) = delete;
    OnboardingWindow& operator=(const OnboardingWindow&) = delete;

    // Makes the window when there is none, shows it, raises it and gives it the keyboard.
    void show();
    // The rule for opening by itself: refreshes the model, then shows the window unless set-up is
    // finished with nothing to move, the window is on screen already, or the rule says not yet.
    void showIfNeeded();

    // Null before the first showing.
    CloudPanel* window() const { return window_; }
    OnboardingView* view() const { return view_; }

private:
    AppModel& app_;
    QPointer<CloudPanel> window_;
    QPointer<OnboardingView> view_;
};

} // namespace ostrel::ui
