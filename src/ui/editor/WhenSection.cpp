/*
 * Shows a routine draft's "When" moments as a row of removable chips that ends in an "Add a
 * moment" menu, with a link to take in the moment the draft learned and a note when there is no
 * moment at all. The constructor builds the column once and subscribes to the draft, so every
 * draft change runs refresh(). refresh() closes a time pop-over whose cue moved or changed,
 * rebuilds the chips only when the cues or the learned chip's state differ from what is shown, and
 * updates the link and the note. Tapping a time chip opens a TimePicker pop-over that writes each
 * change back into the draft at that chip's index.
 */
#include "ui/editor/WhenSection.hpp"

#include "app/editor/Connected.hpp"
#include "app/editor/MomentMenu.hpp"
#include "app/editor/Pickers.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "app/editor/Wording.hpp"
#include "app/signals/PlaceSignal.hpp"
#include "platform/Platform.hpp"
#include "ui/editor/AddMenu.hpp"
#include "ui/editor/Chip.hpp"
#include "ui/editor/SectionTitle.hpp"
#include "ui/editor/TimePicker.hpp"
#include "ui/theme/FlowRow.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

// Maps each cue kind to the name of the symbol its chip shows; std::visit needs an overload for
// every alternative of the cue's variant, so a new cue kind without a line here does not compile.
QString symbolOf(const Cue& cue) {
    struct Visitor {
        const char* operator()(const Cue::Event&) const { return "calendar"; }
        const char* operator()(const Cue::Time&) const { return "clock"; }
        const char* operator()(const Cue::WiFi&) const { return "wifi"; }
        const char* operator()(const Cue::Display&) const { return "display"; }
        const char* operator()(const Cue::AudioDevice&) const { return "headphones"; }
        const char* operator()(const Cue::App&) const { return "app"; }
    };
    return QString::fromLatin1(std::visit(Visitor{}, cue.value));
}

} // namespace

WhenSection::WhenSection(RoutineDraft& draft, const EditorContext& context, QWidget* parent)
    : QWidget(parent), draft_(draft), context_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SectionTitle("When", "Ostrel sets it up at any of these moments.", this));

    chipBox_ = new QWidget(this);
    flow_ = new FlowRow(7, chipBox_);
    column->addWidget(chipBox_);
    addMenu_ = new AddMenu("Add a moment", chipBox_);
    // The entries come from fillMenu when AddMenu builds the menu, so they reflect the draft and
    // the connected devices at that moment rather than at construction.
    addMenu_->setMenuBuilder([this](QMenu& menu) { fillMenu(menu); });

    learnedLink_ = new SkyLink(QString(), this);
    // Turning learnedWhen on makes the next refresh() hide this link and put the learned chip
    // first in the row.
    connect(learnedLink_, &QAbstractButton::clicked, this,
            [this] { draft_.change([](RoutineEdits& edits) { edits.learnedWhen = true; }); });
    column->addWidget(learnedLink_, 0, Qt::AlignLeft);

    note_ = plainLabel(Fonts::font(12, Fonts::Weight::regular), Sky::inkSoft(), this);
    note_->setText("No moment yet: it only happens when you choose Set up now.");
    note_->setWordWrap(true);
    column->addWidget(note_);

    // watching_ holds the subscription; the first refresh() always rebuilds because shownCues_
    // holds nothing yet.
    watching_ = draft.observe([this](RoutineDraft::Property) { refresh(); });
    refresh();
}

WhenSection::~WhenSection() {
    delete popover_;
}

std::vector<Chip*> WhenSection::chips() const {
    return chips_;
}

TimePicker* WhenSection::timePicker() const {
    // Null when no pop-over is open; otherwise the picker is looked up inside the pop-over window.
    return popover_ ? popover_->findChild<TimePicker*>() : nullptr;
}

void WhenSection::refresh() {
    const RoutineEdits& edits = draft_.edits();
    // The learned chip needs both a learned moment in the draft and learnedWhen set; either alone
    // shows no chip.
    const bool learnedInForce = draft_.learnedMoment() && edits.learnedWhen;
    // The pop-over writes to popoverIndex_, so it is closed once that index is past the end or
    // holds a cue other than the one it last wrote. For example, with cues [time, wifi] and the
    // picker open on 0, removing the time chip leaves [wifi], cues[0] differs from popoverCue_,
    // and the pop-over closes instead of overwriting the Wi-Fi cue.
    if (popover_ && (popoverIndex_ >= edits.cues.size() || !popoverCue_ || edits.cues[popoverIndex_] != *popoverCue_)) {
        popover_->close();
    }
    // Chips are rebuilt only on a real difference, so a refresh caused by another property keeps
    // the existing chip widgets.
    if (!shownCues_ || *shownCues_ != edits.cues || shownLearned_ != learnedInForce) {
        shownCues_ = edits.cues;
        shownLearned_ = learnedInForce;
        rebuildChips();
    }
    // The link is offered only while a learned moment exists and has not been taken in yet.
    const bool linkShown = draft_.learnedMoment() && !edits.learnedWhen;
    if (linkShown) {
        learnedLink_->setText("Also when Ostrel learned it: " + qtext(*draft_.learnedMoment()).toLower());
    }
    learnedLink_->setVisible(linkShown);
    note_->setVisible(edits.cues.empty() && !learnedInForce);
}

