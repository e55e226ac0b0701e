/*
 * Serves the app model's window requests with Qt. Home and Settings go through the static
 * HomeWindow and SettingsWindow, which hold those windows, so home() and settings() ask them. This
 * object owns only the set-up window, the settings effects and the mascot art, each made on first
 * need and then reused. The settings effects are built from resourceFolder_, scoresRecipient_ and
 * quit_ as they stand at the first showSettings or prepareSettings, and every later call gets that
 * same object.
 */
#include "ui/shell/QtAppWindows.hpp"

#include "app/shell/AppModel.hpp"
#include "app/shell/ScoresReminder.hpp"
#include "platform/Runtime.hpp"
#include "ui/home/HomeWindow.hpp"
#include "ui/settings/QtSettingsEffects.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/shell/ScoreExportWindow.hpp"
#include "ui/assistant/NuvoArt.hpp"
#include "ui/assistant/NuvoWindow.hpp"
#include "ui/onboarding/OnboardingWindow.hpp"

#include "platform/Logs.hpp"
#include "ui/cloud/CloudPanel.hpp"

namespace ostrel::ui {

namespace {

// The mascot when no Mascot was given: a class set-up leaves only a debug log line, and the other
// calls do nothing.
class QuietNuvo final : public Nuvo {
public:
    void classSetUp(Date, Date until) override { windowsLog().debug("class set up until %{public}s", until); }
    void refresh() override {}
    void setAsking(bool) override {}
    void showOrHide() override {}
};

} // namespace

QtAppWindows::QtAppWindows(const Clock& clock, Appearance& appearance,
                                       std::optional<std::string> scoresRecipient, std::optional<Mascot> mascot)
    : clock_(clock), appearance_(appearance), scoresRecipient_(std::move(scoresRecipient)), mascot_(std::move(mascot)) {}

// The static windows are discarded in the body, before any member goes, so the settings window
// goes before the effects object it was handed. Resetting onboarding_ here puts it ahead of the
// members' reverse-order teardown.
QtAppWindows::~QtAppWindows() {
    HomeWindow::discard(); // its context reads the model this object serves
    ScoreExportWindow::discard();
    SettingsWindow::discard(); // its pages read the model this object serves
    onboarding_.reset();
}

void QtAppWindows::showHome(AppModel& app, HomeTab tab) {
    HomeWindow::show(app, tab);
}

CloudPanel* QtAppWindows::home() const {
    return HomeWindow::window();
}

CloudPanel* QtAppWindows::onboarding() const {
    return onboarding_ ? onboarding_->window() : nullptr;
}

void QtAppWindows::showOnboarding(AppModel& app) {
    // Made once, with the model of the first call; later calls reuse it whatever model they pass.
    if (!onboarding_) onboarding_ = std::make_unique<OnboardingWindow>(app);
    onboarding_->show();
}

void QtAppWindows::showOnboardingIfNeeded(AppModel& app) {
    // Shares the one set-up window with showOnboarding, so either call may be the one that makes
    // it.
    if (!onboarding_) onboarding_ = std::make_unique<OnboardingWindow>(app);
    onboarding_->showIfNeeded();
}

void QtAppWindows::showSettings(AppModel& app, std::optional<std::string> section) {
    // An unknown name, say "nosuch", leaves chosen empty, which is the same as passing no section
    // at all.
    std::optional<SettingsSection> chosen;
    if (section) {
        chosen = fromString<SettingsSection>(*section);
        if (!chosen) {
            windowsLog().error("no settings section %{public}s; showing the last one", *section);
        }
    }
    SettingsWindow::show(app, chosen, settingsEffects(app));
}

void QtAppWindows::prepareHome(AppModel& app, WarmUp& warmUp) {
    HomeWindow::prepare(app, warmUp);
}

void QtAppWindows::prepareSettings(AppModel& app, WarmUp& warmUp) {
    SettingsWindow::prepare(app, settingsEffects(app), warmUp);
}

QtSettingsEffects& QtAppWindows::settingsEffects(AppModel& app) {
    if (!settingsEffects_) {
        settingsEffects_ = std::make_unique<QtSettingsEffects>(
            app, QtSettingsEffects::Services{resourceFolder_, scoresRecipient_, quit_});
    }
    return *settingsEffects_;
}

CloudPanel* QtAppWindows::settings() const {
    return SettingsWindow::window();
}

void QtAppWindows::showScoresReminderIfDue(AppModel& app) {
    // The time comes from the model's runtime clock, not clock_. The callback captures app by
    // reference, so it must run while the model lives.
    ScoresReminder::showIfDue(app.settings(), app.runtime().clock().now(),
                              [&app, this] { ScoreExportWindow::open(app, true, scoresRecipient_); });
}

std::unique_ptr<Nuvo> QtAppWindows::makeNuvo(ObservationWriter* writer, NuvoTalk* talk,
                                                   std::function<void()> openHome) {
    if (!mascot_) {
        return std::make_unique<QuietNuvo>();
    }
    // The art is read once, and each later NuvoWindow is given the same NuvoArt.
    if (!art_) art_ = std::make_unique<NuvoArt>(mascot_->artFolder);
    return std::make_unique<NuvoWindow>(NuvoWindow::Services{mascot_->runtime, mascot_->settings, mascot_->platform,
                                                             *art_, writer, talk, std::move(openHome),
                                                             mascot_->resourceFolder, mascot_->places});
}

} // namespace ostrel::ui
