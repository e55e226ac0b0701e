/*
 * Shows one routine on the routines page. look() turns a LearnedRoutine into a Look value holding
 * the id, name, badge, moments, named items and the seen text. shows() compares every part but the
 * name, so the page can keep a row when only its name changed. The constructor lays out the name
 * and badge, a wrapping row of MomentChips, then either item pills or a no-items line, then the
 * footer buttons. showName() re-cuts the name to fit whenever the width or the name changes.
 */
#include "ui/home/RoutineRow.hpp"

#include "app/home/ItemDisplay.hpp"
#include "ui/home/TrustBadge.hpp"
#include "ui/theme/Elide.hpp"
#include "ui/theme/FlowRow.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/ItemIcon.hpp"
#include "ui/theme/Pill.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SunButton.hpp"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ostrel::ui {

namespace {

// A moment: its symbol in Sky::button, then its sentence on one line, cut to fit. Keeps its
// natural size; takes no clicks.
class MomentChip : public QWidget {
public:
    // The full sentence stays the accessible name. It becomes the tooltip only when elision
    // shortened what is shown.
    MomentChip(const RoutineRowText::Moment& moment, QWidget* parent)
        : QWidget(parent), symbol_(QString::fromStdString(moment.symbol)),
          sentence_(QString::fromStdString(moment.sentence)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFont(Fonts::font(RoutineRow::momentTextSize, Fonts::Weight::medium));
        const QFontMetrics metrics(font());
        shown_ = metrics.elidedText(sentence_, Qt::ElideRight, RoutineRow::momentTextWidth);
        setAccessibleName(sentence_);
        setToolTip(shown_ == sentence_ ? QString() : sentence_);
        // Measured once: the font is fixed, and layouts ask for the size often.
        const int text = std::min(RoutineRow::momentTextWidth, metrics.horizontalAdvance(shown_));
        // The width is the symbol square, then the gap, then the text capped at 360. A sentence
        // 200 wide gives 14 + 5 + 200 = 219. The height is the larger of the font's line height
        // and 14.
        size_ = {symbolSide() + RoutineRow::momentSymbolGap + text, std::max(metrics.height(), symbolSide())};
    }

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int side = symbolSide();
        // The symbol is centred vertically: in a chip 17 tall its 14 square starts at (17 − 14) /
        // 2 = 1.
        const QRect symbol(0, (height() - side) / 2, side, side);
        painter.drawImage(symbol, Icons::image(symbol_, symbol.size(), Sky::button(), devicePixelRatioF()));
        painter.setPen(Sky::inkSoft());
        painter.setFont(font());
        // The text fills whatever is right of the symbol and gap. shown_ is already elided, so no
        // further cutting happens here.
        const QRect text(side + RoutineRow::momentSymbolGap, 0, width() - side - RoutineRow::momentSymbolGap,
                         height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_);
    }

private:
    // The symbols' art leaves a margin inside its square: an 11 point glyph needs a square of 14.
    static int symbolSide() { return RoutineRow::momentSymbolSize + 3; }

    QString symbol_;
    QString sentence_;
    QString shown_;
    QSize size_;
};

// A wrapping row inside a widget of its own, so the column gives it the height its width needs.
QWidget* flowBox(int spacing, QWidget* parent, FlowRow*& flow) {
    // The FlowRow comes back through the reference parameter. Callers parent their chips and pills
    // to its parentWidget(), which is this box. Height-for-width lets the column ask how tall the
    // box must be at its width.
    auto* box = new QWidget(parent);
    box->setAttribute(Qt::WA_TranslucentBackground);
    flow = new FlowRow(spacing, box);
    flow->setContentsMargins(0, 0, 0, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    box->setSizePolicy(policy);
    return box;
}

} // namespace

RoutineRow::Look RoutineRow::look(const LearnedRoutine& routine, const std::vector<CalendarSeries>& series,
                                  const std::map<std::string, SeriesSchedule>& schedules, const Wording& wording) {
    Look look;
    look.id = routine.id();
    look.name = routine.name;
    look.badge = RoutineRowText::trustBadge(routine.routine.trust, routine.routine.edits.mode, routine.demoted);
    look.moments = RoutineRowText::moments(routine.routine, series, schedules, wording.calendar, wording.workspace,
                                           wording.networkName);
    // Items keep the routine's order, each paired with the display name the workspace gives it.
    look.items.reserve(routine.routine.items.size());
    for (const Item& item : routine.routine.items) {
        look.items.push_back({item, ItemDisplay::name(item, wording.workspace)});
    }
    look.seen = RoutineRowText::seenText(routine.routine);
    return look;
}