void WhenSection::rebuildChips() {
    // addMenu_ is passed to clear() and added back after the chips, so the menu stays last in the
    // row.
    flow_->clear({addMenu_});
    chips_.clear();
    // The learned chip goes first, which shifts every cue chip's position in chips_ by one;
    // editTime depends on that.
    if (shownLearned_) {
        auto* chip = new Chip(qtext(*draft_.learnedMoment()), "sparkles", QImage(),
                              [this] { draft_.change([](RoutineEdits& edits) { edits.learnedWhen = false; }); }, {},
                              chipBox_);
        chips_.push_back(chip);
    }
    const std::vector<Cue>& cues = *shownCues_;
    for (std::size_t index = 0; index < cues.size(); ++index) {
        const Cue& cue = cues[index];
        // Only time cues get a tap action; every other chip can only be removed.
        Chip::Action tap;
        if (std::holds_alternative<Cue::Time>(cue.value)) {
            tap = [this, index] { editTime(index); };
        }
        auto* chip = new Chip(qtext(Wording::words(cue, draft_.series(), context_.calendar, context_.platform.workspace)),
                              symbolOf(cue), QImage(),
                              [this, index] { draft_.removeCue(static_cast<std::ptrdiff_t>(index)); }, tap, chipBox_);
        chips_.push_back(chip);
    }
    for (Chip* chip : chips_) {
        flow_->addWidget(chip);
        chip->show();
    }
    flow_->addWidget(addMenu_);
    chipBox_->updateGeometry();
}

void WhenSection::editTime(std::size_t index) {
    const std::vector<Cue>& cues = draft_.edits().cues;
    // The draft may have changed since the chip was made, so the index and the cue kind are
    // checked again.
    if (index >= cues.size()) {
        return;
    }
    const auto* time = std::get_if<Cue::Time>(&cues[index].value);
    if (time == nullptr) {
        return;
    }
    // Only one pop-over exists at a time; opening another deletes the previous one first.
    delete popover_;
    popoverIndex_ = index;
    popoverCue_ = cues[index];
    QWidget* popover = TimePicker::popover(*time, context_.calendar, [this, index](const Cue::Time& changed) {
        // popoverCue_ is updated before replaceCue so that the refresh() replaceCue triggers finds
        // the cue still matching and keeps the picker open.
        popoverCue_ = Cue{changed};
        draft_.replaceCue(static_cast<std::ptrdiff_t>(index), Cue{changed});
    }, this);
    popover_ = popover;
    QWidget* anchor = this;
    // The chip for cue 2 is chips_[3] when the learned chip is shown; without a matching chip the
    // pop-over anchors to the whole section.
    const std::size_t chipIndex = index + (shownLearned_ ? 1 : 0);
    if (chipIndex < chips_.size()) {
        anchor = chips_[chipIndex];
    }
    popover->adjustSize();
    // The pop-over is a window of its own, so its position is in global coordinates: 6 px below
    // the anchor's bottom-left corner.
    popover->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 6)));
    popover->show();
}

void WhenSection::fillMenu(QMenu& menu) {
    std::optional<PlaceSignal::Network> network;
    // Without a place source, network stays empty and is passed on that way.
    if (context_.place != nullptr) {
        network = context_.place->currentNetwork();
    }
    const auto entries = MomentMenu::entries(draft_.series(), network, Connected::displays(context_.platform.displays),
                                             Connected::audioDevices(context_.platform.audio));
    for (const MomentMenu::Entry& entry : entries) {
        if (!entry.submenu.empty()) {
            QMenu* classes = menu.addMenu(qtext(entry.label));
            for (const MomentMenu::Entry& one : entry.submenu) {
                // Each cue is copied into its action because entries is local and ends with this
                // call.
                const Cue cue = *one.cue;
                classes->addAction(qtext(one.label), this, [this, cue] { draft_.add(cue); });
            }
        } else if (entry.picksApp) {
            menu.addAction(qtext(entry.label), this, [this] {
                // The application is picked only when the entry is chosen; if nothing is picked,
                // nothing is added.
                if (const auto appID = context_.pickers.application()) {
                    draft_.add(Cue{Cue::App{*appID}});
                }
            });
        } else if (entry.cue) {
            const Cue cue = *entry.cue;
            menu.addAction(qtext(entry.label), this, [this, cue] { draft_.add(cue); });
        }
    }
}

} // namespace ostrel::ui
