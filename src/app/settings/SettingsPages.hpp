#pragma once

#include "app/settings/SettingsEffects.hpp"
#include "app/settings/SettingsItem.hpp"
#include "app/settings/SettingsSection.hpp"

#include "platform/LanguageModel.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class AppModel;

// The Settings window's pages without a window: the items each page shows, read afresh from the
// app model (launch at login, the mascot's preference, the assistant, the pause, the calendars,
// the permissions, the observing day), and what pressing or switching each control does. The
// window draws these items and hands the student's clicks back here by title; the developer tool
// prints them and plays scripts through the same calls.
//
// Every read is made now: a pause set from the tray, or a permission given in the desktop's
// settings, shows at the next read (the window reads every 2 s while shown).
//
// Threading: main executor only. app and effects must outlive this.
class SettingsPages {
public:
    SettingsPages(AppModel& app, SettingsEffects& effects);

    // The items of a page, top to bottom.
    std::vector<SettingsItem> items(SettingsSection section);

    // The row of the on-device model: the model server's state and the model chosen among those it
    // lists.
    static constexpr std::string_view onDeviceModel = "On-device model";

    // The page came on screen: the General page asks the assistant's agent for its state again,
    // and the model server what it offers.
    void shown(SettingsSection section);
    // The window's periodic read: the General page asks the model server again (the agent is only
    // asked when the page comes on screen, since asking it starts a program).
    void poll(SettingsSection section);
    // Runs after an answer that changes what a page shows came in (the model server's), so the
    // window draws it.
    void setOnChange(std::function<void()> changed) { changed_ = std::move(changed); }

    // Switches the toggle of the row titled `title` on that page to `on`. False when the page has
    // no such switch.
    bool toggle(SettingsSection section, std::string_view title, bool on);
    // Presses the control of the item titled (row, choice) or labelled (button, link) `name` on
    // that page. False when there is none, or it cannot be pressed now.
    bool press(SettingsSection section, std::string_view name);
    // Keeps text as what the line of the row titled `title` on that page holds (blanks around it
    // dropped; empty: nothing). False when the page has no such line.
    bool enter(SettingsSection section, std::string_view title, const std::string& text);
    // Picks option in the pop-up of the row titled title on that page. False when there is no
    // such pop-up, it cannot be used now, or it does not offer option.
    bool choose(SettingsSection section, std::string_view title, const std::string& option);
    // A link in a page's text was followed: the address opens in the browser.
    void openAddress(const std::string& address) { effects_.openAddress(address); }
    // The assistant's depth slider moved to value (rounded; 0 quick, 2 deep, anything else
    // balanced). Does nothing without an assistant.
    void setDepth(double value);

    AppModel& app() { return app_; }

private:
    std::vector<SettingsItem> general();
    std::vector<SettingsItem> calendar();
    std::vector<SettingsItem> permissions();
    std::vector<SettingsItem> data();
    std::vector<SettingsItem> about();
    void act(SettingsSection section, const SettingsItem& item);

    void survey();
    std::optional<SettingsItem> modelItem() const;

    AppModel& app_;
    SettingsEffects& effects_;
    std::function<void()> changed_;
    std::optional<ModelServer> server_; // none until the first survey answers
    Subscription surveying_;
    Subscription probing_;
};

} // namespace ostrel
