#pragma once

#include "app/settings/SettingsItem.hpp"
#include "app/settings/SettingsSection.hpp"

#include <QWidget>

#include <string_view>
#include <utility>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace ostrel {
class SettingsPages;
}

namespace ostrel::ui {

// One page of the Settings window drawn from the items its rules give: the intro, rows with their
// switches, buttons, "On" marks or the depth slider, the calendar choices, lone buttons, a note and
// a link, or About's header with the icon. reload() reads the items again: when the same items
// stand in the same places only what changed is redrawn (a switch keeps its focus), otherwise the
// page is made again. A click hands the control's title to the rules and reads the page again.
//
// Threading: the GUI thread only. pages must outlive the page.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 384;

    SettingsPage(SettingsPages& pages, SettingsSection section, QWidget* parent = nullptr);

    SettingsSection section() const { return section_; }
    const std::vector<SettingsItem>& items() const { return items_; }
    void reload();
    // Whether the page changed (was made or redrawn with other items) since the last call: its
    // height may have changed, and the scroll area must size it again.
    bool takeChanged() { return std::exchange(changed_, false); }

    // The control of the item titled (rows, choices) or labelled (buttons, links) name: a switch, a
    // button, the "On" mark, the depth slider, a choice; null when the page shows none.
    QWidget* control(std::string_view name) const;
    // The widget drawing the item titled or labelled name (the row, the choice, the label...).
    QWidget* itemWidget(std::string_view name) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    struct Drawn {
        QWidget* widget = nullptr;  // the whole item
        QWidget* control = nullptr; // what is pressed or switched; may be the widget itself
    };
    // Makes the page's widgets again from the item at keep on; those before it stay.
    void rebuild(std::size_t keep = 0);
    void holdHeight();
    Drawn make(std::size_t index, const SettingsItem& item);
    Drawn makeRow(std::size_t index, const SettingsItem& item);
    QLineEdit* makeField(const SettingsItem& item);
    void apply(const Drawn& drawn, const SettingsItem& item);
    std::ptrdiff_t indexOf(std::string_view name) const;
    void pressed(std::size_t index);

    SettingsPages& pages_;
    SettingsSection section_;
    QVBoxLayout* column_;
    std::vector<SettingsItem> items_;
    std::vector<Drawn> drawn_;
    bool changed_ = true;
};

} // namespace ostrel::ui
