/*
 * Maps a routine's stored mode, trust, demotion and moment onto one outlook, gives each outlook
 * its display words, and reads the demoted routine ids from the settings.
 */
#include "app/autopilot/RoutineTrust.hpp"

#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

namespace ostrel::RoutineTrust {

Outlook outlook(const std::optional<RoutineEdits::Mode>& mode, TrustLevel trust, bool demoted,
                Moment moment) {
    if (mode == RoutineEdits::Mode::off) {
        return Outlook::off;
    }
    // Checked before demotion, so an observed routine with no mode stays learning even when
    // demoted; at its own cue it falls through. Example: no mode, observe, ownCue and not demoted
    // give setsUp.
    if (!mode && moment == Moment::learned && trust == TrustLevel::observe) {
        return Outlook::learning;
    }
    if (mode == RoutineEdits::Mode::ask || demoted) {
        return Outlook::asks;
    }
    return Outlook::setsUp;
}

std::string_view words(Outlook outlook) {
    switch (outlook) {
    case Outlook::setsUp:
        return "Sets up by itself";
    case Outlook::asks:
        return "Asks first";
    case Outlook::off:
        return "Off";
    case Outlook::learning:
        return "Still learning";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

Autopilot::Demoted demoted(const Settings& settings) {
    const std::optional<SettingsValue> stored = settings.get(settingsKeys::demotedRoutines);
    const SettingsArray* array = stored ? stored->as<SettingsArray>() : nullptr;
    if (array == nullptr) {
        return {};
    }
    Autopilot::Demoted ids;
    for (const SettingsValue& element : *array) {
        const std::string* id = element.as<std::string>();
        if (id == nullptr) {
            return {};
        }
        ids.insert(*id);
    }
    return ids;
}

} // namespace ostrel::RoutineTrust
