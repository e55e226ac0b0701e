#include "ui/home/RoutinesPage.hpp"

#include "app/autopilot/AutopilotController.hpp"
#include "app/signals/PlaceSignal.hpp"
#include "platform/Platform.hpp"
#include "ui/home/RoutineRow.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/StackColumn.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QHideEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace ostrel::ui {

namespace {

constexpr const char* learningText = "Learning…";
constexpr const char* emptyTitleText = "Nothing learned yet";
constexpr const char* emptyExplanation =
    "Ostrel makes a routine once you open the same things for the same class or time twice, usually within a "
    "week. Or make one yourself with New routine.";

// A one-pixel line across the column in Sky::horizon.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Sky::horizon());
    }
};

Wording::NetworkName networkNameOf(PlaceSignal* place) {
    if (place == nullptr) {
        return {};
    }
    return [place](const std::string& hash) { return place->nameOfNetwork(hash); };
}

} // namespace

RoutinesPage::RoutinesPage(const HomeContext& context, bool live, QWidget* parent)
    : QWidget(parent), context_(context), live_(live),
      loader_(std::make_unique<RoutinesLoader>(RoutinesLoader::Services{
          context.store, context.autopilot != nullptr, context.model, context.settings, context.runtime,
          context.platform.workspace, context.calendar,
          context.autopilot != nullptr ? context.autopilot->planning() : nullptr})) {
    setFixedWidth(pageWidth);
    // The page grows at its bottom while rows are made out of sight: only what newly shows needs
    // painting, not the whole part in sight after every few rows.
    setAttribute(Qt::WA_StaticContents);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(padding);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    learning_ = plainLabel(Fonts::font(14, Fonts::Weight::regular), Sky::inkSoft(), this);
    learning_->setText(learningText);
    column_->addWidget(learning_);

    watching_ = loader_->observe([this](RoutinesLoader::Property property) {
        if (property == RoutinesLoader::Property::rows) {
            showList();
        } else {
            showNames();
        }
    });
    if (context.listenRoutinesChanged) {
        changes_ = context.listenRoutinesChanged([this] { loader_->load(); });
    }
}

RoutinesPage::~RoutinesPage() = default;

void RoutinesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (live_ && !shownOnce_) {
        shownOnce_ = true;
        loader_->load();
    }
    // The resting rows wait for the window's first paint: a slice shown before it would be laid
    // out inside that paint, and the showing's turn would carry both.
    wakeAfterPaint_ = true;
}

void RoutinesPage::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (wakeAfterPaint_) {
        wakeAfterPaint_ = false;
        wakeLater();
    }
}

void RoutinesPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window minimised says so too (spontaneously): it comes back without showing its children.
    if (!event->spontaneous()) {
        rest();
    }
}

void RoutinesPage::rest() {
    if (list_ == nullptr) {
        return;
    }
    const auto [seenTop, seenBottom] = inSight();
    const QWidget* focused = window()->focusWidget();
    for (RoutineRow* row : rows_) {
        const bool seen = row->y() < seenBottom && row->y() + row->height() > seenTop;
        if (!seen && !row->isHidden() && (focused == nullptr || !row->isAncestorOf(focused))) {
            row->hide();
            restInOrder(row);
        }
    }
}

void RoutinesPage::restInOrder(RoutineRow* row) {
    const auto below = std::find_if(resting_.begin(), resting_.end(), [row](const QPointer<RoutineRow>& resting) {
        return resting != nullptr && resting->y() > row->y();
    });
    resting_.emplace(below, row);
}

std::size_t RoutinesPage::rowsResting() const {
    return static_cast<std::size_t>(std::count_if(resting_.begin(), resting_.end(), [](const QPointer<RoutineRow>& row) {
        return row != nullptr && row->isHidden();
    }));
}

