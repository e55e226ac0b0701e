#pragma once

#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingScreen.hpp"
#include "ui/onboarding/ConsentBox.hpp"
#include "ui/onboarding/StepTransition.hpp"
#include "platform/Appearance.hpp"
#include "platform/Clock.hpp"
#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

#include <optional>
#include <string>

class QAbstractButton;
class QLabel;

namespace ostrel::ui {

class CloudScene;
class Diagram;
class StepDots;

// The set-up window's content, 660 x 720 over the onboarding sky: the step dots, then the current
// step's screen (its picture 252 high, then the title, the explanation, the waiting line while the
// model waits (its place kept when it does not, so nothing under it moves), the main button with a second one beside it where there is one, the link, and
// "Skip this step", which keeps its place, invisible and inert, on screens that cannot be skipped).
// What it shows is OnboardingScreen::of(model); every press goes back to the model. The screen is
// rebuilt only when what it shows changes, so the pictures' animations run on undisturbed.
//
// Live, it calls the model's refresh() at once when it comes on screen and then once a second on
// the main executor while it stays there; a still view (shots) never refreshes and nothing in it
// moves. Live, a new step's screen moves in from the trailing edge as it fades in, over the old
// one fading out (StepTransition); with less motion asked for (the desktop's setting or our
// "reduceMotion") the screens change at once, as in a still view. A refresh that draws the same
// step again carries a change under way on, never restarts it. It also asks our own consent for
// the model, in a box over itself.
//
// Threading: the GUI thread, which is the main executor's. The model, clock, appearance and
// executor must outlive the view.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{660, 720};
    static constexpr int progressTop = 100;
    static constexpr int refreshSeconds = 1;

    OnboardingView(Onboarding& onboarding, const Clock& clock, Appearance& appearance, Executor& main, bool live,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    // The screen shown now, and its parts.
    const OnboardingScreen& screen() const { return screen_; }
    StepDots* dots() const { return dots_; }
    Diagram* picture() const { return picture_; }
    QLabel* title() const { return title_; }
    QLabel* text() const { return text_; }
    QWidget* waitingRow() const { return waitingRow_; }
    QAbstractButton* mainButton() const { return main_; }
    QAbstractButton* secondButton() const { return second_; }
    QAbstractButton* alternativeLink() const { return alternative_; }
    QAbstractButton* skipLink() const { return skip_; }
    // The consent box on screen, when one is.
    ConsentBox* consentBox() const { return box_; }
    // The change from the last step's screen to this one's.
    const StepTransition& transition() const { return transition_; }
    // Whether the next once-a-second refresh is scheduled.
    bool refreshing() const { return tick_.isScheduled(); }

    // Shows our consent box for pane; answer gets whether the user allowed it.
    void askConsent(SettingsPane pane, std::function<void(bool)> answer);

    // Reads the model again and rebuilds the screen when it changed.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // dotsAppeared: the step dots were hidden on the screen shown before.
    void rebuild(bool dotsAppeared);
    // The screen's column under its picture, top to bottom.
    void addTexts(QVBoxLayout& stack);
    void addWaitingRow(QVBoxLayout& stack);
    void addButtons(QVBoxLayout& stack);
    // Puts the new page in place of old: moved in when the step changed, at once otherwise.
    void replacePage(QWidget* old, bool dotsAppeared);
    // Nothing moves: a still view, or less motion asked for.
    bool stillPictures() const;
    void scheduleRefresh();
    std::string key(const OnboardingScreen& screen) const;

    Onboarding& onboarding_;
    const Clock& clock_;
    Appearance& appearance_;
    Executor& main_executor_;
    bool live_;
    OnboardingScreen screen_;
    std::string shownKey_;
    std::optional<Onboarding::Step> shownStep_;
    CloudScene* sky_;
    StepDots* dots_;
    QWidget* page_ = nullptr; // the current screen's widgets
    Diagram* picture_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QWidget* waitingRow_ = nullptr;
    QAbstractButton* main_ = nullptr;
    QAbstractButton* second_ = nullptr;
    QAbstractButton* alternative_ = nullptr;
    QAbstractButton* skip_ = nullptr;
    QPointer<ConsentBox> box_;
    Subscription modelChanges_;
    Subscription appChanges_;
    TaskHandle tick_;
    StepTransition transition_;
    // Last: refreshes already posted do nothing once the view is gone.
    LifetimeGuard guard_;
};

} // namespace ostrel::ui
