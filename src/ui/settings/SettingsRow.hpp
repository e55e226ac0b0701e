#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QBoxLayout;

namespace ostrel::ui {

// One line of a Settings page: the title (semibold ink) over its detail (soft ink, wrapping to as
// many lines as it needs, never cut), a control at the end, 12 px above and below, and a pale rule
// along the bottom. A wide control (the depth slider) goes under the text instead of beside it.
//
// Threading: the GUI thread only.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    enum class Placement { end, below };

    // trailing: none for a row of text only; the row takes it as a child.
    SettingsRow(const QString& title, const std::optional<QString>& detail, QWidget* trailing,
                Placement placement = Placement::end, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    // None when the row was made without a detail.
    QLabel* detailLabel() const { return detail_; }
    QWidget* trailing() const { return trailing_; }
    void setDetail(const QString& detail);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
    QWidget* trailing_;
};

} // namespace ostrel::ui