void RoutinesPage::wakeLater() {
    if (wakingLater_ || resting_.empty()) {
        return;
    }
    wakingLater_ = true;
    context_.runtime.main().post([page = QPointer<RoutinesPage>(this)] {
        if (page == nullptr) {
            return;
        }
        page->wakingLater_ = false;
        if (!page->isVisible()) {
            return; // put away again first: the next showing goes on
        }
        std::size_t woken = 0;
        auto& resting = page->resting_;
        auto next = resting.begin();
        for (; next != resting.end() && woken < restPerSlice; ++next) {
            // A row retired meanwhile (a reload replaced it) stays hidden until it goes.
            RoutineRow* row = next->data();
            const auto& rows = page->rows_;
            if (row != nullptr && row->isHidden() && std::find(rows.begin(), rows.end(), row) != rows.end()) {
                row->show();
                ++woken;
            }
        }
        resting.erase(resting.begin(), next);
        page->wakeLater();
    });
}

void RoutinesPage::clear() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            retire(widget);
        }
        delete item;
    }
    learning_ = nullptr;
    emptyTitle_ = nullptr;
    emptyText_ = nullptr;
    list_ = nullptr;
    places_.clear();
    rows_.clear();
    resting_.clear();
    dividers_.clear();
}

void RoutinesPage::retire(QWidget* widget) {
    // A row's button may be what is running now: the widget goes once the loop is back.
    widget->hide();
    widget->deleteLater();
}

void RoutinesPage::showEmpty() {
    auto* empty = new QWidget(this);
    empty->setFixedWidth(RoutineRow::rowWidth); // the explanation wraps at the column's width
    auto* stack = new QVBoxLayout(empty);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(emptySpacing);
    emptyTitle_ = plainLabel(Fonts::font(17, Fonts::Weight::semibold), Sky::ink(), empty);
    emptyTitle_->setText(emptyTitleText);
    emptyText_ = plainLabel(Fonts::font(14, Fonts::Weight::regular), Sky::inkSoft(), empty);
    emptyText_->setText(emptyExplanation);
    emptyText_->setWordWrap(true);
    stack->addWidget(emptyTitle_);
    stack->addWidget(emptyText_);
    column_->addWidget(empty);
    empty->show();
}

RoutineRow::Wording RoutinesPage::wording() const {
    return {context_.calendar, context_.platform.workspace, networkNameOf(context_.place)};
}

void RoutinesPage::showList() {
    const auto& routines = loader_->routines();
    if (!routines || routines->empty()) {
        clear();
        if (routines) {
            showEmpty();
        }
        return;
    }
    if (list_ == nullptr) {
        clear();
        list_ = new StackColumn(RoutineRow::rowWidth, spacing, this);
        column_->addWidget(list_);
        list_->show();
    }
    const RoutineRow::Wording words = wording();
    // Every row there is now, made or standing in, by routine.
    struct Old {
        RoutineRow* row;
        bool current;
    };
    std::multimap<std::string, Old> old;
    for (const Place& place : places_) {
        if (place.row != nullptr) {
            old.emplace(place.row->id(), Old{place.row, place.current});
        }
    }
    std::vector<Place> places;
    places.reserve(routines->size());
    for (const LearnedRoutine& routine : *routines) {
        places.push_back({RoutineRow::look(routine, loader_->series(), loader_->schedules(), words)});
    }
    // A reload keeps every row whose look did not change, so its widgets are not made again, the
    // column keeps its height and the scroll position, and the keyboard stays where it was.
    for (Place& place : places) {
        const auto [from, to] = old.equal_range(place.look.id);
        const auto same = std::find_if(from, to, [&place](const auto& entry) {
            return entry.second.current && entry.second.row->shows(place.look);
        });
        if (same != to) {
            place.row = same->second.row;
            place.current = true;
            old.erase(same);
        }
    }
    // A changed routine's old row stays in its place until the new one is made.
    for (Place& place : places) {
        if (place.row == nullptr) {
            const auto standing = old.find(place.look.id);
            if (standing != old.end()) {
                place.row = standing->second.row;
                old.erase(standing);
            }
        }
        if (place.row != nullptr) {
            place.row->setName(QString::fromStdString(place.look.name));
        }
    }
    places_ = std::move(places);
    placeRows();
    for (const auto& [id, gone] : old) {
        const auto next = std::find_if(places_.begin(), places_.end(), [&id](const Place& place) {
            return place.row != nullptr && place.look.id == id;
        });
        if (next != places_.end()) {
            keepFocus(*gone.row, *next->row);
        }
        retire(gone.row);
    }
    makeRows(0);
    makeLater();
}

