#pragma once

#include <QComboBox>

#include <string>
#include <vector>

namespace ostrel::ui {

// A pop-up of a Settings row: a white capsule with a pale blue edge holding the choice (or, with
// none, a soft "Pick one" line) and a chevron; a click opens the list. The wheel turned over it
// scrolls the page unless it has the keyboard, so scrolling past it never changes the choice.
//
// Threading: the GUI thread only.
class SettingsMenu : public QComboBox {
    Q_OBJECT
public:
    explicit SettingsMenu(const QString& accessibleName, QWidget* parent = nullptr);

    // Shows options with chosen picked (none when it is not among them, or empty), without telling
    // anyone; the same options and choice change nothing.
    void showOptions(const std::vector<std::string>& options, const std::string& chosen);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace ostrel::ui
