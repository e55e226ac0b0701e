#pragma once

#include "app/ai/InstalledApps.hpp"
#include "app/editor/Pickers.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
class Workspace;
}

namespace ostrel::ui {

// The editor's pickers on the desktop. application() opens our own AppChooser over the installed
// apps of the catalogue it is given (the desktop-entry index the editor reads), by name with their
// icons (ItemIcon, through the workspace), and answers with the chosen app's desktop-file id.
// file() opens Qt's open dialog, its accept button reading "Choose", where only an existing file
// can be chosen, never a folder.
//
// Threading: the GUI thread only; each call blocks in the dialog's own event loop.
class QtPickers : public Pickers {
public:
    using InstalledAppsSource = std::function<std::vector<InstalledApps::App>()>;

    // parent (may be null: the window active at the call) centres the dialogs; installedApps and
    // workspace must outlive the pickers.
    QtPickers(QWidget* parent, InstalledAppsSource installedApps, const Workspace& workspace);

    std::optional<std::string> application() override;
    std::optional<std::string> file() override;

    static constexpr const char* acceptText = "Choose";

private:
    QWidget* dialogParent() const;

    QPointer<QWidget> parent_;
    InstalledAppsSource installedApps_;
    const Workspace& workspace_;
};

} // namespace ostrel::ui