bool RoutineRow::shows(const Look& look) const {
    // The name is left out, so a renamed routine with the same badge, moments, items and seen text
    // is still shown by this row.
    return look.id == look_.id && look.badge == look_.badge && look.moments == look_.moments &&
           look.items == look_.items && look.seen == look_.seen;
}

RoutineRow::RoutineRow(const Look& look, const Wording& wording, std::function<void()> edit,
                       std::function<void()> setUp, QWidget* parent)
    : QWidget(parent), look_(look), name_(QString::fromStdString(look.name)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    // Header: the name and the badge.
    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    nameLabel_ = plainLabel(Fonts::font(nameSize, Fonts::Weight::semibold), Sky::ink(), this);
    // The lines are broken here, to the width the badge leaves; the label itself never wraps.
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    badge_ = new TrustBadge(look_.badge, this);
    header->addWidget(nameLabel_, 1, Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(badge_, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(header);

    // Moments.
    FlowRow* momentFlow = nullptr;
    column->addWidget(flowBox(momentSpacing, this, momentFlow));
    for (const RoutineRowText::Moment& moment : look_.moments) {
        auto* chip = new MomentChip(moment, momentFlow->parentWidget());
        momentFlow->addWidget(chip);
        momentChips_.push_back(chip);
    }

    // What it opens.
    if (look_.items.empty()) {
        noItems_ = plainLabel(Fonts::font(noItemsSize, Fonts::Weight::regular), Sky::inkSoft(), this);
        // The text is built from an explicit data pointer and length, so it does not need a
        // terminator.
        noItems_->setText(QString::fromUtf8(RoutineRowText::noItems.data(),
                                            static_cast<qsizetype>(RoutineRowText::noItems.size())));
        column->addWidget(noItems_);
    } else {
        FlowRow* pillFlow = nullptr;
        column->addWidget(flowBox(pillSpacing, this, pillFlow));
        for (const Look::Opens& opens : look_.items) {
            auto* pill = new Pill(QImage(), QString::fromStdString(opens.name), pillFlow->parentWidget());
            // Each pill starts with an empty image. follow's callback swaps in the icon as images
            // arrive for the item.
            ItemIcon::follow(pill, opens.item, wording.workspace, {Pill::iconSide, Pill::iconSide}, 2,
                             [pill](const QImage& image) { pill->setIcon(image); });
            // The pill's object name carries the item's id.
            pill->setObjectName(QString::fromStdString(opens.item.id()));
            pillFlow->addWidget(pill);
            pills_.push_back(pill);
        }
    }

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(footerSpacing);
    seen_ = plainLabel(Fonts::font(seenSize, Fonts::Weight::regular), Sky::inkSoft(), this);
    seen_->setText(QString::fromStdString(look_.seen));
    footer->addWidget(seen_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    change_ = new SkyLink("Change", this);
    setUp_ = new SunButton("Set up now", true, this);
    footer->addWidget(change_, 0, Qt::AlignVCenter);
    footer->addWidget(setUp_, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    // The page may replace this row from inside the action: run a copy, touch nothing after.
    connect(change_, &QAbstractButton::clicked, this, [edit = std::move(edit)] {
        if (edit) {
            const auto run = edit;
            run();
        }
    });
    connect(setUp_, &QAbstractButton::clicked, this, [setUp = std::move(setUp)] {
        if (setUp) {
            const auto run = setUp;
            run();
        }
    });

    // The row starts 680 wide at its hinted height. showName is called here directly, so the name
    // is cut for that width before the first resize event arrives.
    resize(rowWidth, sizeHint().height());
    showName();
}

void RoutineRow::setName(const QString& name) {
    // An unchanged name returns early, without re-cutting the label.
    if (name == name_) {
        return;
    }
    name_ = name;
    showName();
}

void RoutineRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showName();
}

void RoutineRow::showName() {
    // The width the name can use is what the badge and header spacing leave. For example, 680 − 90
    // − 12 = 578, and it is never below 1.
    const int available = std::max(1, width() - badge_->sizeHint().width() - headerSpacing);
    // A row is resized as it first shows and as the column restacks: at the same width the name is
    // as it was, and wording it again would shape its text and tell the accessibility tree anew.
    if (available == shownWidth_ && name_ == shownName_) {
        return;
    }
    shownWidth_ = available;
    shownName_ = name_;
    // The name is cut to at most nameLines lines at that width.
    const QString shown = elidedToLines(name_, nameLabel_->font(), available, nameLines);
    nameLabel_->setText(shown);
    // simplified() turns inserted line breaks into spaces, so a name that only wrapped gets no
    // tooltip. The full name appears as the tooltip only when the text was actually cut.
    nameLabel_->setToolTip(shown.simplified() == name_.simplified() ? QString() : name_);
    nameLabel_->setAccessibleName(name_);
}

} // namespace ostrel::ui
