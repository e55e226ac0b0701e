#pragma once

#include "core/foundation/Json.hpp"
#include "core/learning/Routine.hpp"

#include <string>
#include <vector>

namespace ostrel::dev {

// What a simulated term taught the application, in words a newcomer reads at a glance: each routine
// that ran, when it runs and what it opens, how often it asked and when it began to act alone, and
// the term's totals. report is the simulation's report (its summary line and one line a routine),
// learned the routines read back from its database, for what each opens. Routines that never ran
// are only counted: a month of a student leaves dozens of moments seen once or twice.
// Routines of the machine's apps are named as its desktop names them.
std::string simulationSummary(const std::vector<json::Value>& report, const std::vector<Routine>& learned);

} // namespace ostrel::dev
