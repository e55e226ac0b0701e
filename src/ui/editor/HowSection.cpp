/*
 * Builds the How section: a title over one capsule button per mode choice from AlsoEdits, in that
 * order. Clicks go to the HowChoice, and both clicks and every draft change redraw which button is
 * chosen and the title's line.
 */
#include "ui/editor/HowSection.hpp"

#include "app/editor/AlsoEdits.hpp"
#include "app/editor/HowChoice.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "ui/editor/ChoiceButton.hpp"
#include "ui/editor/SectionTitle.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ostrel::ui {

HowSection::HowSection(RoutineDraft& draft, HowChoice& choice, QWidget* parent) : QWidget(parent), choice_(choice) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    title_ = new SectionTitle("How", QString::fromStdString(choice_.detail()), this);
    column->addWidget(title_);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (const AlsoEdits::Choice& choice : AlsoEdits::modeChoices()) {
        auto* button = new ChoiceButton(QString::fromStdString(choice.title), this);
        const RoutineEdits::Mode mode = *choice.mode;
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            choice_.choose(mode);
            refresh(); // a choice that leaves the edits as they were still changes what is shown
        });
        row->addWidget(button);
        choices_.push_back(button);
    }
    row->addStretch();
    column->addLayout(row);
    // Kept in watching_, so every draft change redraws the section for as long as the subscription
    // is held.
    watching_ = draft.observe([this](RoutineDraft::Property) { refresh(); });
    refresh();
}

void HowSection::refresh() {
    const RoutineEdits::Mode shown = choice_.shown();
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        // Buttons were added in modeChoices' order, so index i pairs a button with its choice; a
        // button is chosen when its mode equals the one shown.
        static_cast<ChoiceButton*>(choices_[i])->setChosen(AlsoEdits::modeChoices()[i].mode == shown);
    }
    title_->setDetail(QString::fromStdString(choice_.detail()));
}

} // namespace ostrel::ui
