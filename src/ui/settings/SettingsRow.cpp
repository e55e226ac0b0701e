/*
 * Builds one settings row: a column of the title label, the optional detail label and, when placed
 * below, the trailing control, set in a horizontal layout that otherwise puts the control at its
 * end. Its height for a width comes from that layout, so wrapped labels get every line they need,
 * and a 1 px rule is painted along the bottom.
 */
#include "ui/settings/SettingsRow.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel::ui {

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& detail, QWidget* trailing,
                         Placement placement, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    title_ = plainLabel(Fonts::font(15, Fonts::Weight::semibold), Sky::ink(), this);
    title_->setText(title);
    title_->setWordWrap(true);
    text->addWidget(title_);
    if (detail) {
        detail_ = plainLabel(Fonts::font(13, Fonts::Weight::regular), Sky::inkSoft(), this);
        detail_->setText(*detail);
        detail_->setWordWrap(true);
        text->addWidget(detail_);
    }
    // A trailing control goes in one place only: under the text here, or at the row's end further
    // down.
    if (placement == Placement::below && trailing != nullptr) {
        text->addSpacing(8);
        text->addWidget(trailing);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(14);
    // Stretch 1 gives the text all the spare width; the end control keeps its own size.
    row->addLayout(text, 1);
    if (placement == Placement::end && trailing != nullptr) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void SettingsRow::setDetail(const QString& detail) {
    // Nothing happens for a row made without a detail or for the same text; updateGeometry lets
    // the page ask for the new height.
    if (detail_ != nullptr && detail_->text() != detail) {
        detail_->setText(detail);
        updateGeometry();
    }
}

int SettingsRow::heightForWidth(int width) const {
    return layout()->heightForWidth(width);
}

void SettingsRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), Sky::horizon());
}

} // namespace ostrel::ui
