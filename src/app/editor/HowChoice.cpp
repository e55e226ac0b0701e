/*
 * Keeps the How section's view of a routine's mode in step with the draft. shown() displays a
 * demoted routine's unset or automatic mode as ask until choose() sets chosen_. promotes() reads
 * the draft's mode afresh at save time.
 */
#include "app/editor/HowChoice.hpp"

#include "app/editor/AlsoEdits.hpp"

namespace ostrel {

HowChoice::HowChoice(RoutineDraft& draft, bool demoted) : draft_(draft), demoted_(demoted) {}

bool HowChoice::showsDemoted() const {
    const std::optional<RoutineEdits::Mode>& mode = draft_.edits().mode;
    return demoted_ && !chosen_ && (!mode || *mode == RoutineEdits::Mode::automatic);
}

RoutineEdits::Mode HowChoice::shown() const {
    return showsDemoted() ? RoutineEdits::Mode::ask : AlsoEdits::shownMode(draft_.edits().mode);
}

std::string HowChoice::detail() const {
    const std::string line = AlsoEdits::modeDetail(shown());
    if (showsDemoted()) {
        return line + " You undid it last time, so it asks until you choose Set up by itself.";
    }
    return line;
}

void HowChoice::choose(RoutineEdits::Mode mode) {
    // This compares with what is shown, not with the edits, so clicking "Ask me first" on a
    // demoted routine already shown asking is a no-op and leaves chosen_ false.
    if (mode == shown()) {
        return;
    }
    chosen_ = true;
    AlsoEdits::chooseMode(draft_, mode);
}

// Choosing automatic and then ask leaves chosen_ set, but this is false, because the draft's mode
// now asks.
bool HowChoice::promotes() const {
    return chosen_ && draft_.edits().mode != RoutineEdits::Mode::ask;
}

} // namespace ostrel
