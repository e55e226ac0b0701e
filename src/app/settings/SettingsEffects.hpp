#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ostrel {

// What the Settings pages ask of the desktop beyond the app model: a question, the other windows
// and the desktop's opener. The application answers with dialogs and the desktop's services; the
// developer tool and the tests answer from a script and write down what was asked.
//
// Threading: main executor only; every call but confirmSignOut returns at once.
class SettingsEffects {
public:
    virtual ~SettingsEffects() = default;

    // "Sign out of Google?" with its explanation; true only for "Sign Out".
    virtual bool confirmSignOut() = 0;
    // The score export window, not as a reminder (a fresh one, closing one already open).
    virtual void openScores() = 0;
    // The data file in the desktop's file manager, selected where the file manager can.
    virtual void showDataFile(const std::filesystem::path& file) = 0;
    // The privacy policy shipped with the application, in the default browser.
    virtual void openPrivacyPolicy() = 0;
    // A web page in the default browser.
    virtual void openAddress(const std::string& address) = 0;
    // Ends the application.
    virtual void quit() = 0;
    // Asks the student for the screen consent over the Settings window, when talking is turned on
    // without it; answer(true) only for Allow, and no answer when the box is left. False when this
    // desktop has no question of ours to show: the platform then asks its own.
    virtual bool askScreenConsent(std::function<void(bool allowed)> answer) = 0;
};

} // namespace ostrel
