/*
 * Shows the draft's Opens section: a flow of item pills ending in an Add menu, a hidden row for
 * typing a web page, a row of faded pills for removed items that add them back when clicked, and a
 * note about Accessibility. The constructor subscribes to the draft, so every change runs refresh.
 * refresh compares the draft's items, removed items and layout with the copies it last showed, and
 * calls rebuild only when one of them differs. rebuild throws away every pill and removed button
 * and makes them again from those copies. The Add menu's actions either write to the draft, which
 * redraws the section through the same subscription, or open the page row.
 */
#include "ui/editor/OpensSection.hpp"

#include "app/editor/OpenNow.hpp"
#include "app/editor/OpensEdits.hpp"
#include "app/editor/Pickers.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "app/home/ItemDisplay.hpp"
#include "platform/Platform.hpp"
#include "ui/editor/AddMenu.hpp"
#include "ui/editor/EditorContext.hpp"
#include "ui/editor/EditorStyle.hpp"
#include "ui/editor/ItemPill.hpp"
#include "ui/editor/SectionTitle.hpp"
#include "ui/theme/FlowRow.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/ItemIcon.hpp"
#include "ui/theme/Pill.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SunButton.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

// A learned item taken out, as a faded pill that brings it back.
class RemovedButton : public QAbstractButton {
public:
    // The pill becomes a child of the button and lets mouse events through, so clicks land on the
    // button beneath it. The opacity effect is parented to the pill and goes with it. The button
    // is resized to the pill's hint at once.
    RemovedButton(Pill* pill, QWidget* parent) : QAbstractButton(parent), pill_(pill) {
        pill->setParent(this);
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* faded = new QGraphicsOpacityEffect(pill);
        faded->setOpacity(0.55);
        pill->setGraphicsEffect(faded);
        setToolTip("Open it again");
        setAccessibleName(pill->text());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        resize(sizeHint());
    }
    QSize sizeHint() const override { return pill_->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Draws nothing itself: the faded pill child is all that shows.
    void paintEvent(QPaintEvent*) override {}

private:
    // Owned through Qt parenting as the button's child, so it is deleted with the button.
    Pill* pill_;
};

} // namespace

OpensSection::OpensSection(RoutineDraft& draft, const EditorContext& context, QWidget* parent)
    : QWidget(parent), draft_(draft), context_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SectionTitle("Opens", "Click an app to choose where its window goes.", this));

    // The Add menu lives in the pill box and is kept across rebuilds.
    pillBox_ = new QWidget(this);
    pillFlow_ = new FlowRow(7, pillBox_);
    addMenu_ = new AddMenu("Add", pillBox_);
    addMenu_->setMenuBuilder([this](QMenu& menu) { fillMenu(menu); });
    column->addWidget(pillBox_);

    pageRow_ = new QWidget(this);
    auto* pageLayout = new QHBoxLayout(pageRow_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(8);
    pageField_ = new QLineEdit(pageRow_);
    pageField_->setPlaceholderText("canvas.university.edu/courses/math-221");
    styleTextField(pageField_);
    // Filtered so that Return in this field adds the page instead of reaching the editor, where
    // Return saves.
    pageField_->installEventFilter(this);
    pageAdd_ = new SunButton("Add", true, pageRow_);
    connect(pageAdd_, &QAbstractButton::clicked, this, &OpensSection::addPage);
    pageLayout->addWidget(pageField_, 1);
    pageLayout->addWidget(pageAdd_);
    // Hidden until the menu's web page action calls startPage.
    pageRow_->hide();
    column->addWidget(pageRow_);

    removedBox_ = new QWidget(this);
    removedFlow_ = new FlowRow(7, removedBox_);
    column->addWidget(removedBox_);

    accessibilityLine_ = plainLabel(Fonts::font(12, Fonts::Weight::regular), Sky::inkSoft(), this);
    accessibilityLine_->setText("Placing windows needs Accessibility. Turn it on in Set up Ostrel.");
    accessibilityLine_->setWordWrap(true);
    column->addWidget(accessibilityLine_);

    // Any property change runs refresh, whichever property it is; refresh then decides whether
    // anything shown changed.
    watching_ = draft.observe([this](RoutineDraft::Property) { refresh(); });
    refresh();
}

