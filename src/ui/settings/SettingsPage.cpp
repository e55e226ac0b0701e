/*
 * Builds one Settings section as a column of widgets from the SettingsPages model's items, and
 * keeps it in step with the model. Each item gets a Drawn pair: the widget placed in the layout
 * and the control that acts (null when there is none). drawn_ is kept parallel to items_. Widget
 * signals call the model (press, toggle, choose, enter) by the item's title or label, and then
 * reload(). reload() fetches the items again and does nothing when they are equal. It re-applies
 * them in place when every place matches, and otherwise rebuilds after the longest unchanged lead.
 */
#include "ui/settings/SettingsPage.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "app/settings/SettingsPages.hpp"
#include "app/shell/AppModel.hpp"
#include "ui/assistant/DepthSlider.hpp"
#include "ui/editor/EditorStyle.hpp"
#include "ui/settings/CalendarChoice.hpp"
#include "ui/settings/GoogleCalendarMark.hpp"
#include "ui/settings/SectionIntro.hpp"
#include "ui/settings/SettingsMenu.hpp"
#include "ui/settings/SettingsRow.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/LinkedText.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SkySwitch.hpp"
#include "ui/theme/SunButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel::ui {

namespace {

using ItemKind = SettingsItem::Kind;
using ItemControl = SettingsItem::Control;

// A permission that is given: the check mark and "On" in the leaf's green.
class PermissionOnMark : public QWidget {
public:
    // The width is the 16 px icon, a 5 px gap, the text, and 2 px to spare. paintEvent starts the
    // text at 21 = 16 + 5.
    explicit PermissionOnMark(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setFont(Fonts::font(13, Fonts::Weight::bold));
        setAccessibleName(text);
        const QFontMetrics metrics(font());
        setFixedSize(16 + 5 + metrics.horizontalAdvance(text_) + 2, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect symbol(0, 3, 16, 16);
        painter.drawImage(symbol, Icons::image("checkmark.circle.fill", symbol.size(), Sky::leaf(), devicePixelRatioF()));
        painter.setPen(Sky::leaf());
        painter.drawText(QRect(21, 0, width() - 21, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

// The application's icon: the tray's cloud on a rounded square of the daytime sky.
class SettingsAppIcon : public QWidget {
public:
    explicit SettingsAppIcon(int side, QWidget* parent) : QWidget(parent) { setFixedSize(side, side); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bottom is inset one pixel more than the top, to leave room for the shadow drawn one
        // pixel lower.
        const QRectF square = QRectF(rect()).adjusted(1, 1, -1, -2);
        QPainterPath shape;
        shape.addRoundedRect(square, 0.23 * square.width(), 0.23 * square.width());
        // The shadow is the same shape moved 1 px down in a translucent dark colour, painted
        // before the sky covers all but its bottom edge.
        painter.fillPath(shape.translated(0, 1), QColor(28, 58, 94, 40));
        QLinearGradient sky(square.topLeft(), square.bottomLeft());
        sky.setColorAt(0, Sky::skyTop());
        sky.setColorAt(1, Sky::skyBottom());
        painter.fillPath(shape, sky);
        // The cloud is 78% of the square's width, centred, and raised 1 px.
        const double side = square.width() * 0.78;
        painter.drawImage(QRectF(square.center().x() - side / 2, square.center().y() - side / 2 - 1, side, side),
                          cloud(qRound(side * devicePixelRatioF())));
    }

private:
    // The tray's cloud drawn at pixels once, not parsed and drawn again at every paint.
    static QImage cloud(int pixels) {
        // One image is shared by every icon. It is redrawn only when the requested pixel width
        // changes, for example when the pixel ratio changes.
        static QImage kept;
        if (kept.width() != pixels) {
            kept = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            kept.fill(Qt::transparent);
            QPainter painter(&kept);
            QSvgRenderer(QStringLiteral(":/Tray/ostrel.svg")).render(&painter);
        }
        return kept;
    }
};

QString itemDetailText(const SettingsItem& item) {
    return item.detail ? qtext(*item.detail) : QString();
}

// Whether two items stand in the same place on the page: same kind, control and title, so one
// widget can show either.
bool sameItemPlace(const SettingsItem& a, const SettingsItem& b) {
    // Only the presence of a detail is compared, because a row is built with or without its detail
    // line. Differing detail, label, on or enabled values can be applied to the existing widget.
    return a.kind == b.kind && a.control == b.control && a.title == b.title && a.detail.has_value() == b.detail.has_value();
}

} // namespace

SettingsPage::SettingsPage(SettingsPages& pages, SettingsSection section, QWidget* parent)
    : QWidget(parent), pages_(pages), section_(section) {
    // The margins are 14 above the first item and 40 below the last. All gaps between items are
    // added explicitly in rebuild(), so the spacing is zero.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 14, 0, 40);
    column_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    items_ = pages_.items(section_);
    // drawn_ is still empty here, so rebuild() clamps keep to 0 and makes every widget.
    rebuild();
}

int SettingsPage::heightForWidth(int width) const {
    return column_->heightForWidth(width);
}

void SettingsPage::reload() {
    std::vector<SettingsItem> now = pages_.items(section_);
    // Equal items leave every widget and changed_ untouched.
    if (now == items_) {
        return;
    }
    // The items have the same shape when there are as many of them and each one matches the old
    // item in its place.
    const bool sameShape = now.size() == items_.size() && std::equal(now.begin(), now.end(), items_.begin(), sameItemPlace);
    // The items standing where they stood before the first that moved, came or went keep their
    // widgets (and their index); only the rest is made again.
    const std::size_t samePlaces = static_cast<std::size_t>(
        std::mismatch(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(std::min(now.size(), items_.size())),
                      items_.begin(), sameItemPlace)
            .first -
        now.begin());
    // samePlaces counts the leading places that match. For old [intro, row A, row B] and new
    // [intro, row A, note, row B] it is 2, so the intro and row A keep their widgets.
    items_ = std::move(now);
    changed_ = true;
    if (!sameShape) {
        rebuild(samePlaces);
        return;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // When the shape is the same, each widget takes its new values in place. Nothing is
        // remade, so focus and half-typed text survive.
        apply(drawn_[i], items_[i]);
    }
    holdHeight();
}

void SettingsPage::holdHeight() {
    // At least as tall as its rows at the column's width: the scroll area that holds the page
    // then never sizes it to its own height alone, whatever it asks of the page and when.
    setMinimumHeight(std::max(0, column_->heightForWidth(width)));
    updateGeometry();
}

void SettingsPage::rebuild(std::size_t keep) {
    // keep cannot exceed either list, since both drawn_ and items_ are indexed below it.
    keep = std::min({keep, drawn_.size(), items_.size()});
    // What follows the kept widgets (their spacings, the stretch, the other widgets) goes. The old
    // widgets may be the sender of the click that got here: they go once it has returned.
    const int kept = keep == 0 ? 0 : column_->indexOf(drawn_[keep - 1].widget) + 1;
    while (column_->count() > kept) {
        QLayoutItem* old = column_->takeAt(kept);
        if (QWidget* widget = old->widget()) {
            // The widget is hidden at once, so it does not linger on screen until deleteLater
            // frees it.
            widget->hide();
            widget->deleteLater();
        }
        // This deletes only the layout item. Its widget was scheduled for deletion above.
        delete old;
    }
    drawn_.resize(keep);
    changed_ = true;
    std::optional<ItemKind> previous;
    // Kept widgets take their new values, and previous ends as the last kept kind, so the first
    // new item gets the right gap.
    for (std::size_t i = 0; i < keep; ++i) {
        apply(drawn_[i], items_[i]);
        previous = items_[i].kind;
    }
    for (std::size_t i = keep; i < items_.size(); ++i) {
        const SettingsItem& item = items_[i];
        // The gap depends on this kind and the kind before it. A choice after a choice gets 10,
        // after anything else 4. A button after a choice gets 12, otherwise 8. The first item gets
        // none.
        if (previous) {
            switch (item.kind) {
            case ItemKind::choice:
                column_->addSpacing(*previous == ItemKind::choice ? 10 : 4);
                break;
            case ItemKind::button:
                column_->addSpacing(*previous == ItemKind::choice ? 12 : 8);
                break;
            case ItemKind::note:
                column_->addSpacing(10);
                break;
            case ItemKind::link:
                column_->addSpacing(14);
                break;
            case ItemKind::intro:
            case ItemKind::row:
            case ItemKind::header:
                break;
            }
        }
        // A row gets nothing from the switch above, so this 6 is its whole gap after a button.
        if (previous == ItemKind::button && item.kind == ItemKind::row) {
            column_->addSpacing(6); // a lone button breathes before the next row's title
        }
        Drawn drawn = make(i, item);
        // Buttons and links keep their own width, pinned left. Every other item stretches across
        // the column.
        const bool fitsContent = item.kind == ItemKind::button || item.kind == ItemKind::link;
        column_->addWidget(drawn.widget, 0, fitsContent ? Qt::AlignLeft : Qt::Alignment());
        // Shown now rather than on the layout's next turn: until then the page would measure
        // without it, and the scroll area would size the page to that.
        drawn.widget->show();
        drawn_.push_back(drawn);
        apply(drawn, item);
        previous = item.kind;
    }
    // The stretch takes any extra height, so the items stay packed at the top.
    column_->addStretch(1);
    holdHeight();
}

SettingsPage::Drawn SettingsPage::make(std::size_t index, const SettingsItem& item) {
    const QString title = qtext(item.title);
    switch (item.kind) {
    case ItemKind::intro:
        return {new SectionIntro(title, this), nullptr};
    case ItemKind::note: {
        QLabel* note = plainLabel(Fonts::font(13, Fonts::Weight::regular), Sky::inkSoft(), this);
        note->setWordWrap(true);
        // An address in it opens in the browser.
        note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(note, &QLabel::linkActivated, this, [this](const QString& address) {
            pages_.openAddress(address.toStdString());
        });
        return {note, nullptr};
    }
    case ItemKind::button: {
        auto* button = new SunButton(qtext(item.label), true, this);
        // The lambda holds the index, not the item. pressed() looks the item up in items_ at click
        // time and checks the range first.
        connect(button, &QAbstractButton::clicked, this, [this, index] { pressed(index); });
        return {button, button};
    }
    case ItemKind::link: {
        auto* link = new SkyLink(qtext(item.label), this);
        link->setFont(Fonts::font(14, Fonts::Weight::regular));
        connect(link, &QAbstractButton::clicked, this, [this, index] { pressed(index); });
        return {link, link};
    }
    case ItemKind::choice: {
        // The symbol "googleCalendar" picks the drawn Google mark at 30. Any other symbol gets the
        // desktop mark at 34.
        QWidget* mark = item.symbol == "googleCalendar" ? static_cast<QWidget*>(new GoogleCalendarMark(30))
                                                        : new DesktopCalendarMark(34);
        auto* choice = new CalendarChoice(mark, title, this);
        connect(choice, &QAbstractButton::clicked, this, [this, index] { pressed(index); });
        return {choice, choice};
    }
    case ItemKind::header: {
        auto* header = new QWidget(this);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 4, 0, 12);
        row->setSpacing(14);
        row->addWidget(new SettingsAppIcon(58, header), 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        QLabel* name = plainLabel(Fonts::font(22, Fonts::Weight::bold), Sky::ink(), header);
        name->setText(title);
        QLabel* version = plainLabel(Fonts::font(14, Fonts::Weight::regular), Sky::inkSoft(), header);
        // The object name lets apply() find this label with findChild when the version text
        // changes.
        version->setObjectName("version");
        text->addStretch();
        text->addWidget(name);
        text->addWidget(version);
        text->addStretch();
        row->addLayout(text, 1);
        return {header, nullptr};
    }
    case ItemKind::row:
        break;
    }
    // Rows leave the switch and are made by makeRow. No other kind reaches this line.
    return makeRow(index, item);
}

SettingsPage::Drawn SettingsPage::makeRow(std::size_t index, const SettingsItem& item) {
    const QString title = qtext(item.title);
    QWidget* trailing = nullptr;
    SettingsRow::Placement placement = SettingsRow::Placement::end;
    switch (item.control) {
    case ItemControl::toggle: {
        // The control is made without a parent. The SettingsRow made at the end of this method
        // receives it.
        auto* toggle = new SkySwitch(title);
        connect(toggle, &QAbstractButton::clicked, this, [this, index](bool on) {
            // The index is checked because items_ may have shrunk since this switch was made.
            if (index < items_.size()) {
                pages_.toggle(section_, items_[index].title, on);
            }
            // reload() returns without touching the widgets when the items are unchanged, which
            // happens when the model refused the change. apply() then puts the switch back to
            // item.on.
            reload();
            // A switch the rules turned back (nothing to show or pause) shows where it stands.
            if (index < drawn_.size()) {
                apply(drawn_[index], items_[index]);
            }
        });
        trailing = toggle;
        break;
    }
    case ItemControl::button: {
        auto* button = new SunButton(qtext(item.label), true);
        connect(button, &QAbstractButton::clicked, this, [this, index] { pressed(index); });
        trailing = button;
        break;
    }
    case ItemControl::done:
        trailing = new PermissionOnMark(qtext(item.label), nullptr);
        break;
    case ItemControl::menu: {
        auto* menu = new SettingsMenu(title);
        connect(menu, &QComboBox::activated, this, [this, index, menu](int chosen) {
            // Choosing sends the chosen text, not the index, since the model knows options by
            // name. A negative index sends nothing.
            if (index < items_.size() && chosen >= 0) {
                pages_.choose(section_, items_[index].title, menu->itemText(chosen).toStdString());
            }
            reload();
            if (index < drawn_.size()) {
                apply(drawn_[index], items_[index]);
            }
        });
        trailing = menu;
        break;
    }
    case ItemControl::text:
    case ItemControl::secret:
        trailing = makeField(item);
        placement = SettingsRow::Placement::below;
        break;
    case ItemControl::depth:
        // With no talk available, the depth row is made with no control at all.
        if (NuvoTalk* talk = pages_.app().talk()) {
            trailing = new DepthSlider(*talk);
            placement = SettingsRow::Placement::below;
        }
        break;
    case ItemControl::none:
        break;
    }
    auto* row = new SettingsRow(title, item.detail ? std::optional(itemDetailText(item)) : std::nullopt, trailing, placement, this);
    return {row, trailing};
}

QLineEdit* SettingsPage::makeField(const SettingsItem& item) {
    auto* field = new QLineEdit;
    styleTextField(field);
    field->setAccessibleName(qtext(item.title));
    if (item.control == SettingsItem::Control::secret) {
        // Shown while it is typed or pasted, dots once it is kept.
        field->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        field->setPlaceholderText(QStringLiteral("GOCSPX-\u2026"));
    } else {
        field->setPlaceholderText(QStringLiteral("\u2026.apps.googleusercontent.com"));
    }
    // Kept when the student presses Enter or leaves the line. By title: a line that goes with a
    // rebuilt page may still finish, its place taken by another item.
    connect(field, &QLineEdit::editingFinished, this, [this, title = item.title, field] {
        // The item is looked up by title each time. The check that its control is still this field
        // ignores a field whose item was rebuilt away, and only changed text is sent.
        const std::ptrdiff_t at = indexOf(title);
        if (at >= 0 && drawn_[static_cast<std::size_t>(at)].control == field &&
            field->text().toStdString() != items_[static_cast<std::size_t>(at)].label) {
            pages_.enter(section_, title, field->text().toStdString());
            reload();
        }
    });
    return field;
}

void SettingsPage::apply(const Drawn& drawn, const SettingsItem& item) {
    switch (item.kind) {
    case ItemKind::intro:
        // Each cast relies on make() having built the widget for this kind. sameItemPlace keeps
        // the kind the same whenever widgets are reused.
        static_cast<QLabel*>(drawn.widget)->setText(qtext(item.title));
        return;
    case ItemKind::note: {
        auto* note = static_cast<QLabel*>(drawn.widget);
        note->setTextFormat(Qt::RichText);
        // Rich text makes the anchors from linkedText clickable, and linkActivated hands them to
        // the model.
        note->setText(linkedText(qtext(item.title), Sky::button()));
        return;
    }
    case ItemKind::button:
    case ItemKind::link: {
        auto* button = static_cast<QAbstractButton*>(drawn.widget);
        button->setText(qtext(item.label));
        button->setAccessibleName(qtext(item.label));
        button->setEnabled(item.enabled);
        button->updateGeometry();
        return;
    }
    case ItemKind::choice: {
        auto* choice = static_cast<CalendarChoice*>(drawn.widget);
        choice->setDetail(itemDetailText(item));
        choice->setChosen(item.on);
        choice->setEnabled(item.enabled);
        return;
    }
    case ItemKind::header:
        // The version label is found by the object name that make() gave it.
        drawn.widget->findChild<QLabel*>("version")->setText(itemDetailText(item));
        return;
    case ItemKind::row:
        break;
    }
    auto* row = static_cast<SettingsRow*>(drawn.widget);
    // sameItemPlace ensures that a reused row had a detail line exactly when the item has one.
    if (item.detail) {
        row->setDetail(itemDetailText(item));
    }
    if (item.control == ItemControl::toggle) {
        auto* toggle = static_cast<SkySwitch*>(drawn.control);
        toggle->setChecked(item.on);
        toggle->setEnabled(item.enabled);
        toggle->update();
    } else if (item.control == ItemControl::button) {
        auto* button = static_cast<QAbstractButton*>(drawn.control);
        button->setText(qtext(item.label));
        button->setEnabled(item.enabled);
    } else if (item.control == ItemControl::menu) {
        auto* menu = static_cast<SettingsMenu*>(drawn.control);
        menu->showOptions(item.options, item.label);
        menu->setEnabled(item.enabled);
    } else if (item.control == ItemControl::text || item.control == ItemControl::secret) {
        // What is being typed stays until it is kept.
        auto* field = static_cast<QLineEdit*>(drawn.control);
        // A focused field is left alone, so the model's label never overwrites what is being
        // typed.
        if (!field->hasFocus() && field->text() != qtext(item.label)) {
            field->setText(qtext(item.label));
        }
        field->setEnabled(item.enabled);
    }
}

void SettingsPage::pressed(std::size_t index) {
    if (index >= items_.size()) {
        return;
    }
    const SettingsItem& item = items_[index];
    const bool labelled = item.kind == ItemKind::button || item.kind == ItemKind::link;
    // Buttons and links are named to the model by their label, every other kind by its title, the
    // same rule indexOf uses.
    pages_.press(section_, labelled ? item.label : item.title);
    reload();
}

std::ptrdiff_t SettingsPage::indexOf(std::string_view name) const {
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const SettingsItem& item) {
        const bool labelled = item.kind == ItemKind::button || item.kind == ItemKind::link;
        return (labelled ? item.label : item.title) == name;
    });
    // It returns the first item whose name matches, or -1 when none does.
    return found == items_.end() ? -1 : found - items_.begin();
}

QWidget* SettingsPage::control(std::string_view name) const {
    const std::ptrdiff_t index = indexOf(name);
    // The result is null for an unknown name and for items that were drawn with no control.
    return index < 0 ? nullptr : drawn_[static_cast<std::size_t>(index)].control;
}

QWidget* SettingsPage::itemWidget(std::string_view name) const {
    const std::ptrdiff_t index = indexOf(name);
    return index < 0 ? nullptr : drawn_[static_cast<std::size_t>(index)].widget;
}

} // namespace ostrel::ui
