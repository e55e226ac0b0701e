#pragma once

#include "app/ai/InstalledApps.hpp"

#include <string_view>
#include <vector>

// How the editor's app chooser finds an installed app by what the student types: by its name,
// whatever the case and accents ("ecran" finds "Écran", "LIBRE calc" finds "LibreOffice Calc"),
// each typed word anywhere in the name. The chooser lists the apps in the order the student reads
// names, and while they type, the names that begin with what they typed come first.
//
// Pure: the apps are given, nothing is read.
namespace ostrel::AppSearch {

// Whether an app called name answers query: every word of the query (split at white space) is
// part of the name, both compared as text::folded() has them. A query of no words answers every
// name.
bool matches(std::string_view name, std::string_view query);

// The apps sorted by name as a student reads names: by their folded names, then as written (so
// "calculator" and "Calendar" keep to the alphabet, whatever their case), then by id. Stable.
std::vector<InstalledApps::App> byName(std::vector<InstalledApps::App> apps);

// The apps that match query, in the order given except that a name beginning with the query's
// first word comes before a name with a later word beginning with it, which comes before a name
// that holds it elsewhere. A query of no words gives every app.
std::vector<InstalledApps::App> filter(const std::vector<InstalledApps::App>& apps, std::string_view query);

} // namespace ostrel::AppSearch
