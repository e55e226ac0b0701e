#include "ui/theme/PlainLabel.hpp"
#include "ui/banner/BannerCard.hpp"

#include "ui/banner/BannerPanel.hpp"
#include "ui/cloud/CloudArt.hpp"
#include "ui/theme/Elide.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/Sun.hpp"
#include "ui/theme/SunButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::ui {
namespace {

constexpr int sunDiameter = 30;
constexpr QSize sunFrame{44, 44};
// The rows of the art, across its middle, that a taller card stretches.
constexpr qreal middleBand = 2;

} // namespace

BannerCard::BannerCard(std::function<void(Banner::Which)> press, QWidget* parent)
    : QWidget(parent), press_(std::move(press)) {
    setFixedSize(BannerPanel::size);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(sidePadding, 0, sidePadding, 0);
    row->setSpacing(0);
    row->addWidget(new Sun(sunDiameter, sunFrame, this), 0, Qt::AlignVCenter);
    row->addSpacing(spacing);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    texts->addStretch();
    title_ = plainLabel(Fonts::font(16, Fonts::Weight::bold), Sky::ink(), this);
    detail_ = plainLabel(Fonts::font(12, Fonts::Weight::regular), Sky::inkSoft(), this);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    texts->addStretch();
    row->addLayout(texts);

    row->addSpacerItem(new QSpacerItem(minimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    buttons_ = new QVBoxLayout;
    buttons_->setSpacing(buttonSpacing);
    buttons_->setAlignment(Qt::AlignCenter);
    row->addLayout(buttons_);
}

void BannerCard::setContent(const BannerContent& content) {
    content_ = content;
    for (QAbstractButton* button : {primary_, secondary_}) delete button;
    primary_ = nullptr;
    secondary_ = nullptr;

    if (content.primary) {
        primary_ = new SunButton(qtext(*content.primary), true, this);
        connect(primary_, &QAbstractButton::clicked, this, [this] { press_(Banner::Which::primary); });
        buttons_->addWidget(primary_, 0, Qt::AlignHCenter);
    }
    if (content.secondary) {
        // Beside a primary button the other answer is a quiet link; alone it is the button.
        if (content.primary) {
            secondary_ = new SkyLink(qtext(*content.secondary), this);
        } else {
            secondary_ = new SunButton(qtext(*content.secondary), true, this);
        }
        connect(secondary_, &QAbstractButton::clicked, this, [this] { press_(Banner::Which::secondary); });
        buttons_->addWidget(secondary_, 0, Qt::AlignHCenter);
    }
    fitTexts();
}

int BannerCard::textWidth() const {
    int buttonsWidth = 0;
    for (QAbstractButton* button : {primary_, secondary_}) {
        if (button) buttonsWidth = std::max(buttonsWidth, button->sizeHint().width());
    }
    // What the row leaves the texts: the sides, the sun and its spacing, the gap before the buttons.
    return BannerPanel::size.width() - 2 * sidePadding - sunFrame.width() - spacing - minimumGap - buttonsWidth;
}

void BannerCard::fitTexts() {
    const int width = textWidth();
    // The title keeps to its two lines; the detail (what a run did, what a setup opens) is never
    // cut while the panel can grow to hold it.
    const QString detail = qtext(content_.detail);
    title_->setText(elidedToLines(qtext(content_.title), title_->font(), width, maxLines));
    // The labels never take more than that, so the gap before the buttons stays.
    title_->setMaximumWidth(width);
    detail_->setMaximumWidth(width);
    title_->setVisible(!content_.title.empty());
    detail_->setVisible(!content_.detail.empty());

    const auto textsHeight = [this] {
        int height = 0;
        if (!content_.title.empty()) height += title_->sizeHint().height();
        if (!content_.detail.empty()) height += detail_->sizeHint().height();
        if (!content_.title.empty() && !content_.detail.empty()) height += textSpacing;
        return height;
    };
    QString lines = elidedToLines(detail, detail_->font(), width, std::numeric_limits<int>::max());
    detail_->setText(lines);
    // Past the tallest panel, the detail keeps the lines that fit, the last one ending in "…".
    for (int kept = static_cast<int>(lines.count('\n')) + 1;
         kept > 1 && textsHeight() + 2 * BannerPlacement::textMargin > BannerPlacement::maxHeight; --kept) {
        detail_->setText(elidedToLines(detail, detail_->font(), width, kept - 1));
    }
    const int height = static_cast<int>(std::lround(BannerPlacement::heightFor(textsHeight())));
    setFixedSize(BannerPanel::size.width(), height);
}

void BannerCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage art = CloudArt::shared().image(QStringLiteral("banner-frame"));
    if (art.isNull()) return;
    // The art is drawn for the least height. A taller card keeps its top and bottom halves as they
    // are (the puffs stay round, the text clear of them) and stretches a thin band across the
    // middle, where only the cloud's sides are.
    const qreal scale = art.height() / qreal(BannerPlacement::height);
    const qreal half = (BannerPlacement::height - middleBand) / 2;
    const qreal w = width();
    const qreal h = height();
    painter.drawImage(QRectF(0, 0, w, half), art, QRectF(0, 0, art.width(), half * scale));
    painter.drawImage(QRectF(0, half, w, h - 2 * half), art,
                      QRectF(0, half * scale, art.width(), middleBand * scale));
    painter.drawImage(QRectF(0, h - half, w, half), art,
                      QRectF(0, (BannerPlacement::height - half) * scale, art.width(), half * scale));
}

void BannerCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTexts();
}

} // namespace ostrel::ui