std::size_t RoutinesPage::rowsToMake() const {
    return static_cast<std::size_t>(
        std::count_if(places_.begin(), places_.end(), [](const Place& place) { return !place.current; }));
}

std::pair<int, int> RoutinesPage::inSight() const {
    // In the Home window the page scrolls inside the area's viewport, its parent; a page of its own
    // shows as much as its screen does.
    int top = 0;
    int height = 0;
    if (isWindow() || parentWidget() == nullptr) {
        height = screen() != nullptr ? screen()->geometry().height() : 0;
    } else {
        top = -y();
        height = parentWidget()->height();
    }
    top -= padding.top();
    return {top, top + height};
}

void RoutinesPage::makeRows(std::size_t more) {
    if (list_ == nullptr) {
        return;
    }
    // First the rows the student can see, so the part in sight is whole after this turn; a row not
    // made yet would go just under the row shown above it.
    const auto [seenTop, seenBottom] = inSight();
    int below = 0; // where the next row would start
    bool first = true;
    for (std::size_t i = 0; i < places_.size(); ++i) {
        const Place& place = places_[i];
        const int top = place.row != nullptr ? place.row->y() : (first ? 0 : below + 2 * spacing + 1);
        const int bottom = place.row != nullptr ? top + place.row->height() : top + 1;
        if (!place.current && top < seenBottom && bottom > seenTop) {
            makeRow(i, true);
        }
        if (place.row != nullptr) {
            below = place.row->geometry().bottom() + 1;
            first = false;
        }
        if (top >= seenBottom) {
            break;
        }
    }
    for (std::size_t i = 0; i < places_.size() && more > 0; ++i) {
        if (!places_[i].current) {
            makeRow(i, false);
            --more;
        }
    }
}

void RoutinesPage::makeRow(std::size_t index, bool seen) {
    Place& place = places_[index];
    RoutineRow* standing = place.row;
    const std::string id = place.look.id;
    auto* row = new RoutineRow(place.look, wording(), [this, id] { edit(id); }, [this, id] { setUp(id); }, list_);
    row->setFixedWidth(RoutineRow::rowWidth);
    // A row out of sight rests like those put away with the window, and shows in a later turn.
    // Made while the window is away, it would otherwise be polished and laid out in the turn the
    // window shows; made while it shows, its showing (laid out, and with the pointer over the window
    // a question to the X server where the pointer is) took as long as its making, in the same turn.
    // One in sight is shown as it is placed, at the height it shows with.
    const bool away = !isVisible();
    const bool waits = away || !seen;
    if (waits) {
        row->hide();
    }
    place.row = row;
    place.current = true;
    placeRows();
    if (waits) {
        const auto [seenTop, seenBottom] = inSight();
        if (row->y() < seenBottom && row->y() + row->height() > seenTop) {
            row->show();
        } else {
            restInOrder(row);
            if (!away) {
                wakeLater();
            }
        }
    }
    orderKeyboard(index);
    if (standing != nullptr) {
        keepFocus(*standing, *row);
        retire(standing);
    }
}

void RoutinesPage::placeRows() {
    std::vector<RoutineRow*> rows;
    rows.reserve(places_.size());
    std::vector<QWidget*> stack;
    stack.reserve(2 * places_.size());
    std::size_t dividers = 0;
    const std::string& firstId = places_.front().look.id;
    for (const Place& place : places_) {
        if (place.row == nullptr) {
            continue;
        }
        if (!rows.empty() && place.look.id != firstId) {
            if (dividers == dividers_.size()) {
                dividers_.push_back(new Divider(list_));
            }
            stack.push_back(dividers_[dividers++]);
        }
        rows.push_back(place.row);
        stack.push_back(place.row);
    }
    rows_ = std::move(rows);
    list_->setWidgets(std::move(stack));
    while (dividers_.size() > dividers) {
        retire(dividers_.back());
        dividers_.pop_back();
    }
}

