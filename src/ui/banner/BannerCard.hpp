#pragma once

#include "app/autopilot/Banner.hpp"
#include "app/autopilot/BannerSurface.hpp"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace ostrel::ui {

// The face of one banner: the cloud card art, the sun, the title (two lines at most) and the
// detail, and a column of buttons: the primary as a small sun button, the secondary as a link
// beside a primary, else as a small sun button of its own. The detail is shown whole: the card
// grows taller for it (BannerPlacement::heightFor), and only a detail too long for the tallest
// card ends in "…".
//
// The texts may use all the room between the sun and the buttons but a small gap, and wrap only
// when a text is wider than that: "Set up for Study session" stays on one line beside "Set up".
class BannerCard : public QWidget {
public:
    static constexpr int sidePadding = 44;
    static constexpr int spacing = 14;
    static constexpr int textSpacing = 3;
    static constexpr int buttonSpacing = 6;
    static constexpr int minimumGap = 12; // the least room between the texts and the buttons
    static constexpr int maxLines = 2; // of the title

    explicit BannerCard(std::function<void(Banner::Which)> press, QWidget* parent = nullptr);

    // Shows content, replacing the buttons of the last one.
    void setContent(const BannerContent& content);

    QAbstractButton* primaryButton() const { return primary_; }
    QAbstractButton* secondaryButton() const { return secondary_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }

    // The widest a line of the title or detail may be with the buttons shown now.
    int textWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitTexts();

    std::function<void(Banner::Which)> press_;
    BannerContent content_;
    QLabel* title_;
    QLabel* detail_;
    QVBoxLayout* buttons_;
    QAbstractButton* primary_ = nullptr;
    QAbstractButton* secondary_ = nullptr;
};

} // namespace ostrel::ui