bool OpensSection::eventFilter(QObject* watched, QEvent* event) {
    // Return or Enter in the page field is consumed after addPage, so it goes no further. Every
    // other key and every other object passes on.
    if (watched == pageField_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addPage();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OpensSection::startPage() {
    pageRow_->show();
    pageField_->setFocus();
}

void OpensSection::addPage() {
    // On added, the text is cleared and the row hidden. On refused, it beeps and keeps the text so
    // it can be corrected. On ignored, it does nothing and the row stays open.
    switch (OpensEdits::addPage(draft_, pageField_->text().toStdString())) {
    case OpensEdits::PageOutcome::added:
        pageField_->clear();
        pageRow_->hide();
        break;
    case OpensEdits::PageOutcome::refused:
        context_.beep();
        break;
    case OpensEdits::PageOutcome::ignored:
        break;
    }
}

void OpensSection::refresh() {
    const std::vector<Item> items = draft_.items();
    const std::vector<Item> removed = draft_.removedItems();
    const RoutineEdits::Layout& layout = draft_.edits().layout;
    // shownItems_ is empty only before the first call, so the first refresh always rebuilds. After
    // that, a rebuild needs a difference in the items, the removed items or the layout.
    if (!shownItems_ || *shownItems_ != items || shownRemoved_ != removed || shownLayout_ != layout) {
        shownItems_ = items;
        shownRemoved_ = removed;
        shownLayout_ = layout;
        rebuild();
    }
    // Checked on every refresh, not only on rebuild. The note shows only while some window
    // placement is set and Accessibility is not trusted.
    accessibilityLine_->setVisible(!layout.empty() && !context_.platform.accessibility.isTrusted());
}

void OpensSection::rebuild() {
    // The Add menu is passed to clear and added again after the new pills, so it always ends the
    // row.
    pillFlow_->clear({addMenu_});
    pills_.clear();
    for (const Item& item : *shownItems_) {
        auto* pill = new ItemPill(draft_, item, context_, pillBox_);
        pills_.push_back(pill);
        pillFlow_->addWidget(pill);
        // Shown explicitly because a child made after its parent is visible starts hidden.
        pill->show();
    }
    pillFlow_->addWidget(addMenu_);

    removedFlow_->clear();
    removedButtons_.clear();
    if (!shownRemoved_.empty()) {
        QLabel* label = plainLabel(Fonts::font(12, Fonts::Weight::regular), Sky::inkSoft(), removedBox_);
        label->setText("Not opened:");
        // The label's height is its text's height plus 10, and its text is centred vertically
        // within it.
        label->setFixedHeight(label->sizeHint().height() + 10);
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        removedFlow_->addWidget(label);
        label->show();
        for (const Item& item : shownRemoved_) {
            // Made without a parent; RemovedButton reparents it. ItemIcon::follow sets its icon
            // through the callback.
            auto* pill = new Pill(QImage(), QString::fromStdString(ItemDisplay::name(item, context_.platform.workspace)));
            ItemIcon::follow(pill, item, context_.platform.workspace, {Pill::iconSide, Pill::iconSide}, 2,
                             [pill](const QImage& image) { pill->setIcon(image); });
            auto* button = new RemovedButton(pill, removedBox_);
            // The item is captured by value, so the click does not read shownRemoved_, which the
            // rebuild it sets off replaces.
            connect(button, &QAbstractButton::clicked, this, [this, item] { draft_.add(item); });
            removedButtons_.push_back(button);
            removedFlow_->addWidget(button);
            button->show();
        }
    }
    // The removed row and its label show only while something has been removed.
    removedBox_->setVisible(!shownRemoved_.empty());
    pillBox_->updateGeometry();
}

void OpensSection::fillMenu(QMenu& menu) {
    menu.addAction("An app\u2026", this, [this] {
        // An item is added only when the picker returns a value and Item accepts it. A cancelled
        // picker, or an id or path Item rejects, adds nothing.
        if (const auto appID = context_.pickers.application()) {
            if (const auto item = Item::app(*appID)) {
                draft_.add(*item);
            }
        }
    });
    menu.addAction("A file\u2026", this, [this] {
        if (const auto path = context_.pickers.file()) {
            if (const auto item = Item::document(*path)) {
                draft_.add(*item);
            }
        }
    });
    // Only opens the typing row; the page itself is added by addPage.
    menu.addAction("A web page\u2026", this, [this] { startPage(); });
    menu.addAction("Everything open now", this, [this] {
        // Merges into the draft the edits that OpenNow derives from the workspace and
        // Accessibility.
        OpensEdits::mergeOpenNow(draft_, OpenNow::edits(context_.platform.workspace, context_.platform.accessibility));
    });
}

} // namespace ostrel::ui
