#pragma once

#include "app/ai/InstalledApps.hpp"

#include <QDialog>
#include <QHash>
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;

namespace ostrel::ui {

// The editor's own dialog for choosing an installed app (for an app cue, an app to open or to put
// away), in the editor's look: "Choose an app" over a small sky, a pale card holding a search
// field and the apps by name with their icons, and the footer's "Cancel" and "Choose". Typing
// narrows the list as AppSearch says; Up and Down move through it from the field, Return or a
// double click chooses, Escape cancels.
//
// It shows the apps it is given and reports the one chosen; the catalogue and the icons are the
// caller's (QtPickers reads the desktop-entry index and draws icons through ItemIcon).
//
// Threading: the GUI thread only.
class AppChooser : public QDialog {
    Q_OBJECT
public:
    using Icon = std::function<QImage(const std::string& appID, QSize size, qreal dpr)>;

    static constexpr QSize windowSize{440, 540};
    static constexpr int rowHeight = 38;
    static constexpr int iconSide = 22;
    static constexpr const char* title = "Choose an app";
    static constexpr const char* acceptText = "Choose";

    // icon may be empty: no icons.
    AppChooser(const std::vector<InstalledApps::App>& apps, Icon icon, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QAbstractButton* chooseButton() const { return choose_; }
    QAbstractButton* cancelButton() const { return cancel_; }

    // The names listed now, in order.
    QStringList shownNames() const;
    // The app chosen when the dialog was accepted; nothing otherwise.
    const std::optional<std::string>& chosen() const { return chosen_; }

    // The icon of a listed app, asked for once per dialog.
    QImage iconOf(const std::string& appID);
    // Asks for the icons again and repaints the list (the caller's icons changed: a picture that
    // was a placeholder arrived).
    void refreshIcons();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMatches(const QString& query);
    void chooseCurrent();
    void setChoosable(bool choosable);

    std::vector<InstalledApps::App> apps_;
    Icon icon_;
    QHash<QString, QImage> icons_;
    QLineEdit* search_;
    QListWidget* list_;
    QLabel* empty_;
    QAbstractButton* cancel_;
    QAbstractButton* choose_;
    std::optional<std::string> chosen_;
};

} // namespace ostrel::ui
