#include "ui/banner/BannerPanel.hpp"

#include "ui/banner/BannerCard.hpp"
#include "ui/cloud/WindowShape.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace ostrel::ui {

BannerPanel::BannerPanel(Press press, KeepAbove::Compositor compositor)
    : card_(std::make_unique<BannerCard>(std::move(press))) {
    // Floats over everything on every workspace, never takes the keyboard, and draws its own
    // rounded cloud edge (transparent or shaped: WindowShape).
    card_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    WindowShape::follow(card_.get());
    card_->setAttribute(Qt::WA_ShowWithoutActivating);
    // Its own title among our windows: on Wayland the compositor helper finds it by it.
    card_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    above_ = std::make_unique<KeepAbove>(*card_, std::move(compositor));
}

BannerPanel::~BannerPanel() = default;

void BannerPanel::present(const BannerContent& content) {
    card_->setContent(content);
    // Without a screen the window system's default place is kept.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) card_->move(origin(screen->availableGeometry()));
    above_->show();
}

void BannerPanel::hide() { above_->hide(); }

QPoint BannerPanel::origin(const QRect& available) {
    const Rect frame = BannerPlacement::frame(
        {double(available.x()), double(available.y()), double(available.width()), double(available.height())});
    return {qRound(frame.x), qRound(frame.y)};
}

QWidget& BannerPanel::window() { return *card_; }

} // namespace ostrel::ui
