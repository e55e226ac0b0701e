#pragma once

#include "app/shell/AppWindows.hpp"

#include "ui/cloud/CloudPanel.hpp"

#include <QPointer>
#include <QString>

#include <filesystem>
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


// The application's windows: Home is the real HomeWindow and set-up the real OnboardingWindow
// (which opens by itself by its own rule); settings, until its content is built, is an empty cloud
// window of its size and title, made on first use, kept, and raised on every call. The mascot is
// the real NuvoWindow when the mascot's services are given, else one that draws nothing.
//
// Threading: the GUI thread only.
class PlaceholderWindows final : public AppWindows {
public:
    // What the mascot needs beyond the engine; each must outlive this.
    struct Mascot {
        Runtime& runtime;
        Settings& settings;
        Platform& platform;
        QString artFolder; // the frames and manifest (NuvoArt)
        std::filesystem::path resourceFolder = {}; // the privacy page the chat opens
    };

    // Both must outlive this. scoresRecipient: where "Email my scores" writes to; none: no mail
    // button. mascot: none, the mascot draws nothing.
    PlaceholderWindows(const Clock& clock, Appearance& appearance,
                       std::optional<std::string> scoresRecipient = std::nullopt,
                       std::optional<Mascot> mascot = std::nullopt);
    ~PlaceholderWindows() override;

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
    CloudPanel* settings() const { return settings_; }

private:
    void present(QPointer<CloudPanel>& window, const char* art, QSize size, const char* title);

    const Clock& clock_;
    Appearance& appearance_;
    std::unique_ptr<OnboardingWindow> onboarding_;
    QPointer<CloudPanel> settings_;
    std::optional<std::string> scoresRecipient_;
    std::optional<Mascot> mascot_;
    std::unique_ptr<NuvoArt> art_; // made with the mascot, kept for the process
};

} // namespace ostrel::ui
