#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One line of a Settings page as the page's rules decide it, before any drawing: the window draws
// each kind with its own widget and the developer tool prints it. Equal items draw the same, so a
// refresh that changes nothing redraws nothing.
struct SettingsItem {
    enum class Kind {
        intro,  // the page's opening sentence (title)
        row,    // title, optional detail, and a control at its end
        button, // a button of its own under the rows (label)
        choice, // a calendar to choose: title, detail, `on` when chosen, `enabled`, `symbol` its mark
        note,   // a quiet line of text (title), e.g. the last sign-in failure
        link,   // a text button (label)
        header, // the About page's name (title) and version (detail) beside the icon
    };
    enum class Control {
        none,
        toggle, // `on`, `enabled`
        button, // `label`, `enabled`
        done,   // the "On" mark of a permission that is given
        depth,  // the assistant's three-stop depth slider; `value` 0, 1 or 2
        menu,   // a pop-up of `options`, `label` the one chosen ("" none), `enabled`
        text,   // a line of text to enter under the title; `label` what is kept now
        secret, // the same, its characters not shown
    };

    Kind kind = Kind::row;
    std::string title = {};
    std::optional<std::string> detail = std::nullopt;
    Control control = Control::none;
    std::string label = {};
    bool on = false;
    bool enabled = true;
    int value = 0;
    std::string symbol = {};
    std::vector<std::string> options = {};

    friend bool operator==(const SettingsItem&, const SettingsItem&) = default;
};

} // namespace ostrel
