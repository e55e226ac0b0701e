/*
 * Builds the "Your time" page: a header (big number, caption, span picker, saved line) over a bank
 * column that is torn down and rebuilt from the loader's current report. The constructor
 * subscribes to the loader, so every change it reports other than firstDay redraws both halves;
 * setSpan redraws at once from the report in hand and, on a live page, starts a load for the new
 * span. While the page is shown, a task on the main executor reloads every refreshInterval
 * seconds, and a second or later show reloads at once unless a load is still running; hiding
 * cancels the pending task. HeaderRow places the big number, caption and picker by hand so all
 * three share one text baseline.
 */
#include "ui/home/TimePage.hpp"

#include "app/home/ItemDisplay.hpp"
#include "platform/Platform.hpp"
#include "platform/Runtime.hpp"
#include "ui/home/DaysChart.hpp"
#include "ui/home/HoursChart.hpp"
#include "ui/home/LookBackCard.hpp"
#include "ui/home/SpanPicker.hpp"
#include "ui/home/UsageList.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/ItemIcon.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel::ui {

namespace {

constexpr int bigSize = 34;
constexpr int captionSize = 16;
constexpr int captionGap = 8;
constexpr int timeHeaderSpacing = 6;
constexpr int savedSize = 14;
constexpr int sunSize = 16;
constexpr int timeNoteSize = 14;
constexpr int footnoteSize = 12; // 11.5 in whole pixels

// Integer division rounds the top gap down. Example: height 30, metrics height 20 and ascent 16
// give (30 − 20) / 2 + 16 = 21.
int textBaseline(const QFont& font, int height) {
    // Where a label's text drawn centred in height has its baseline.
    const QFontMetrics metrics(font);
    return (height - metrics.height()) / 2 + metrics.ascent();
}

// The first header row: the big number and its caption on one baseline, the picker at the right with
// its labels on that baseline too.
class HeaderRow : public QWidget {
public:
    // Takes the three labels as its own children and places them itself, with no layout; the fixed
    // vertical policy pins the row's height to its sizeHint height.
    HeaderRow(QLabel* big, QLabel* caption, QWidget* picker, QWidget* parent)
        : QWidget(parent), big_(big), caption_(caption), picker_(picker) {
        big_->setParent(this);
        caption_->setParent(this);
        picker_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Each child's bottom is the shared baseline, minus that child's own baseline offset, plus its
    // height, and the lowest bottom sets the height. The width is the page width less both side
    // paddings, 688 − 8 = 680.
    QSize sizeHint() const override {
        const int line = baseline();
        const int bottom = std::max({line - QFontMetrics(big_->font()).ascent() + big_->sizeHint().height(),
                                     line - QFontMetrics(caption_->font()).ascent() + caption_->sizeHint().height(),
                                     line - pickerBaseline() + picker_->sizeHint().height()});
        return {TimePage::pageWidth - 2 * TimePage::paddingSide, bottom};
    }
    // Width may shrink to 0 so the row never widens the page; the height stays at the hint.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

    // Each child's top is set so that its text baseline falls on the shared line. The caption
    // follows the big number after captionGap and is cut to the room left before the picker and an
    // 8 px gap, never below 0. Example: width 680, picker 200 and big number 60 give a room of 680
    // − 200 − 8 − 68 = 404.
    void place() {
        const int line = baseline();
        const QSize bigSize = big_->sizeHint();
        big_->setGeometry(0, line - QFontMetrics(big_->font()).ascent(), bigSize.width(), bigSize.height());
        const QSize captionSize = caption_->sizeHint();
        const int captionRoom = width() - picker_->sizeHint().width() - 8 - (bigSize.width() + captionGap);
        caption_->setGeometry(bigSize.width() + captionGap, line - QFontMetrics(caption_->font()).ascent(),
                              std::min(captionSize.width(), std::max(captionRoom, 0)), captionSize.height());
        const QSize pickerSize = picker_->sizeHint();
        picker_->setGeometry(width() - pickerSize.width(), line - pickerBaseline(), pickerSize.width(),
                             pickerSize.height());
    }

protected:
    // With no layout, the children follow a resize only through this call.
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Requires picker_ to be a SkyTabs with at least one tab. The result is the padding above the
    // first tab inside the picker, plus that tab's text baseline.
    int pickerBaseline() const {
        const auto* tabs = static_cast<const SkyTabs*>(picker_);
        const int padding = (picker_->sizeHint().height() - tabs->tabs().front()->sizeHint().height()) / 2;
        return padding + textBaseline(tabs->tabs().front()->font(), tabs->tabs().front()->sizeHint().height());
    }
    // The largest of the three offsets, so no child is placed with its top above the row.
    int baseline() const {
        return std::max({QFontMetrics(big_->font()).ascent(), QFontMetrics(caption_->font()).ascent(),
                         pickerBaseline()});
    }

    QLabel* big_;
    QLabel* caption_;
    QWidget* picker_;
};

// The Minimum vertical policy lets the wrapped text grow taller than its hint when it needs more
// lines.
QLabel* wrappingNote(std::string_view text, int size, QWidget* parent) {
    QLabel* label = plainLabel(Fonts::font(size, Fonts::Weight::regular), Sky::inkSoft(), parent);
    label->setWordWrap(true);
    label->setText(qtext(text));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

TimePage::TimePage(const HomeContext& context, bool live, QWidget* parent)
    : QWidget(parent), context_(context), live_(live) {
    loader_ = std::make_unique<TimeLoader>(TimeLoader::Sources{context.store, context.runtime, context.calendar,
                                                               context.model, context.settings,
                                                               context.platform.workspace});
    setFixedWidth(pageWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(paddingSide, paddingTop, paddingSide, paddingBottom);
    column->setSpacing(stackSpacing);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(timeHeaderSpacing);
    big_ = plainLabel(Fonts::font(bigSize, Fonts::Weight::bold), Sky::ink(), header);
    caption_ = plainLabel(Fonts::font(captionSize, Fonts::Weight::semibold), Sky::inkSoft(), header);
    picker_ = new SpanPicker(header);
    connect(picker_, &SpanPicker::spanChosen, this, [this](TimeSpan span) { setSpan(span); });
    auto* row = new HeaderRow(big_, caption_, picker_, header);
    headerColumn->addWidget(row);

    savedRow_ = new QWidget(header);
    auto* savedLayout = new QHBoxLayout(savedRow_);
    savedLayout->setContentsMargins(0, 0, 0, 0);
    savedLayout->setSpacing(6);
    auto* sun = new QLabel(savedRow_);
    sun->setPixmap(QPixmap::fromImage(Icons::image("sun.max.fill", {sunSize, sunSize}, Sky::sun(), 2)));
    sun->setFixedSize(sunSize, sunSize);
    savedLayout->addWidget(sun, 0, Qt::AlignVCenter);
    saved_ = plainLabel(Fonts::font(savedSize, Fonts::Weight::medium), Sky::inkSoft(), savedRow_);
    savedLayout->addWidget(saved_, 0, Qt::AlignVCenter);
    savedLayout->addStretch();
    headerColumn->addWidget(savedRow_);
    column->addWidget(header);

    bank_ = new QWidget(this);
    bankColumn_ = new QVBoxLayout(bank_);
    bankColumn_->setContentsMargins(0, 0, 0, 0);
    bankColumn_->setSpacing(stackSpacing);
    column->addWidget(bank_);
    column->addStretch();

    // A change to firstDay alone redraws nothing; every other property redraws both halves. The
    // subscription is kept in watching_ alongside the loader.
    watching_ = loader_->observe([this](TimeLoader::Property property) {
        if (property != TimeLoader::Property::firstDay) {
            showHeader();
            showBank();
        }
    });
    // Drawn once before any report exists, so the header shows its placeholder number and the bank
    // shows only the "adding up" note.
    showHeader();
    showBank();
    if (live_) {
        loader_->load(span_);
    }
}

TimePage::~TimePage() = default;

// The picker is set even when the span is unchanged, so a call from code keeps it in step; the
// same span then returns without redrawing or loading.
void TimePage::setSpan(Span span) {
    picker_->setSpan(span);
    if (span == span_) {
        return;
    }
    span_ = span;
    showHeader();
    showBank();
    if (live_) {
        loader_->load(span_);
    }
}

// A non-live page, or one whose refresh is already pending, does nothing, so repeated shows never
// stack refresh tasks. The first show relies on the constructor's load and only starts the timer.
void TimePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!live_ || refresh_.isScheduled()) {
        return;
    }
    // The construction's load covers the first show; a page shown again is stale.
    if (shownBefore_ && !loader_->loading()) {
        loader_->load(span_);
    }
    shownBefore_ = true;
    scheduleRefresh();
}

void TimePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Once hidden, the page stops reloading until it is shown again.
    refresh_.cancel();
}

void TimePage::scheduleRefresh() {
    // Each call posts one task; refresh posts the next one, which makes a chain. guard_ keeps a
    // task that runs after the page is gone from touching it.
    refresh_ = context_.runtime.main().postAfter(refreshInterval, guard_.wrap([this] { refresh(); }));
}

void TimePage::refresh() {
    // A task that finds the page invisible ends the chain without posting another; showEvent
    // starts it again.
    if (!isVisible()) {
        return;
    }
    // A load still on its way (a slow store) is not overtaken by another of the same span.
    if (!loader_->loading()) {
        loader_->load(span_);
    }
    scheduleRefresh();
}

void TimePage::showHeader() {
    const std::optional<TimeReport>& report = loader_->report();
    // The big number and caption are sized to their new texts before the row is placed again,
    // because HeaderRow positions its children from their size hints. big_'s parent is the
    // HeaderRow set in its constructor, so the cast holds.
    big_->setText(QString::fromStdString(TimeTexts::bigNumber(report)));
    caption_->setText(qtext(TimeTexts::caption(span_)));
    big_->adjustSize();
    caption_->adjustSize();
    auto* row = static_cast<HeaderRow*>(big_->parentWidget());
    row->updateGeometry();
    row->place();
    savedRow_->setVisible(report.has_value());
    if (report) {
        saved_->setText(QString::fromStdString(TimeTexts::savedLine(*report)));
    }
}

void TimePage::showBank() {
    // Every widget is hidden first, so it leaves the screen now rather than when its deferred
    // deletion runs.
    while (QLayoutItem* item = bankColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::optional<TimeReport>& report = loader_->report();
    // Without a report, the bank holds only the "adding up" note.
    if (!report) {
        bankColumn_->addWidget(wrappingNote(TimeTexts::addingUp, timeNoteSize, bank_));
        return;
    }
    const Calendar& calendar = context_.calendar;
    // The order from the top is: the look-back card (week only, when there is one), the hours
    // chart for today or the days chart otherwise, then apps, sites and classes (each only when
    // not empty), the "nothing yet" note when active time is 0, and the footnote, which is always
    // there.
    if (span_ == Span::week && loader_->lookBack()) {
        bankColumn_->addWidget(new LookBackCard(QString::fromStdString(*loader_->lookBack()), bank_));
    }
    if (span_ == Span::today) {
        bankColumn_->addWidget(new HoursChart(report->hours, calendar, bank_));
    } else {
        bankColumn_->addWidget(new DaysChart(report->days, loader_->firstDay(), calendar, bank_));
    }

    const Workspace& workspace = context_.platform.workspace;
    if (!report->apps.empty()) {
        const QSize side(UsageList::imageSize, UsageList::imageSize);
        // The item for each kept app is worked out ahead of time, in row order, so the loop below
        // knows which rows can follow a live icon.
        std::vector<TimeReport::Usage> apps = TimeTexts::firstOf(report->apps, TimeTexts::appsShown);
        std::vector<std::optional<Item>> items;
        for (const TimeReport::Usage& app : apps)
            items.push_back(Item::app(app.key));
        auto* list = new UsageList(
            qtext(TimeTexts::appsTitle), std::move(apps),
            [&workspace, side](const std::string& key) {
                // An app key that gives no Item shows a dashed question-mark image with the raw
                // key as its name.
                const std::optional<Item> item = Item::app(key);
                if (!item) {
                    return UsageList::Look{Icons::image("questionmark.square.dashed", side, Sky::inkSoft(), 2),
                                           QString::fromStdString(key)};
                }
                return UsageList::Look{ItemIcon::kept(*item, workspace, side, 2),
                                       QString::fromStdString(ItemDisplay::name(*item, workspace))};
            },
            bank_);
        // Each row with an Item follows its icon; the callback swaps only that row's image by
        // index. Rows without an Item keep the placeholder.
        for (int row = 0; row < static_cast<int>(items.size()); ++row) {
            if (const std::optional<Item>& item = items[static_cast<std::size_t>(row)]) {
                ItemIcon::follow(list, *item, workspace, side, 2,
                                 [list, row](const QImage& image) { list->setImage(row, image); });
            }
        }
        bankColumn_->addWidget(list);
    }
    const auto symbolRows = [](const char* symbol) {
        // The symbol image is made once per list and captured, so every row of that list shares it
        // and shows its key as the name.
        return [image = Icons::image(symbol, {UsageList::imageSize, UsageList::imageSize}, Sky::button(), 2)](
                   const std::string& key) { return UsageList::Look{image, QString::fromStdString(key)}; };
    };
    if (!report->sites.empty()) {
        bankColumn_->addWidget(new UsageList(qtext(TimeTexts::sitesTitle),
                                             TimeTexts::firstOf(report->sites, TimeTexts::sitesShown),
                                             symbolRows("globe"), bank_));
    }
    if (!report->classes.empty()) {
        bankColumn_->addWidget(new UsageList(qtext(TimeTexts::classesTitle),
                                             TimeTexts::firstOf(report->classes, TimeTexts::classesShown),
                                             symbolRows("calendar"), bank_));
    }
    if (report->active == 0) {
        bankColumn_->addWidget(wrappingNote(TimeTexts::nothingYet, timeNoteSize, bank_));
    }
    bankColumn_->addWidget(wrappingNote(TimeTexts::footnote, footnoteSize, bank_));
}

} // namespace ostrel::ui
