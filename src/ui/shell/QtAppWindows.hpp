#pragma once

#include "app/shell/AppWindows.hpp"

#include "ui/assistant/OwnWindowPlaces.hpp"
#include "ui/cloud/CloudPanel.hpp"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

#include <optional>
#include <string>

namespace ostrel {
class Appearance;
class Clock;
class Runtime;
class Settings;
struct Platform;
}

namespace ostrel::ui {

class NuvoArt;
class OnboardingWindow;
class QtSettingsEffects;
class WarmUp;

// The application's windows as the app model asks for them, made with Qt: Home (HomeWindow),
// set-up (OnboardingWindow, which opens by itself by its own rule) and Settings (SettingsWindow).
// The mascot is the NuvoWindow when the mascot's services are given, else one that draws nothing.
//
// Threading: the GUI thread only.
class QtAppWindows final : public AppWindows {
public:
    // What the mascot needs beyond the engine; each must outlive this.
    struct Mascot {
        Runtime& runtime;
        Settings& settings;
        Platform& platform;
        QString artFolder; // the frames and manifest (NuvoArt)
        std::filesystem::path resourceFolder = {}; // the privacy page the chat opens
        OwnWindowPlaces places = {};                // our compositor helper's, on Wayland
    };

    // Both must outlive this. scoresRecipient: where "Email my scores" writes to; none: no mail
    // button. mascot: none, the mascot draws nothing.
    QtAppWindows(const Clock& clock, Appearance& appearance,
                       std::optional<std::string> scoresRecipient = std::nullopt,
                       std::optional<Mascot> mascot = std::nullopt);
    ~QtAppWindows() override;

    void showHome(AppModel& app, HomeTab tab) override;
    void showOnboarding(AppModel& app) override;
    void showOnboardingIfNeeded(AppModel& app) override;
    void showSettings(AppModel& app, std::optional<std::string> section) override;
    void showScoresReminderIfDue(AppModel& app) override;
    std::unique_ptr<Nuvo> makeNuvo(ObservationWriter* writer, NuvoTalk* talk, std::function<void()> openHome) override;

    // The windows made so far; nothing before their first show.
    CloudPanel* home() const;
    CloudPanel* onboarding() const;
    // The set-up window's owner; none before its first showing.
    OnboardingWindow* onboardingWindow() const { return onboarding_.get(); }
    CloudPanel* settings() const;
    // Makes the Home window ahead, hidden, on warmUp's idle turns (HomeWindow::prepare).
    void prepareHome(AppModel& app, WarmUp& warmUp);
    // Makes the settings window ahead, hidden, on warmUp's idle turns (SettingsWindow::prepare), so
    // that its first showing only shows it. After setPrivacyFolder and setQuit.
    void prepareSettings(AppModel& app, WarmUp& warmUp);

    // What the settings window's Privacy policy and Quit need; set before the first showSettings.
    void setPrivacyFolder(std::filesystem::path resourceFolder) { resourceFolder_ = std::move(resourceFolder); }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

private:
    QtSettingsEffects& settingsEffects(AppModel& app);

    const Clock& clock_;
    Appearance& appearance_;
    std::unique_ptr<OnboardingWindow> onboarding_;
    std::unique_ptr<QtSettingsEffects> settingsEffects_; // made with the settings window, for its model
    std::filesystem::path resourceFolder_;
    std::function<void()> quit_;
    std::optional<std::string> scoresRecipient_;
    std::optional<Mascot> mascot_;
    std::unique_ptr<NuvoArt> art_; // made with the mascot, kept for the process
};

} // namespace ostrel::ui
