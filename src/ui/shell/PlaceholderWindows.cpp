/*
 * Opens and holds the app's windows for the model. Home, settings and score export are reached
 * through their classes' static calls. The onboarding window, the settings effects and the mascot
 * art are owned here and made on first use. The destructor discards the static windows before this
 * object's members are destroyed. makeNuvo returns the mascot window when a mascot was given, else
 * a QuietNuvo.
 */
#include "ui/shell/PlaceholderWindows.hpp"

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

class QuietNuvo final : public Nuvo {
public:
    // Logs when a set-up class ends, and does nothing for every other call.
    void classSetUp(Date, Date until) override { windowsLog().debug("class set up until %{public}s", until); }
    void refresh() override {}
    void setAsking(bool) override {}
    void showOrHide() override {}
};

} // namespace

PlaceholderWindows::PlaceholderWindows(const Clock& clock, Appearance& appearance,
                                       std::optional<std::string> scoresRecipient, std::optional<Mascot> mascot)
    : clock_(clock), appearance_(appearance), scoresRecipient_(std::move(scoresRecipient)), mascot_(std::move(mascot)) {}

PlaceholderWindows::~PlaceholderWindows() {
    HomeWindow::discard(); // its context reads the model this object serves
    ScoreExportWindow::discard();
    SettingsWindow::discard(); // its pages read the model this object serves
    // Reset in the destructor's body, so the onboarding window goes before the remaining members.
    onboarding_.reset();
}

void PlaceholderWindows::showHome(AppModel& app, HomeTab tab) {
    HomeWindow::show(app, tab);
}

CloudPanel* PlaceholderWindows::home() const {
    return HomeWindow::window();
}

CloudPanel* PlaceholderWindows::onboarding() const {
    return onboarding_ ? onboarding_->window() : nullptr;
}

void PlaceholderWindows::showOnboarding(AppModel& app) {
    // Made on the first call and reused; later calls only show it.
    if (!onboarding_) onboarding_ = std::make_unique<OnboardingWindow>(app);
    onboarding_->show();
}

void PlaceholderWindows::showOnboardingIfNeeded(AppModel& app) {
    if (!onboarding_) onboarding_ = std::make_unique<OnboardingWindow>(app);
    // The same window that showOnboarding uses, so either call creates it first.
    onboarding_->showIfNeeded();
}

void PlaceholderWindows::showSettings(AppModel& app, std::optional<std::string> section) {
    std::optional<SettingsSection> chosen;
    if (section) {
        chosen = fromString<SettingsSection>(*section);
        // An unknown name leaves chosen empty, as if no section had been given.
        if (!chosen) {
            windowsLog().error("no settings section %{public}s; showing the last one", *section);
        }
    }
    // Every call passes the same effects object, made once.
    SettingsWindow::show(app, chosen, settingsEffects(app));
}

void PlaceholderWindows::prepareHome(AppModel& app, WarmUp& warmUp) {
    HomeWindow::prepare(app, warmUp);
}

void PlaceholderWindows::prepareSettings(AppModel& app, WarmUp& warmUp) {
    SettingsWindow::prepare(app, settingsEffects(app), warmUp);
}

QtSettingsEffects& PlaceholderWindows::settingsEffects(AppModel& app) {
    // Built on the first call with the app given then; later calls return that object whatever app
    // they pass.
    if (!settingsEffects_) {
        settingsEffects_ = std::make_unique<QtSettingsEffects>(
            app, QtSettingsEffects::Services{resourceFolder_, scoresRecipient_, quit_});
    }
    return *settingsEffects_;
}

CloudPanel* PlaceholderWindows::settings() const {
    return SettingsWindow::window();
}

void PlaceholderWindows::showScoresReminderIfDue(AppModel& app) {
    ScoresReminder::showIfDue(app.settings(), app.runtime().clock().now(),
                              [&app, this] { ScoreExportWindow::open(app, true, scoresRecipient_); });
}

std::unique_ptr<Nuvo> PlaceholderWindows::makeNuvo(ObservationWriter* writer, NuvoTalk* talk,
                                                   std::function<void()> openHome) {
    // Without a mascot there is no art to load and no window to make.
    if (!mascot_) {
        return std::make_unique<QuietNuvo>();
    }
    // The art is loaded on the first call and reused by every NuvoWindow made later.
    if (!art_) art_ = std::make_unique<NuvoArt>(mascot_->artFolder);
    return std::make_unique<NuvoWindow>(NuvoWindow::Services{mascot_->runtime, mascot_->settings, mascot_->platform,
                                                             *art_, writer, talk, std::move(openHome),
                                                             mascot_->resourceFolder, mascot_->places});
}

} // namespace ostrel::ui
