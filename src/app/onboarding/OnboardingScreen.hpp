#pragma once

#include "app/onboarding/Onboarding.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the set-up window shows for the model's current state, decided without widgets: the
// picture with its parameters, the title, the explanation, the main button and its state, the
// links, whether "Skip this step" is offered and what the step dots say. The window draws it and
// sends presses back to the model; it decides nothing itself. Rebuilt after every change.
//
// Threading: main executor only (it reads the model and the app model).
struct OnboardingScreen {
    // The question of our own consent box for a permission: what the box and its picture say.
    struct Question {
        std::string title;
        std::optional<std::string> message;
        std::vector<std::string> buttons; // top to bottom; the first allows
    };

    struct Picture {
        enum class Kind { move, sunrise, calendars, symbol, tray, launcher, box, settingsPage };
        Kind kind = Kind::sunrise;
        std::string symbol;          // symbol: the theme's symbol to show on the cloud
        Question box;                // box: the question, its first button highlighted
        bool browserPage = false;    // settingsPage: the browser's extensions page, not the desktop's
        std::string place;           // settingsPage: the group ("Privacy") or the browser's address
        std::string pane;            // settingsPage: the page's name
        std::string rowName;         // settingsPage: the row to turn on
        std::string rowSymbol;       // settingsPage: its icon; empty: our app icon
        std::optional<std::string> subrow;
        std::string otherApp = "Some other app"; // settingsPage: the dimmed row above
    };

    struct Link {
        std::string label;
        std::function<void()> action;
    };

    Picture picture;
    std::string title;
    std::string text;
    std::string button;
    bool buttonEnabled = true;
    // Return presses the main button (not while a second button stands beside it).
    bool returnPresses = true;
    bool skippable = false;
    bool waiting = false;
    // The waiting line's words: where the answer is awaited.
    std::string waitingText = waitingLine;
    std::optional<Link> alternative;
    std::optional<Link> second;

    // The screen of the model's current step. The links act on the model, which must outlive them.
    static OnboardingScreen of(Onboarding& onboarding);

    // The question our box asks for pane.
    static Question question(SettingsPane pane);
    // The question for the screenshots the assistant attaches, asked when talking is turned on.
    static Question screenQuestion();

    // The step dots: whether they show at all, and the label under them ("Step 2 of 5", or a space
    // when the step is not numbered).
    static bool progressShown(Onboarding::Step step);
    static std::string progressLabel(Onboarding::Step step);

    // The closing screen's text with skipped steps still open; tray: the desktop shows our tray
    // icon (else Ostrel is opened from the desktop's applications list).
    static std::string closingText(int skipped, bool tray);

    static constexpr const char* waitingLine = "Waiting for you. Look for the box or the Settings window.";
};

} // namespace ostrel
