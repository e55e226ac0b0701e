/*
 * The Also rows of the routine editor, each control writing a single field of the draft through
 * draft_.change(). Every change to the draft calls refresh(), which sets every control again from
 * the draft. The refreshing_ flag stops the switches' toggled signals, which setChecked() also
 * emits, from writing those same values back. Each time the section is shown, the shortcuts are
 * listed on the worker. The answer comes back on the main executor through a call wrapped by
 * guard_, and reaches setShortcuts() only while the section is still alive.
 */
#include "ui/editor/AlsoSection.hpp"

#include "app/autopilot/Shortcuts.hpp"
#include "app/editor/AlsoEdits.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "platform/Runtime.hpp"
#include "ui/editor/EditorStyle.hpp"
#include "ui/editor/SectionTitle.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkySwitch.hpp"

#include <QComboBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ostrel::ui {

AlsoSection::AlsoSection(RoutineDraft& draft, Runtime& runtime, CommandRunner& commands, QWidget* parent)
    : QWidget(parent), draft_(draft), runtime_(runtime), commands_(commands) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionTitle("Also", QString(), this));

    mute_ = new SkySwitch("Mute the computer", this);
    // setChecked() in refresh() emits toggled as well; the flag lets only a click by the student
    // reach the draft.
    connect(mute_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!refreshing_) {
            draft_.change([on](RoutineEdits& edits) { edits.mute = on; });
        }
    });
    column->addWidget(row("Mute the computer", "Sound comes back when you undo or tidy up.", mute_));

    pickUp_ = new SkySwitch("Pick up where you left off", this);
    connect(pickUp_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!refreshing_) {
            draft_.change([on](RoutineEdits& edits) { edits.pickUp = on; });
        }
    });
    column->addWidget(row("Pick up where you left off", "Also reopens the files and pages from last time.", pickUp_));

    tidyUp_ = new QComboBox(this);
    styleChoiceBox(tidyUp_);
    for (const AlsoEdits::Choice& choice : AlsoEdits::tidyUpChoices()) {
        tidyUp_->addItem(QString::fromStdString(choice.title));
    }
    // activated is emitted only for the student's own choice, never for setCurrentIndex(), so no
    // refreshing_ check is needed here. An index outside the choices is ignored.
    connect(tidyUp_, &QComboBox::activated, this, [this](int index) {
        const auto& choices = AlsoEdits::tidyUpChoices();
        if (index >= 0 && index < static_cast<int>(choices.size())) {
            const auto mode = choices[static_cast<std::size_t>(index)].mode;
            draft_.change([mode](RoutineEdits& edits) { edits.tidyUp = mode; });
        }
    });
    tidyUpRow_ = row("When class is over", "Put away what Ostrel opened, and bring sound back.", tidyUp_);
    column->addWidget(tidyUpRow_);

    shortcut_ = new QComboBox(this);
    styleChoiceBox(shortcut_);
    // Index 0 is "None", which stores no shortcut. Index i stores shortcuts_[i - 1]: with the list
    // ["Focus", "Read"], index 2 stores "Read".
    connect(shortcut_, &QComboBox::activated, this, [this](int index) {
        std::optional<std::string> name;
        if (index > 0 && index <= static_cast<int>(shortcuts_.size())) {
            name = shortcuts_[static_cast<std::size_t>(index - 1)];
        }
        draft_.change([&name](RoutineEdits& edits) { edits.shortcut = name; });
    });
    column->addWidget(row("Run a Shortcut", "Such as one that turns on Do Not Disturb.", shortcut_, &shortcutLine_));

    // Any property change redraws the whole section. The subscription lasts as long as watching_.
    watching_ = draft.observe([this](RoutineDraft::Property) { refresh(); });
    refresh();
}

// Invalidated in the body, before any member is destroyed, so a wrapped answer still queued on the
// main executor no longer calls into the section.
AlsoSection::~AlsoSection() {
    guard_.invalidate();
}