void RoutinesPage::orderKeyboard(std::size_t index) {
    // A new widget joins the end of its window's keyboard order; the row's buttons go after those
    // of the row above it, or where the row below it starts.
    const RoutineRow& row = *places_[index].row;
    QWidget* after = nullptr;
    for (std::size_t i = index; i-- > 0;) {
        if (places_[i].row != nullptr) {
            after = places_[i].row->setUpButton();
            break;
        }
    }
    for (std::size_t i = index + 1; after == nullptr && i < places_.size(); ++i) {
        if (places_[i].row != nullptr) {
            // The control the keyboard reaches just before the row below (Qt orders only
            // controls that take the keyboard).
            QWidget* const below = places_[i].row->changeButton();
            after = below->previousInFocusChain();
            while (after != below && (after->focusPolicy() & Qt::TabFocus) == 0) {
                after = after->previousInFocusChain();
            }
            if (after == below) {
                return; // nothing else takes the keyboard
            }
        }
    }
    if (after == nullptr || after == row.changeButton() || row.isAncestorOf(after)) {
        return;
    }
    QWidget::setTabOrder(after, row.changeButton());
    QWidget::setTabOrder(row.changeButton(), row.setUpButton());
}

void RoutinesPage::makeLater() {
    if (makingLater_ || rowsToMake() == 0) {
        return;
    }
    makingLater_ = true;
    context_.runtime.main().post([page = QPointer<RoutinesPage>(this)] {
        if (page == nullptr) {
            return;
        }
        page->makingLater_ = false;
        page->makeRows(rowsPerSlice);
        page->makeLater();
    });
}

void RoutinesPage::keepFocus(const RoutineRow& going, const RoutineRow& next) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !going.isAncestorOf(focused)) {
        return;
    }
    // The keyboard was on a row that a new one replaces: it moves to the same button of the new
    // row, not to whatever Qt would pick once the old row is hidden.
    QWidget* target = focused == going.setUpButton() ? next.setUpButton() : next.changeButton();
    target->setFocus(Qt::OtherFocusReason);
}

void RoutinesPage::showNames() {
    const auto& routines = loader_->routines();
    if (!routines || routines->size() != places_.size()) {
        return;
    }
    for (std::size_t i = 0; i < places_.size(); ++i) {
        places_[i].look.name = (*routines)[i].name;
        if (places_[i].row != nullptr) {
            places_[i].row->setName(QString::fromStdString(places_[i].look.name));
        }
    }
    if (list_ != nullptr) {
        list_->restack(); // a name may take one line more or less
    }
}

const LearnedRoutine* RoutinesPage::find(const std::string& id) const {
    const auto& routines = loader_->routines();
    if (!routines) {
        return nullptr;
    }
    const auto found = std::find_if(routines->begin(), routines->end(),
                                    [&id](const LearnedRoutine& routine) { return routine.id() == id; });
    return found == routines->end() ? nullptr : &*found;
}

void RoutinesPage::edit(const std::string& id) {
    const LearnedRoutine* routine = find(id);
    if (routine == nullptr || !context_.openEditor) {
        return;
    }
    auto draft = std::make_unique<RoutineDraft>(routine->routine, loader_->series(), false, context_.calendar,
                                                context_.settings, networkNameOf(context_.place));
    context_.openEditor(std::move(draft), false);
}

void RoutinesPage::setUp(const std::string& id) {
    const LearnedRoutine* routine = find(id);
    if (routine == nullptr || context_.autopilot == nullptr) {
        return;
    }
    // Copies: the autopilot may reach back into the page (a reload) before it returns.
    const Routine chosen = routine->routine;
    const std::string name = routine->name;
    context_.autopilot->setUpNow(chosen, name);
}

} // namespace ostrel::ui
