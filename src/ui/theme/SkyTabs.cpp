/*
 * Builds the tab bar's buttons and draws its track. The constructor makes one private Tab per
 * label in a padded row, connects each click to chosen with that tab's index, and checks the first
 * tab. Tabs never check themselves: only setSelected moves the check, so the owner's answer to
 * chosen decides what shows. Each tab holds its own copy of the Look, which sets its font,
 * padding, colours and focus-ring ground. The bar itself paints only the track capsule behind the
 * tabs.
 */
#include "ui/theme/SkyTabs.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace ostrel::ui {

namespace {

constexpr int tabPadding = 3;
constexpr int tabSpacing = 2;

class Tab : public QAbstractButton {
public:
    Tab(const QString& label, const SkyTabs::Look& look, QWidget* parent) : QAbstractButton(parent), look_(look) {
        setText(label);
        setAccessibleName(label);
        setFont(Fonts::font(look.fontSize, Fonts::Weight::bold));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The text width plus padding on both sides: a label 40 wide with the sky look's 16 by 7
        // padding asks for 72 wide and the font height plus 14 tall.
        return {metrics.horizontalAdvance(text()) + 2 * look_.paddingX, metrics.height() + 2 * look_.paddingY};
    }

protected:
    // The bar decides which tab is selected.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath capsule;
            // A corner radius of half the height rounds both ends fully, making the selected tab a
            // capsule.
            capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            painter.fillPath(capsule, look_.selectedFill);
        }
        painter.setFont(font());
        painter.setPen(isChecked() ? look_.selectedText : look_.otherText);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            // White on the sky and on the card's blue capsule; blue on the white capsule over the
            // sky and on the card's pale track.
            const bool deep = look_.onSky ? !isChecked() : isChecked();
            FocusRing::paint(painter, QRectF(rect()), height() / 2.0,
                             deep ? FocusRing::Ground::deep : FocusRing::Ground::pale);
        }
    }

private:
    SkyTabs::Look look_;
};

} // namespace

SkyTabs::Look SkyTabs::Look::overSky() {
    // The values follow the Look's field order: font size 15, padding 16 by 7, then track,
    // selected fill, selected text and other text.
    return {15, 16, 7, QColor::fromRgbF(1, 1, 1, 0.22f), Qt::white, Sky::ink(), Qt::white};
}

SkyTabs::Look SkyTabs::Look::onCard() {
    // Smaller text and padding than over the sky, and onSky false, so the focus ring grounds are
    // swapped relative to the sky look.
    return {12, 12, 5, Sky::horizon(), Sky::button(), Qt::white, Sky::ink(), false};
}

SkyTabs::SkyTabs(const std::vector<QString>& labels, QWidget* parent) : SkyTabs(labels, Look::overSky(), parent) {}

SkyTabs::SkyTabs(const std::vector<QString>& labels, const Look& look, QWidget* parent)
    : QWidget(parent), look_(look) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(tabPadding, tabPadding, tabPadding, tabPadding);
    row->setSpacing(tabSpacing);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Each tab is a child of the bar, so the bar deletes them. tabs_ keeps the labels' order,
        // so index i in chosen and in setSelected names the same tab.
        auto* tab = new Tab(labels[i], look_, this);
        const int index = static_cast<int>(i);
        // The index is captured by value, so each lambda reports its own tab's position, not the
        // loop's last value.
        connect(tab, &QAbstractButton::clicked, this, [this, index] { Q_EMIT chosen(index); });
        row->addWidget(tab);
        tabs_.push_back(tab);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Checking the first tab here emits no chosen, since that signal comes only from clicks. With
    // no labels, no tab is checked and selected_ is still 0.
    setSelected(0);
}

void SkyTabs::setSelected(int index) {
    // The index is stored as given; one outside the tabs, such as -1, leaves every tab unchecked.
    selected_ = index;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        tabs_[i]->setChecked(static_cast<int>(i) == index);
    }
}

QSize SkyTabs::sizeHint() const {
    // Sums the tab widths, one gap between each neighbouring pair, and padding at both ends. Three
    // tabs of 72 by 33 give 6 + 216 + 4 = 226 wide and 33 + 6 = 39 tall.
    int width = 2 * tabPadding;
    int height = 0;
    for (const QAbstractButton* tab : tabs_) {
        width += tab->sizeHint().width();
        height = std::max(height, tab->sizeHint().height());
    }
    // The max with 0 stops an empty bar from subtracting a gap it does not have.
    width += tabSpacing * std::max<int>(0, static_cast<int>(tabs_.size()) - 1);
    return {width, height + 2 * tabPadding};
}

void SkyTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, look_.track);
}

} // namespace ostrel::ui
