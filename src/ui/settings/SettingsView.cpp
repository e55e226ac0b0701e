/*
 * Builds the Settings scene: the sky, the pale card, the title, the rail of section buttons and a
 * scroll area holding the selected section's SettingsPage. A rail click only sets the selection;
 * the selection's observer calls showSection, which marks the rail and swaps the page when the
 * section differs. Model, login, agent and page changes fold into one posted redraw. While live
 * and shown, tick has the model refresh, polls the pages, redraws and posts itself again; hiding
 * cancels that chain, and guard_ turns any posted step into nothing once the view is gone.
 */
#include "ui/settings/SettingsView.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "app/settings/SettingsPages.hpp"
#include "app/settings/SettingsSelection.hpp"
#include "app/shell/AppModel.hpp"
#include "platform/Runtime.hpp"
#include "ui/cloud/CloudFade.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/settings/SettingsPage.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/FocusScroll.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/KeptShadow.hpp"
#include "ui/theme/PaperCard.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

constexpr QPoint settingsTitleAt{96, 98};
// The pale card under the rail and the page, so their ink never sits on the deep blue.
constexpr QRect settingsCardRect{72, 216, 616, 366};
// The rail sits 18 px right of and 20 px below the card's corner at (72, 216).
constexpr QPoint settingsRailAt{90, 236};
constexpr int settingsRailWidth = 176;
constexpr int settingsFadeHeight = 28;
constexpr QMargins settingsRailPadding{12, 8, 12, 8};
// The symbol's frame is 18 px wide for a 16 px glyph, which is centred with (18 - 16) / 2 = 1 px
// on its left.
constexpr int railSymbolFrame = 18;
constexpr int railDotSide = 8;

// Bold marks the selected section; sizeHint measures the bold font, so selecting a button never
// changes its height.
QFont settingsRailFont(bool selected) {
    return Fonts::font(15, selected ? Fonts::Weight::bold : Fonts::Weight::medium);
}

} // namespace

RailButton::RailButton(SettingsSection section, QWidget* parent) : QAbstractButton(parent), section_(section) {
    setText(qtext(toString(section)));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click selects a section without moving the focus onto the button.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RailButton::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        setAccessibleDescription(selected ? "selected" : "");
        update();
    }
}

void RailButton::setDot(bool dot) {
    if (dot_ != dot) {
        dot_ = dot;
        update();
    }
}

