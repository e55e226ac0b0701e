/*
 * Shows the draft's put-away apps as a flow of chips, each with the app's name and icon, ending in
 * an Add menu. refresh runs on construction and on every draft change. It compares the putAway
 * list with the copy it last showed and remakes every chip only when they differ. A chip's action
 * runs AlsoEdits::keepOut for its app. The menu lists AlsoEdits::putAwayOffers over the running
 * apps, plus a picker for any other app, and both write through AlsoEdits::putAway.
 */
#include "ui/editor/PutsAwaySection.hpp"

#include "app/editor/AlsoEdits.hpp"
#include "app/editor/Connected.hpp"
#include "app/editor/Pickers.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "app/home/ItemDisplay.hpp"
#include "platform/Platform.hpp"
#include "ui/editor/AddMenu.hpp"
#include "ui/editor/Chip.hpp"
#include "ui/editor/EditorContext.hpp"
#include "ui/editor/SectionTitle.hpp"
#include "ui/theme/FlowRow.hpp"
#include "ui/theme/ItemIcon.hpp"

#include <QMenu>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

// When Item::app rejects the id, the raw id stands as the name.
QString appName(const std::string& bundleID, const Workspace& workspace) {
    const auto item = Item::app(bundleID);
    return QString::fromStdString(item ? ItemDisplay::name(*item, workspace) : bundleID);
}

// The chip's icon, the kept picture now and the found one when it arrives.
void followIcon(Chip* chip, const std::string& bundleID, const Workspace& workspace) {
    if (const auto item = Item::app(bundleID)) {
        ItemIcon::follow(chip, *item, workspace, {Chip::iconSide, Chip::iconSide}, 2,
                         [chip](const QImage& image) { chip->setIcon(image); });
    }
}

// The picture shown until followIcon's callback arrives. It is empty when the id makes no item;
// followIcon then does nothing, and the chip stays without an icon.
QImage placeholderOf(const std::string& bundleID, const Workspace& workspace) {
    const auto item = Item::app(bundleID);
    return item ? ItemIcon::kept(*item, workspace, {Chip::iconSide, Chip::iconSide}, 2) : QImage();
}

} // namespace

PutsAwaySection::PutsAwaySection(RoutineDraft& draft, const EditorContext& context, QWidget* parent)
    : QWidget(parent), draft_(draft), context_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SectionTitle("Puts away", "Hides these so they're out of sight. Nothing is quit.", this));
    chipBox_ = new QWidget(this);
    flow_ = new FlowRow(7, chipBox_);
    addMenu_ = new AddMenu("Add", chipBox_);
    addMenu_->setMenuBuilder([this](QMenu& menu) { fillMenu(menu); });
    column->addWidget(chipBox_);
    watching_ = draft.observe([this](RoutineDraft::Property) { refresh(); });
    refresh();
}

void PutsAwaySection::refresh() {
    const std::vector<std::string>& putAway = draft_.edits().putAway;
    // shown_ is empty before the first call, so the first refresh always builds.
    if (shown_ && *shown_ == putAway) {
        return;
    }
    shown_ = putAway;
    flow_->clear({addMenu_});
    chips_.clear();
    const Workspace& workspace = context_.platform.workspace;
    for (const std::string& bundleID : putAway) {
        // The id is captured by value, so each chip's action runs keepOut for its own app even
        // after shown_ is replaced.
        auto* chip = new Chip(appName(bundleID, workspace), QString(), placeholderOf(bundleID, workspace),
                              [this, bundleID] { AlsoEdits::keepOut(draft_, bundleID); }, {}, chipBox_);
        followIcon(chip, bundleID, workspace);
        chips_.push_back(chip);
        flow_->addWidget(chip);
        chip->show();
    }
    flow_->addWidget(addMenu_);
    chipBox_->updateGeometry();
}

void PutsAwaySection::fillMenu(QMenu& menu) {
    const Workspace& workspace = context_.platform.workspace;
    // Offers are computed each time the menu is built, so they follow the apps running at that
    // moment.
    for (const std::string& bundleID : AlsoEdits::putAwayOffers(draft_, Connected::runningApps(workspace))) {
        menu.addAction(appName(bundleID, workspace), this, [this, bundleID] { AlsoEdits::putAway(draft_, bundleID); });
    }
    menu.addSeparator();
    menu.addAction("Another app\u2026", this, [this] {
        // A cancelled picker adds nothing.
        if (const auto appID = context_.pickers.application()) {
            AlsoEdits::putAway(draft_, *appID);
        }
    });
}

} // namespace ostrel::ui