// The title and detail are stacked on the left and take the stretch, and the control sits on the
// right, centred vertically. A note label, when asked for, is handed back through note and starts
// hidden.
QWidget* AlsoSection::row(const QString& title, const QString& detail, QWidget* control, QLabel** note) {
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QVBoxLayout;
    label->setSpacing(1);
    QLabel* titleLabel = plainLabel(Fonts::font(14, Fonts::Weight::semibold), Sky::ink(), line);
    titleLabel->setText(title);
    label->addWidget(titleLabel);
    QLabel* detailLabel = plainLabel(Fonts::font(12, Fonts::Weight::regular), Sky::inkSoft(), line);
    detailLabel->setText(detail);
    detailLabel->setWordWrap(true);
    label->addWidget(detailLabel);
    if (note != nullptr) {
        // Said in the row's own words where the control has nothing to offer.
        *note = plainLabel(Fonts::font(12, Fonts::Weight::medium), Sky::ink(), line);
        (*note)->setWordWrap(true);
        (*note)->hide();
        label->addSpacing(3);
        label->addWidget(*note);
    }
    layout->addLayout(label, 1);
    layout->addSpacing(12);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return line;
}

void AlsoSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Finding the tool is a look along the PATH: asked here, so the row is right from the start;
    // listing may take the tool a while and goes to the worker.
    toolFound_ = commands_.availability().available;
    refresh();
    // The worker's task captures the runner and the executor, never this: only the guarded apply
    // can reach the section.
    CommandRunner& commands = commands_;
    Executor& main = runtime_.main();
    auto apply = guard_.wrap(
        [this](std::vector<std::string> names, bool found) { setShortcuts(std::move(names), found); });
    runtime_.worker().post([&commands, &main, apply]() mutable {
        const bool found = commands.availability().available;
        std::vector<std::string> names = found ? Shortcuts(commands).names() : std::vector<std::string>{};
        // The list and whether the tool was found are moved into the task posted back to the main
        // executor, where apply runs them on the GUI thread.
        main.post([apply, names = std::move(names), found]() mutable { apply(std::move(names), found); });
    });
}

void AlsoSection::setShortcuts(std::vector<std::string> names, bool toolFound) {
    shortcuts_ = std::move(names);
    toolFound_ = toolFound;
    // Records that a listing has arrived. Together with the rest, it is passed to
    // AlsoEdits::shortcutLine() to choose the row's wording.
    listed_ = true;
    refresh();
}

void AlsoSection::refresh() {
    refreshing_ = true;
    const RoutineEdits& edits = draft_.edits();
    mute_->setChecked(edits.mute);
    pickUp_->setChecked(edits.pickUp);
    tidyUpRow_->setVisible(draft_.hasEvent());
    const auto& tidyChoices = AlsoEdits::tidyUpChoices();
    // When no choice matches the stored mode, the box keeps whatever index it had.
    for (std::size_t i = 0; i < tidyChoices.size(); ++i) {
        if (tidyChoices[i].mode == edits.tidyUp) {
            tidyUp_->setCurrentIndex(static_cast<int>(i));
        }
    }
    // Rebuilt on every refresh. clear(), addItem() and setCurrentIndex() do not emit activated, so
    // none of this writes to the draft.
    shortcut_->clear();
    shortcut_->addItem("None");
    // A stored shortcut starts at -1 and stays there when the list lacks it. The box then shows no
    // choice, while the draft keeps the name: a stored "Focus" against the list ["Read"] gives -1.
    int chosen = edits.shortcut ? -1 : 0;
    for (std::size_t i = 0; i < shortcuts_.size(); ++i) {
        shortcut_->addItem(QString::fromStdString(shortcuts_[i]));
        if (edits.shortcut && *edits.shortcut == shortcuts_[i]) {
            chosen = static_cast<int>(i) + 1;
        }
    }
    shortcut_->setCurrentIndex(chosen);
    // An empty line shows the picker. Any other text takes the picker's place.
    const std::string line = AlsoEdits::shortcutLine(toolFound_, listed_, shortcuts_, edits.shortcut);
    shortcutLine_->setText(QString::fromStdString(line));
    shortcutLine_->setVisible(!line.empty());
    shortcut_->setVisible(line.empty());
    refreshing_ = false;
}

} // namespace ostrel::ui
