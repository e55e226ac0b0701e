/*
 * Shows one opened item as a button whose face is a child Pill. For an app that has a layout entry
 * in the draft, the button also paints a placement symbol to the pill's right. The symbol is read
 * once, at construction. A click rebuilds one reused menu from the draft's current layout and pops
 * it up just under the button; its actions change the draft through OpensEdits or remove the item.
 */
#include "ui/editor/ItemPill.hpp"

#include "app/editor/OpenNow.hpp"
#include "app/editor/OpensEdits.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "app/home/ItemDisplay.hpp"
#include "platform/Platform.hpp"
#include "ui/editor/EditorContext.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/ItemIcon.hpp"
#include "ui/theme/Pill.hpp"
#include "ui/theme/Sky.hpp"

#include <QMenu>
#include <QPainter>

namespace ostrel::ui {

namespace {

constexpr int itemSymbolSide = 14;
constexpr int itemSpacing = 4;

// Only app items have a bundle id to place; any other kind of item gives null and so gets no
// placement entries.
const std::string* appOf(const Item& item) {
    const auto* app = std::get_if<Item::App>(&item.value());
    return app != nullptr ? &app->bundleID : nullptr;
}

} // namespace

ItemPill::ItemPill(RoutineDraft& draft, Item item, const EditorContext& context, QWidget* parent)
    : QAbstractButton(parent), draft_(draft), item_(std::move(item)), context_(context) {
    pill_ = new Pill(QImage(), QString::fromStdString(ItemDisplay::name(item_, context.platform.workspace)), this);
    // The pill starts with an empty image; icon images handed to the callback are set on it.
    ItemIcon::follow(pill_, item_, context.platform.workspace, {Pill::iconSide, Pill::iconSide}, 2,
                     [pill = pill_](const QImage& image) { pill->setIcon(image); });
    // Mouse events pass through the pill to this button, so a click reaches the clicked signal.
    pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pill_->move(0, 0);
    if (const std::string* app = appOf(item_)) {
        const auto found = draft.edits().layout.find(*app);
        if (found != draft.edits().layout.end()) {
            // The symbol's name is copied from its bytes and length as Latin-1.
            symbol_ = QString::fromLatin1(OpensEdits::symbol(found->second).data(),
                                          static_cast<qsizetype>(OpensEdits::symbol(found->second).size()));
        }
    }
    menu_ = new QMenu(this);
    setAccessibleName(pill_->text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Sized once here, since the symbol that widens the button is only read in this constructor.
    resize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = buildMenu();
        menu->popup(mapToGlobal(QPoint(0, height() + 2)));
    });
}

QSize ItemPill::sizeHint() const {
    QSize size = pill_->sizeHint();
    if (!symbol_.isEmpty()) {
        // For example, a pill 80 wide becomes 80 + 4 + 14 = 98.
        size.rwidth() += itemSpacing + itemSymbolSide;
    }
    return size;
}

QMenu* ItemPill::buildMenu() {
    menu_->clear();
    if (const std::string* app = appOf(item_)) {
        // Copied so each action's lambda owns the id it acts on.
        const std::string bundleID = *app;
        const auto& layout = draft_.edits().layout;
        const auto current = layout.find(bundleID);
        for (const OpensEdits::PlacementChoice& choice : OpensEdits::placementChoices()) {
            QAction* action = menu_->addAction(QString::fromStdString(choice.title));
            action->setCheckable(true);
            // A choice with a placement is checked when the app's layout entry equals it; the one
            // without is checked when the app has no entry.
            action->setChecked(choice.placement ? current != layout.end() && current->second == *choice.placement
                                                : current == layout.end());
            const auto placement = choice.placement;
            connect(action, &QAction::triggered, this,
                    [this, bundleID, placement] { OpensEdits::setPlacement(draft_, bundleID, placement); });
        }
        QAction* now = menu_->addAction("Where it is now");
        connect(now, &QAction::triggered, this, [this, bundleID] {
            const auto placement =
                OpenNow::placement(bundleID, context_.platform.workspace, context_.platform.accessibility);
            // No placement was found for the app: beep and leave the draft as it is.
            if (!placement) {
                context_.beep();
                return;
            }
            OpensEdits::setPlacement(draft_, bundleID, placement);
        });
        menu_->addSeparator();
    }
    QAction* remove = menu_->addAction("Don't open it");
    const Item item = item_;
    connect(remove, &QAction::triggered, this, [this, item] { draft_.remove(item); });
    return menu_;
}

// The pill is the face, so it draws the ring.
void ItemPill::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    pill_->setFocusShown(true);
}

void ItemPill::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    pill_->setFocusShown(false);
}

void ItemPill::paintEvent(QPaintEvent*) {
    if (symbol_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    const QRect pill = pill_->geometry();
    // The symbol's square sits itemSpacing right of the pill's right edge, centred vertically: at
    // height 28, y = (28 - 14) / 2 = 7.
    const QRect at(pill.right() + 1 + itemSpacing, (height() - itemSymbolSide) / 2, itemSymbolSide, itemSymbolSide);
    painter.drawImage(at, Icons::image(symbol_, at.size(), Sky::button(), devicePixelRatioF()));
}

} // namespace ostrel::ui
