#pragma once

#include "app/autopilot/Banner.hpp"
#include "app/autopilot/BannerPlacement.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "ui/banner/KeepAbove.hpp"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <string_view>

class QWidget;

namespace ostrel::ui {

class BannerCard;

// The banner on the desktop: a small cloud card at the top right of the primary screen's usable
// area (BannerPlacement), so it never sits over the desktop's top panel, floating over every window
// without taking the keyboard from the app the student is in, also over the windows a set-up opens
// while it is up (KeepAbove). It only draws what the banner gives it and reports button presses
// back; which banner is up, its time-out and what an answer does are the banner's rules.
//
// Threading: the GUI thread only.
class BannerPanel final : public BannerSurface {
public:
    static constexpr QSize size{static_cast<int>(BannerPlacement::width), static_cast<int>(BannerPlacement::height)};

    using Press = std::function<void(Banner::Which)>;
    // The window's title, which no other window of ours has.
    static constexpr std::string_view title = "Ostrel notice";

    // press is told of each button pressed (the application passes Banner::press); compositor
    // keeps the card above the other windows where only our compositor helper can (Wayland).
    explicit BannerPanel(Press press, KeepAbove::Compositor compositor = {});
    ~BannerPanel() override;

    BannerPanel(const BannerPanel&) = delete;
    BannerPanel& operator=(const BannerPanel&) = delete;

    void present(const BannerContent& content) override;
    void hide() override;

    // The panel's top-left corner for a screen whose usable area is available.
    static QPoint origin(const QRect& available);

    // The top-level window, for tests and pictures.
    QWidget& window();
    const KeepAbove& keepAbove() const { return *above_; }

private:
    std::unique_ptr<BannerCard> card_;
    std::unique_ptr<KeepAbove> above_;
};

} // namespace ostrel::ui