QSize RailButton::sizeHint() const {
    const QFontMetrics metrics(settingsRailFont(true));
    // The height is the 8 px top and bottom padding around the taller of the text line and the 18
    // px symbol frame: a 20 px line gives 36 px.
    return {settingsRailWidth, settingsRailPadding.top() + std::max(metrics.height(), railSymbolFrame) + settingsRailPadding.bottom()};
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect());
    if (selected_) {
        QPainterPath shape;
        // A corner radius of half the height makes both ends fully round.
        shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(shape, isDown() ? Sky::faded(Sky::button(), 0.85) : Sky::button());
    } else if (isDown()) {
        QPainterPath shape;
        shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(shape, Sky::faded(Sky::horizon(), 0.6));
    }
    // The 16 px symbol is centred vertically: in a 36 px button it starts at y = 10.
    const QRect symbol(settingsRailPadding.left(), (height() - 16) / 2, railSymbolFrame, 16);
    const QSize glyph(16, 16);
    painter.drawImage(QRect(symbol.x() + (railSymbolFrame - glyph.width()) / 2, symbol.y(), glyph.width(), glyph.height()),
                      Icons::image(qtext(symbolName(section_)), glyph, selected_ ? QColor(Qt::white) : Sky::button(),
                                   devicePixelRatioF()));
    painter.setFont(settingsRailFont(selected_));
    painter.setPen(selected_ ? QColor(Qt::white) : Sky::ink());
    // QRect::right() is x + width - 1, so the text starts 9 px after the frame's end: 12 + 18 + 9
    // = 39.
    const int textX = symbol.right() + 1 + 9;
    painter.drawText(QRect(textX, 0, width() - textX - settingsRailPadding.right(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    if (dot_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Sky::sun());
        painter.drawEllipse(QRectF(width() - settingsRailPadding.right() - railDotSide, (height() - railDotSide) / 2.0, railDotSide, railDotSide));
    }
    if (hasFocus()) {
        FocusRing::paint(painter, capsule, capsule.height() / 2,
                         selected_ ? FocusRing::Ground::deep : FocusRing::Ground::pale);
    }
}

SettingsView::SettingsView(SettingsPages& pages, SettingsSelection& selection, bool live, QWidget* parent)
    : QWidget(parent), pages_(pages), selection_(selection), live_(live) {
    setFixedSize(size);
    AppModel& app = pages_.app();
    sky_ = new CloudScene(app.runtime().clock(), app.platform().appearance, this);
    sky_->setArt("settings");
    sky_->setBand(std::nullopt);
    sky_->setLive(live);
    sky_->setSkyInset(42);
    // The sky is the first child and fills the view, so every later sibling is painted over it.
    sky_->setGeometry(rect());

    auto* card = new PaperCard(this);
    card->setGeometry(settingsCardRect);

    QLabel* title = plainLabel(Fonts::font(30, Fonts::Weight::bold), Qt::white, this);
    title->setText("Settings");
    // adjustSize gives the label its text's size before the shadow is attached and the label is
    // placed.
    title->adjustSize();
    KeptShadow::under(title, {Sky::faded(Sky::ink(), 0.25), 12, {0, 2}});
    title->move(settingsTitleAt);

    auto* rail = new QWidget(this);
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(0, 0, 0, 0);
    railColumn->setSpacing(3);
    for (std::size_t i = 0; i < allSettingsSections.size(); ++i) {
        auto* button = new RailButton(allSettingsSections[i], rail);
        // The click only changes the selection; the page follows through the selection's observer.
        connect(button, &QAbstractButton::clicked, this,
                [this, section = allSettingsSections[i]] { selection_.setSection(section); });
        railColumn->addWidget(button);
        rail_[i] = button;
    }
    // The fixed width lets each Expanding rail button take the full 176 px.
    rail->setFixedWidth(settingsRailWidth);
    rail->adjustSize();
    rail->move(settingsRailAt);

    scroll_ = cloudPageArea(this, pageFrame, settingsFadeHeight, live);

    // A selection change swaps the page at once; the model's changes only ask for a redraw on a
    // later turn.
    watchingSelection_ = selection_.observe([this](SettingsSelection::Property) { showSection(); });
    watchingModel_ = app.observe([this](AppModel::Property) { redrawSoon(); });
    watchingLogin_ = app.launchAtLogin().observe([this](LaunchAtLogin::Property) { redrawSoon(); });
    // Without an agent there is no subscription, and nothing of it redraws the page.
    if (NuvoTalk* talk = app.talk()) {
        watchingTalk_ = talk->observe([this](NuvoTalk::Property property) {
            // The depth slider follows the engine by itself; the rows need the agent's state.
            if (property != NuvoTalk::Property::depth) {
                redrawSoon();
            }
        });
    }
    // The model server's answer comes in between the reads.
    pages_.setOnChange(guard_.wrap([this] { redrawSoon(); }));
    // showSection makes the first page and fits it; redraw reloads it and sets the Permissions
    // dot.
    showSection();
    redraw();
}

SettingsView::~SettingsView() {
    // The pages outlive the view, so their callback is cleared before the view goes.
    pages_.setOnChange(nullptr);
}

RailButton* SettingsView::railButton(SettingsSection section) const {
    for (RailButton* button : rail_) {
        if (button->section() == section) {
            return button;
        }
    }
    return nullptr;
}

void SettingsView::showSection() {
    const SettingsSection section = selection_.section();
    for (RailButton* button : rail_) {
        button->setSelected(button->section() == section);
    }
    // The same section keeps its page, with its scroll position and focus.
    if (page_ != nullptr && page_->section() == section) {
        return;
    }
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        // deleteLater leaves the old page to the event loop, so no call still running on it finds
        // it deleted.
        old->deleteLater();
    }
    page_ = new SettingsPage(pages_, section);
    page_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setWidget(page_);
    // A new page starts with its changed flag set; it is cleared here because the page is fitted
    // right below, so the next redraw does not fit it again.
    page_->takeChanged();
    fitPage();
    scroll_->verticalScrollBar()->setValue(0);
    // A hidden or still view reports nothing; showEvent reports the section when the view appears.
    if (live_ && isVisible()) {
        pages_.shown(section);
    }
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A chain already scheduled is kept, so a repeated show starts no second tick; a still view
    // never ticks.
    if (!live_ || refresh_.isScheduled()) {
        return;
    }
    pages_.shown(selection_.section());
    tick();
}

void SettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No reads while hidden; the next show starts a new chain.
    refresh_.cancel();
}

void SettingsView::tick() {
    pages_.app().refresh();
    pages_.poll(selection_.section());
    redraw();
    // Each tick posts the next after refreshInterval (2 s), so one chain runs while shown; guard_
    // drops it once the view is gone.
    refresh_ = pages_.app().runtime().main().postAfter(refreshInterval, guard_.wrap([this] { tick(); }));
}

void SettingsView::redraw() {
    // Laying the page out again measures every wrapped text in it: only when it changed.
    if (page_ != nullptr) {
        page_->reload();
        if (page_->takeChanged()) fitPage();
    }
    // The dot shows while one or more set-up steps remain.
    railButton(SettingsSection::permissions)->setDot(pages_.app().setupRemaining() >= 1);
}

void SettingsView::fitPage() {
    // A page that grew or shrank (a row came or went, a detail wrapped anew) asks its parent, the
    // scroll area's viewport, for room; the scroll area itself sizes the page only when it is asked.
    QEvent request(QEvent::LayoutRequest);
    // Sent rather than posted, the request is handled before fitPage returns.
    QCoreApplication::sendEvent(scroll_, &request);
}

void SettingsView::redrawSoon() {
    // Any number of notifications before the posted task runs give one redraw.
    if (redrawPosted_) {
        return;
    }
    redrawPosted_ = true;
    pages_.app().runtime().main().post(guard_.wrap([this] {
        // The flag is cleared before redrawing, so a change reported during the redraw posts
        // another.
        redrawPosted_ = false;
        redraw();
    }));
}

} // namespace ostrel::ui
