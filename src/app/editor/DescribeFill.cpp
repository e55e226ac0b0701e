/*
 * Drives the describe card: the words and availability change through the notifier so observers
 * see each change, and probe() asks the model whether it can answer. fill() gathers the
 * surroundings on main and may scan installed apps on the worker. ask() then hands everything to
 * Describe::routine, and finish() writes the outcome. fill() sets working_ to true and only
 * finish() sets it back, which blocks a second fill in between.
 */
#include "app/editor/DescribeFill.hpp"

#include "app/ai/Describe.hpp"
#include "app/ai/OnDevice.hpp"
#include "app/editor/Connected.hpp"

#include <utility>

namespace ostrel {

DescribeFill::DescribeFill(RoutineDraft& draft, Sources sources) : draft_(draft), sources_(std::move(sources)) {}

DescribeFill::~DescribeFill() = default;

void DescribeFill::setWords(std::string words) {
    notifier_.assign(words_, std::move(words), Property::words);
}

bool DescribeFill::usable() const {
    // No answer yet counts as usable, so the field shows before the first probe returns.
    return !availability_ || *availability_ == ModelAvailability::available;
}

std::string DescribeFill::unavailableReason() const {
    return usable() ? std::string() : OnDevice::unavailableReason(*availability_);
}

bool DescribeFill::settingsCanHelp() const {
    return availability_ == ModelAvailability::notEnabled;
}

bool DescribeFill::canFill() const {
    if (working_) {
        return false;
    }
    // Only spaces and tabs count as blank, so a lone line break is enough to fill.
    return words_.find_first_not_of(" \t") != std::string::npos;
}

void DescribeFill::probe() {
    // Without a model, any pending probe is dropped first, so a late answer cannot overwrite the
    // `other` set here.
    if (sources_.model == nullptr) {
        probing_.cancel();
        notifier_.assign(availability_, std::optional(ModelAvailability::other), Property::availability);
        return;
    }
    probing_ = sources_.model->probe([this](ModelAvailability found) {
        notifier_.assign(availability_, std::optional(found), Property::availability);
    });
}

bool DescribeFill::fill() {
    if (!canFill()) {
        return false;
    }
    // The failure is cleared and working is set before anything is gathered, so observers see the
    // card busy at once.
    notifier_.assign(failure_, std::nullopt, Property::failure);
    notifier_.assign(working_, true, Property::working);

    // What is true now, when the student pressed the button; only the app scan waits for the worker.
    RoutineIdea::Surroundings surroundings;
    surroundings.series = draft_.series();
    if (sources_.network) {
        surroundings.network = sources_.network();
    }
    if (sources_.displays != nullptr) {
        for (Connected::Display& display : Connected::displays(*sources_.displays)) {
            surroundings.displays.push_back({std::move(display.uuid), std::move(display.name)});
        }
    }
    if (sources_.audio != nullptr) {
        surroundings.audio = Connected::audioDevices(*sources_.audio);
    }

    // The words as typed now: an edit during the scan belongs to the next fill.
    std::string words = words_;
    if (!sources_.installedApps) {
        ask(std::move(words), std::move(surroundings));
        return true;
    }
    auto back = guard_.wrap([this, words = std::move(words)](RoutineIdea::Surroundings& gathered) {
        ask(words, std::move(gathered));
    });
    // The worker task holds the scan function, main's executor and owned values; this object is
    // reached only through back, which is posted to run on main.
    sources_.worker.post([scan = sources_.installedApps, &main = sources_.main, back = std::move(back),
                          surroundings = std::move(surroundings)]() mutable {
        surroundings.apps = scan();
        main.post([back = std::move(back), surroundings = std::move(surroundings)]() mutable { back(surroundings); });
    });
    return true;
}

void DescribeFill::ask(const std::string& words, RoutineIdea::Surroundings surroundings) {
    if (sources_.model == nullptr) {
        // With no model, a fill still ends, as a failure, so working returns to false.
        finish(nullptr);
        return;
    }
    // Any outcome that is not Described reaches finish as null, which shows failureText.
    describing_ = Describe::routine(words, std::move(surroundings), *sources_.model,
                                    [this](const Describe::Outcome& outcome) { finish(std::get_if<Described>(&outcome)); });
}

void DescribeFill::finish(const Described* described) {
    if (described != nullptr) {
        RoutineEdits edits = described->edits;
        // A made routine keeps the moment its draft was made, whatever the model wrote.
        edits.created = draft_.edits().created;
        draft_.setEdits(std::move(edits));
        notifier_.assign(notes_, described->notes, Property::notes);
    } else {
        notifier_.assign(failure_, std::optional<std::string>(failureText), Property::failure);
    }
    // working goes false last, after the draft and the notes or the failure are already in place.
    notifier_.assign(working_, false, Property::working);
}

} // namespace ostrel
