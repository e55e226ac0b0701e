#pragma once

#include "app/settings/SettingsSection.hpp"
#include "app/shell/ChangeNotifier.hpp"
#include "platform/Subscription.hpp"

namespace ostrel {

// Which page the Settings window shows: one per process, written by the window's rail and by every
// way the window is opened, so the window reopens on the page last shown. Observers hear of a real
// change only.
//
// Threading: main executor only.
class SettingsSelection {
public:
    enum class Property { section };

    SettingsSection section() const { return section_; }
    void setSection(SettingsSection section) { notifier_.assign(section_, section, Property::section); }

    [[nodiscard]] Subscription observe(ChangeNotifier<Property>::Observer observer) {
        return notifier_.observe(std::move(observer));
    }

private:
    SettingsSection section_ = SettingsSection::general;
    ChangeNotifier<Property> notifier_;
};

} // namespace ostrel
