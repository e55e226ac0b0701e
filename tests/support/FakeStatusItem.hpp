#pragma once

#include "platform/StatusItem.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// A tray icon that remembers what it was given and clicks or chooses its menu entries when the
// test says, as the desktop's tray would.
class FakeStatusItem final : public StatusItem {
public:
    Availability availability() const override { return Availability::yes(); }
    void setIcon(const std::string& bytes) override { icon = bytes; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setAccessibleName(const std::string& name) override { accessibleName = name; }
    void setOnClick(OnClick callback) override { onClick = std::move(callback); }
    void setMenu(std::vector<MenuEntry> entries) override { menuEntries = std::move(entries); }
    std::optional<Rect> frame() const override { return iconFrame; }
    void show() override { shown = true; }

    // A click on the icon at the top of the primary screen.
    void click() {
        ASSERT_TRUE(onClick);
        onClick(Click{Rect{700, 2, 24, 24}, Rect{712, 14, 0, 0}});
    }

    std::vector<std::string> menuTitles() const {
        std::vector<std::string> titles;
        for (const MenuEntry& entry : menuEntries) titles.push_back(entry.title);
        return titles;
    }

    // Chooses the right-click menu's entry of that title, as the tray does.
    void choose(const std::string& title) {
        for (const MenuEntry& entry : menuEntries) {
            if (entry.title == title) {
                const auto choose = entry.choose; // choosing may set the entries anew
                choose();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << title;
    }

    std::string icon;
    std::string toolTip;
    std::string accessibleName;
    OnClick onClick;
    std::vector<MenuEntry> menuEntries;
    std::optional<Rect> iconFrame = Rect{700, 2, 24, 24};
    bool shown = false;
};

} // namespace ostrel::test
