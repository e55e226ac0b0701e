/*
 * A capsule button labelled "New routine" pops up a menu of three ways to begin a routine.
 * Choosing one reads the store's calendar series, adds edits from the workspace and accessibility
 * only for "From what's open now", builds a RoutineDraft, and passes it to the context's
 * openEditor. The flag passed with it is true only for "Describe it". The button takes its size
 * from its label plus padding, takes clicks only inside its capsule, and paints the sun capsule
 * under the label.
 */
#include "ui/home/NewRoutineMenu.hpp"

#include "app/editor/OpenNow.hpp"
#include "core/store/Store.hpp"
#include "platform/Platform.hpp"
#include "platform/Runtime.hpp"
#include "ui/theme/ButtonLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SunButton.hpp"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <exception>

namespace ostrel::ui {

namespace {

struct EntryText {
    NewRoutineMenu::Entry entry;
    const char* text;
};
// These entries set the menu's order, and entryTexts lists the same texts in the same order.
constexpr EntryText entries[] = {
    {NewRoutineMenu::Entry::openNow, "From what's open now"},
    {NewRoutineMenu::Entry::scratch, "Start from scratch"},
    {NewRoutineMenu::Entry::describe, "Describe it"},
};

ButtonLabel labelOf(const NewRoutineMenu& button) {
    return {button.text(), "plus", Fonts::font(NewRoutineMenu::textSize, Fonts::Weight::bold)};
}

} // namespace

NewRoutineMenu::NewRoutineMenu(const HomeContext& context, QWidget* parent)
    : QAbstractButton(parent), context_(context), menu_(new QMenu(this)) {
    setText("New routine");
    setAccessibleName("New routine");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const EntryText& one : entries) {
        const Entry entry = one.entry;
        // Each action captures its own entry by value, so it calls choose with the entry it was
        // made for. The menu is a child of the button, so Qt deletes it with the button.
        menu_->addAction(one.text, this, [this, entry] { choose(entry); });
    }
    connect(this, &QAbstractButton::clicked, this, &NewRoutineMenu::showMenu);
    resize(sizeHint());
}

NewRoutineMenu::~NewRoutineMenu() = default;

QStringList NewRoutineMenu::entryTexts() {
    QStringList texts;
    for (const EntryText& one : entries) {
        texts << one.text;
    }
    return texts;
}

// A SecureRandomError from the draft's constructor beeps and opens nothing. With no openEditor
// set, the draft is made and then dropped. The series is read again from the store on every
// choice.
void NewRoutineMenu::choose(Entry entry) {
    std::vector<CalendarSeries> series = RoutineDraft::seriesFrom(context_.store);
    RoutineEdits edits;
    if (entry == Entry::openNow) {
        edits = OpenNow::edits(context_.platform.workspace, context_.platform.accessibility);
    }
    std::unique_ptr<RoutineDraft> draft;
    try {
        draft = std::make_unique<RoutineDraft>(std::move(series), std::move(edits), context_.calendar,
                                               context_.runtime.clock(), random_);
    } catch (const SecureRandomError&) {
        QApplication::beep(); // no key for a new routine; nothing opens
        return;
    }
    if (context_.openEditor) {
        context_.openEditor(std::move(draft), entry == Entry::describe);
    }
}

void NewRoutineMenu::showMenu() {
    // The menu opens 4 pixels below the button's bottom-left corner, converted to screen
    // coordinates.
    menu_->popup(mapToGlobal(QPoint(0, height() + 4)));
}

QSize NewRoutineMenu::sizeHint() const {
    const QSizeF label = labelOf(*this).size();
    // The label's size is rounded up before padding is added: a 93.2 × 17.6 label becomes 94 × 18.
    return QSize(static_cast<int>(std::ceil(label.width())), static_cast<int>(std::ceil(label.height())))
        .grownBy(padding);
}

QSize NewRoutineMenu::minimumSizeHint() const {
    return sizeHint();
}

bool NewRoutineMenu::hitButton(const QPoint& position) const {
    const QRectF whole = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(whole, whole.height() / 2, whole.height() / 2);
    // A radius of half the height makes both ends semicircles. Adding 0.5 tests the pixel's
    // centre, so a corner pixel counts only if its centre lies inside the capsule.
    return capsule.contains(QPointF(position) + QPointF(0.5, 0.5));
}

void NewRoutineMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole = rect();
    paintSunCapsule(painter, whole, isDown(), hasFocus());
    // The label gets the rect minus the same padding that sizeHint adds, so the measured and
    // painted sizes agree.
    labelOf(*this).paint(painter, whole.marginsRemoved(QMarginsF(padding)), Sky::ink());
}

} // namespace ostrel::ui
