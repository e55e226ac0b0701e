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
    rows_.clear();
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
    const RoutineRow::Wording wording{context_.calendar, context_.platform.workspace,
                                      networkNameOf(context_.place)};
    // A reload keeps every row whose look did not change, so its widgets are not made again, the
    // column keeps its height and the scroll position, and the keyboard stays where it was.
    std::multimap<std::string, RoutineRow*> old;
    for (RoutineRow* row : rows_) {
        old.emplace(row->id(), row);
    }
    std::vector<RoutineRow*> rows;
    rows.reserve(routines->size());
    std::vector<QWidget*> stack;
    stack.reserve(2 * routines->size());
    std::size_t dividers = 0;
    const std::string firstId = routines->front().id();
    for (const LearnedRoutine& routine : *routines) {
        const std::string id = routine.id();
        if (id != firstId) {
            if (dividers == dividers_.size()) {
                dividers_.push_back(new Divider(list_));
            }
            stack.push_back(dividers_[dividers++]);
        }
        const RoutineRow::Look look = RoutineRow::look(routine, loader_->series(), loader_->schedules(), wording);
        RoutineRow* row = nullptr;
        const auto [from, to] = old.equal_range(id);
        const auto same = std::find_if(from, to, [&look](const auto& entry) { return entry.second->shows(look); });
        if (same != to) {
            row = same->second;
            old.erase(same);
            row->setName(QString::fromStdString(look.name));
        } else {
            row = new RoutineRow(look, wording, [this, id] { edit(id); }, [this, id] { setUp(id); }, list_);
            row->setFixedWidth(RoutineRow::rowWidth);
        }
        rows.push_back(row);
        stack.push_back(row);
    }
    rows_ = std::move(rows);
    list_->setWidgets(std::move(stack));
    for (const auto& [id, row] : old) {
        keepFocus(*row);
        retire(row);
    }
    while (dividers_.size() > dividers) {
        retire(dividers_.back());
        dividers_.pop_back();
    }
}

void RoutinesPage::keepFocus(const RoutineRow& going) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !going.isAncestorOf(focused)) {
        return;
    }
    // The keyboard was on a row that a new one replaces: it moves to the same button of the new
    // row, not to whatever Qt would pick once the old row is hidden.
    const auto next = std::find_if(rows_.begin(), rows_.end(),
                                   [&going](const RoutineRow* row) { return row->id() == going.id(); });
    if (next == rows_.end()) {
        return;
    }
    QWidget* target = focused == going.setUpButton() ? (*next)->setUpButton() : (*next)->changeButton();
    target->setFocus(Qt::OtherFocusReason);
}

void RoutinesPage::showNames() {
    const auto& routines = loader_->routines();
    if (!routines || routines->size() != rows_.size()) {
        return;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setName(QString::fromStdString((*routines)[i].name));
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
