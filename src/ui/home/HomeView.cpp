/*
 * Builds the fixed-size Home view: a cloud sky, a paper card, a header with the tabs, a New
 * routine menu on Routines only and a settings gear, and a scroll area over the card that holds
 * the current page. The tab model drives the view: a tab click only sets the selection, and the
 * selection's observer calls showTab(), which marks the tab, replaces the page and adds or removes
 * the New routine menu. Every position is an absolute pixel constant because the view's size is
 * fixed.
 */
#include "ui/home/HomeView.hpp"

#include "app/home/TabSelection.hpp"
#include "platform/Platform.hpp"
#include "platform/Runtime.hpp"
#include "ui/cloud/CloudFade.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/home/NewRoutineMenu.hpp"
#include "ui/home/RoutinesPage.hpp"
#include "ui/home/TimePage.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/FocusScroll.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/PaperCard.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyTabs.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace ostrel::ui {

namespace {

// These are pixel positions inside the view's fixed size; the header is placed 4 px above headerAt
// and is 44 px tall.
constexpr QPoint headerAt{106, 98};
constexpr int headerWidth = 680;
constexpr QRect cardRect{82, 220, 716, 448};
constexpr int fadeHeight = 40;

// The round settings button: the gear in white on a circle of white at 22 %.
class GearButton : public QAbstractButton {
public:
    explicit GearButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(34, 34);
        setToolTip("Settings");
        setAccessibleName("Settings");
        setCursor(Qt::PointingHandCursor);
        // Tab focus only: clicking the gear does not take keyboard focus.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The circle brightens from 22 % to 35 % white while pressed.
        painter.setBrush(QColor::fromRgbF(1, 1, 1, isDown() ? 0.35f : 0.22f));
        painter.drawEllipse(QRectF(rect()));
        const QRect symbol(9, 9, 16, 16);
        // A 16 px gear in a 34 px button is centred with a 9 px margin: (34 − 16) / 2.
        painter.drawImage(symbol, Icons::image("gearshape.fill", symbol.size(), Qt::white, devicePixelRatioF()));
        if (hasFocus()) {
            FocusRing::paintEllipse(painter, QRectF(rect()), FocusRing::Ground::deep);
        }
    }
    bool hitButton(const QPoint& position) const override {
        const QPointF centre = QRectF(rect()).center();
        const QPointF offset = QPointF(position) - centre;
        // Only the round face clicks: the radius of 17 is half the width, so a press at the corner
        // (0, 0) lies at a squared distance of 578, above 289, and misses.
        return offset.x() * offset.x() + offset.y() * offset.y() <= 17.0 * 17.0;
    }
};

} // namespace

HomeView::HomeView(const HomeContext& context, TabSelection& selection, bool live, QWidget* parent)
    : QWidget(parent), context_(context), selection_(selection), live_(live) {
    setFixedSize(size);
    sky_ = new CloudScene(context.runtime.clock(), context.platform.appearance, this);
    sky_->setArt("home");
    sky_->setBand(std::nullopt);
    sky_->setLive(live);
    sky_->setSkyInset(42);
    sky_->setGeometry(rect());

    auto* card = new PaperCard(this);
    card->setGeometry(cardRect);

    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    std::vector<QString> labels;
    for (const HomeTab tab : TabSelection::allTabs) {
        const std::string_view label = TabSelection::label(tab);
        labels.push_back(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    }
    tabs_ = new SkyTabs(labels, header_);
    // An index outside the tab list is ignored; a valid one only sets the selection, and showTab()
    // then updates the view.
    connect(tabs_, &SkyTabs::chosen, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(TabSelection::allTabs.size())) {
            selection_.setTab(TabSelection::allTabs[static_cast<std::size_t>(index)]);
        }
    });
    row->addWidget(tabs_);
    row->addStretch();
    settings_ = new GearButton(header_);
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        // openSettings may be empty, in which case the gear does nothing.
        if (context_.openSettings) {
            context_.openSettings();
        }
    });
    row->addWidget(settings_);
    header_->setGeometry(headerAt.x(), headerAt.y() - 4, headerWidth, 44);

    scroll_ = cloudPageArea(this, pageFrame, fadeHeight, live);

    // The first showTab() builds the initial page; after that it runs on each selection change.
    watching_ = selection.observe([this](TabSelection::Property) { showTab(); });
    showTab();
}

HomeView::~HomeView() = default;

void HomeView::showTab() {
    const HomeTab tab = selection_.tab();
    // labels were built in the order of allTabs, so a tab's position there is its index in tabs_.
    for (std::size_t i = 0; i < TabSelection::allTabs.size(); ++i) {
        if (TabSelection::allTabs[i] == tab) {
            tabs_->setSelected(static_cast<int>(i));
        }
    }
    // The other page goes with all its state; the new one loads afresh.
    if (QWidget* old = scroll_->takeWidget()) {
        // The page is hidden at once but deleted on a later turn of the event loop, not inside
        // this call.
        old->hide();
        old->deleteLater();
    }
    if (tab == HomeTab::routines) {
        page_ = new RoutinesPage(context_, true);
    } else {
        page_ = new TimePage(context_, true);
    }
    // The page is made translucent so the card and sky behind the scroll area show through.
    page_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setWidget(page_);

    auto* row = static_cast<QHBoxLayout*>(header_->layout());
    if (tab == HomeTab::routines && newRoutine_ == nullptr) {
        newRoutine_ = new NewRoutineMenu(context_, header_);
        // The row holds the tabs (0), the stretch (1) and the gear, so index 2 puts New routine
        // just before the gear at the right.
        row->insertWidget(2, newRoutine_);
        // Tab goes along the header as it reads: the tabs, New routine, the settings.
        setTabOrder(tabs_->tabs().back(), newRoutine_);
        setTabOrder(newRoutine_, settings_);
    } else if (tab != HomeTab::routines && newRoutine_ != nullptr) {
        newRoutine_->hide();
        newRoutine_->deleteLater();
        newRoutine_ = nullptr;
    }
}

} // namespace ostrel::ui
