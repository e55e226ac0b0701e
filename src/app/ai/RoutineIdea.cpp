/*
 * Describes a routine to a language model as a JSON schema, decodes the model's answer into a
 * RoutineIdea, and drafts routine edits from it. schema builds objects whose properties are all
 * required and closed, so the answer must carry every field. fromJSON reads the fields back
 * through Reader, which turns each missing or ill-typed value into an IdeaDecodingError naming the
 * type and property. draft matches the idea's app names against the installed apps, lets the
 * student's own words override the model on hiding, placing windows and the moment, and collects a
 * note for each name it could not resolve. toJSON writes an idea back in the schema's shape.
 */
#include "app/ai/RoutineIdea.hpp"

#include "core/foundation/Graphemes.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/Url.hpp"
#include "core/routines/Phrases.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

namespace ostrel {

namespace {

using Ordered = nlohmann::ordered_json;

// The cases in the order the schema lists them; readCase accepts only their toString names, so a
// Day or Side left out of these arrays can neither be offered to the model nor decoded.
constexpr std::array<Day, 7> allDays = {Day::monday, Day::tuesday,  Day::wednesday, Day::thursday,
                                        Day::friday, Day::saturday, Day::sunday};
constexpr std::array<Side, 3> allSides = {Side::left, Side::right, Side::wholeScreen};
// decodeMoment keeps the kind as free text and never checks it against this list; a kind that
// matches none of these constants gives no cue in momentCue.
constexpr std::array<std::string_view, 7> allKinds = {
    Moment::atTime,     Moment::arriving,      Moment::pluggingDisplay, Moment::connectingHeadphones,
    Moment::openingApp, Moment::classStarting, Moment::onlyWhenAsked};

// The guides of hour and minute; a value outside them is no answer the schema allows.
constexpr std::int64_t maxHour = 23;
constexpr std::int64_t maxMinute = 59;

// The weekday numbers a time cue gets when the model names no days; weekdayNumber gives sunday 1
// and each other day its enum value plus two.
constexpr std::array<std::int64_t, 5> weekdaysMondayToFriday = {2, 3, 4, 5, 6};

// ---- Schema ----------------------------------------------------------------------------------

Ordered described(const char* type, const char* description) {
    // ordered_json keeps insertion order, so "type" comes before "description" in the schema text
    // the model reads.
    Ordered property = Ordered::object();
    property["type"] = type;
    property["description"] = description;
    return property;
}

Ordered stringArray(const char* description) {
    Ordered property = described("array", description);
    property["items"] = Ordered{{"type", "string"}};
    return property;
}

// The enum's toString names as JSON strings, in the order of the array given, for use as an "enum"
// list.
template <class Enum, std::size_t count>
Ordered caseNames(const std::array<Enum, count>& cases) {
    Ordered names = Ordered::array();
    for (Enum one : cases) {
        names.push_back(std::string(toString(one)));
    }
    return names;
}

// An object of the given properties, all of them required and no others allowed.
Ordered objectSchema(Ordered properties) {
    // Every key becomes required, in the order the properties were added; together with
    // additionalProperties false the model can neither drop nor add a field, so optional meaning
    // has to be carried by descriptions such as "Otherwise empty".
    Ordered required = Ordered::array();
    for (const auto& [key, value] : properties.items()) {
        required.push_back(key);
    }
    Ordered schema = Ordered::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = std::move(required);
    schema["additionalProperties"] = false;
    return schema;
}

Ordered appPlaceSchema() {
    Ordered properties = Ordered::object();
    properties["app"] = described("string", "The app, exactly as named in the list of installed apps");
    // side has no description; its enum alone limits it to the toString names of allSides.
    properties["side"] = Ordered{{"type", "string"}, {"enum", caseNames(allSides)}};
    return objectSchema(std::move(properties));
}

Ordered momentSchema() {
    Ordered kinds = Ordered::array();
    for (std::string_view kind : allKinds) {
        kinds.push_back(std::string(kind));
    }
    Ordered properties = Ordered::object();
    properties["kind"] = described("string", "When the routine should happen");
    // The kind is limited only by this enum; hour, minute, days and name stay required for every
    // kind, so the model fills them in even when the kind makes no use of them.
    properties["kind"]["enum"] = std::move(kinds);
    properties["hour"] = described("integer", "For a time: the hour, 0 to 23");
    // These bounds match the ones Reader::bounded enforces on decoding, so an answer outside them
    // is refused rather than clamped.
    properties["hour"]["minimum"] = 0;
    properties["hour"]["maximum"] = maxHour;
    properties["minute"] = described("integer", "For a time: the minute, 0 to 59");
    properties["minute"]["minimum"] = 0;
    properties["minute"]["maximum"] = maxMinute;
    // An empty list is turned into the weekdaysMondayToFriday numbers by timeCue.
    properties["days"] = described("array", "For a time: the days, or empty for every weekday");
    properties["days"]["items"] = Ordered{{"type", "string"}, {"enum", caseNames(allDays)}};
    properties["name"] = described("string", "For opening an app: the app, exactly as named in the list. For a "
                                             "class: the class name. Otherwise empty.");
    return objectSchema(std::move(properties));
}

// ---- Decoding --------------------------------------------------------------------------------

// Reads one object of the answer, property by property in the order asked, with messages that
// name the property and its type.
class Reader {
public:
    // Holds a reference to value, so a Reader must not outlive the JSON it reads; type_ only
    // labels the error messages.
    Reader(const json::Value& value, const char* type) : object_(value), type_(type) {
        if (!value.is_object()) {
            throw IdeaDecodingError(std::string(type_) + ": expected an object, found " + value.type_name());
        }
    }

    template <class T>
    T read(const char* key) const {
        const auto found = object_.find(key);
        // A null counts as missing, so a model that writes null for a field gets the same error as
        // one that leaves the field out.
        if (found == object_.end() || found->is_null()) {
            throw IdeaDecodingError(std::string(type_) + ": missing \"" + key + "\"");
        }
        try {
            // A type mismatch from json::decodeValue is rethrown with the type and key in front,
            // as in RoutineIdea "mute": followed by the decoder's own message.
            return json::decodeValue<T>(*found);
        } catch (const json::DecodingError& error) {
            throw IdeaDecodingError(std::string(type_) + " \"" + key + "\": " + error.what());
        }
    }

    // Same presence check as read, but the value comes back undecoded, for callers that decode it
    // themselves, such as enum strings and nested objects.
    const json::Value& raw(const char* key) const {
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) {
            throw IdeaDecodingError(std::string(type_) + ": missing \"" + key + "\"");
        }
        return *found;
    }

    // Reads an integer and refuses one outside 0 to max: an hour of 24 with max 23 throws Moment
    // "hour": 24 is outside 0 to 23.
    std::int64_t bounded(const char* key, std::int64_t max) const {
        const auto number = read<std::int64_t>(key);
        if (number < 0 || number > max) {
            throw IdeaDecodingError(std::string(type_) + " \"" + key + "\": " + std::to_string(number) +
                                    " is outside 0 to " + std::to_string(max));
        }
        return number;
    }

private:
    const json::Value& object_;
    const char* type_;
};

// A linear search comparing the text with each case's toString name, so matching is exact and
// case-sensitive: "Monday" is refused where "monday" is accepted.
template <class Enum, std::size_t count>
Enum readCase(const json::Value& value, const std::array<Enum, count>& cases, const char* type) {
    if (!value.is_string()) {
        throw IdeaDecodingError(std::string(type) + ": expected a string, found " + value.type_name());
    }
    const auto& text = value.get_ref<const std::string&>();
    for (Enum one : cases) {
        if (text == toString(one)) {
            return one;
        }
    }
    throw IdeaDecodingError("Unexpected value \"" + text + "\" for " + type);
}

// Decodes each element with readOne and stops at the first that throws; an empty array gives an
// empty vector.
template <class T, class ReadOne>
std::vector<T> readArray(const json::Value& value, const char* what, ReadOne readOne) {
    if (!value.is_array()) {
        throw IdeaDecodingError(std::string(what) + ": expected an array, found " + value.type_name());
    }
    std::vector<T> result;
    result.reserve(value.size());
    for (const json::Value& element : value) {
        result.push_back(readOne(element));
    }
    return result;
}

AppPlace decodeAppPlace(const json::Value& value) {
    const Reader reader(value, "AppPlace");
    AppPlace place;
    // The app name is kept as the model wrote it; it is matched against the installed apps only in
    // draft.
    place.app = reader.read<std::string>("app");
    place.side = readCase(reader.raw("side"), allSides, "Side");
    return place;
}

Moment decodeMoment(const json::Value& value) {
    const Reader reader(value, "Moment");
    Moment moment;
    // Any string is accepted as the kind here; the enum in the schema is the only place it is
    // limited.
    moment.kind = reader.read<std::string>("kind");
    moment.hour = reader.bounded("hour", maxHour);
    moment.minute = reader.bounded("minute", maxMinute);
    moment.days = readArray<Day>(reader.raw("days"), "Moment \"days\"",
                                 [](const json::Value& day) { return readCase(day, allDays, "Day"); });
    moment.name = reader.read<std::string>("name");
    return moment;
}

// ---- Drafting --------------------------------------------------------------------------------

std::string couldNotFindApp(const std::string& name) {
    return "Couldn't find an app called " + name + ".";
}

// The first user-perceived character upper-cased, the same in every locale; the rest as it is.
std::string capitalisedFirst(const std::string& text) {
    // Works on grapheme clusters, so a letter followed by combining marks is upper-cased as one
    // unit; an empty text has no cluster and comes back unchanged.
    const auto clusters = graphemeClusters(text);
    if (clusters.empty()) {
        return text;
    }
    const std::string_view first = clusters.front();
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name gives root casing, so the result does not depend on the user's locale;
    // a first cluster "é" becomes "É", and "ß" becomes "SS", which makes the string longer.
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(first.data(), static_cast<int32_t>(first.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) {
        // On an ICU failure the text is returned untouched rather than half-built.
        return text;
    }
    // The clusters are views into text, so the rest starts where the first one ends.
    result.append(text, static_cast<std::size_t>(first.data() + first.size() - text.data()));
    return result;
}

// A page for a web address the model wrote, or nothing when it is no web page: a text without a
// scheme is taken as https; only http and https with a host are kept.
std::optional<Item> page(const std::string& website) {
    const std::string full = website.find("://") == std::string::npos ? "https://" + website : website;
    const auto url = Url::parse(full);
    // A parse failure, a missing scheme or an empty host each drop the address without any note
    // for the student.
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) {
        return std::nullopt;
    }
    const std::string scheme = text::lowercased(*url->scheme());
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    return Item::page(url->text());
}

bool containsText(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Lower-cased and composed, so that containment is that of Unicode text.
std::string folded(const std::string& text) {
    // Lower-casing and then composing makes two texts that differ only in letter case, or in
    // composed versus decomposed accents, compare equal.
    return text::composed(text::lowercased(text));
}

// Maps a moment named by the student's words onto the schema's kind strings; any Phrases::Moment
// not listed in the switch falls through to onlyWhenAsked, which momentCue turns into no cue.
std::string_view kindOf(Phrases::Moment moment) {
    switch (moment) {
    case Phrases::Moment::time:
        return Moment::atTime;
    case Phrases::Moment::arriving:
        return Moment::arriving;
    case Phrases::Moment::display:
        return Moment::pluggingDisplay;
    case Phrases::Moment::headphones:
        return Moment::connectingHeadphones;
    case Phrases::Moment::openApp:
        return Moment::openingApp;
    }
    return Moment::onlyWhenAsked;
}

bool addsApp(const std::vector<Item>& added, const std::string& bundleID) {
    // Builds the app item for the bundle id and compares whole items; when Item::app gives
    // nothing, the app counts as not added.
    const auto item = Item::app(bundleID);
    return item && std::find(added.begin(), added.end(), *item) != added.end();
}

// The apps the model opens, each matched against the installed apps; a note for each it names
// that is not installed.
void addOpenedApps(const std::vector<std::string>& apps, const std::vector<InstalledApps::App>& installed,
                   std::vector<Item>& added, std::vector<std::string>& notes) {
    for (const std::string& app : apps) {
        // An unmatched name gets a note only when it is not empty; an empty name is dropped
        // without one.
        if (const auto bundleID = InstalledApps::match(app, installed)) {
            if (auto item = Item::app(*bundleID)) {
                added.push_back(std::move(*item));
            }
        } else if (!app.empty()) {
            notes.push_back(couldNotFindApp(app));
        }
    }
}

void addWebsites(const std::vector<std::string>& websites, std::vector<Item>& added) {
    for (const std::string& website : websites) {
        // Addresses that page rejects are dropped without a note, unlike apps that are not
        // installed.
        if (auto item = page(website)) {
            added.push_back(std::move(*item));
        }
    }
}

// The installed apps, by bundle id, that the student's words ask to hide.
std::set<std::string, text::Less> appsWordsHide(const std::string& words,
                                                const std::vector<InstalledApps::App>& installed) {
    // Phrases::hidden is given the installed names so it can find them in the words; each name it
    // returns is matched back to a bundle id, and the set keeps these in text::Less order.
    std::vector<std::string> installedNames;
    installedNames.reserve(installed.size());
    for (const auto& app : installed) {
        installedNames.push_back(app.name);
    }
    std::set<std::string, text::Less> hidden;
    for (const std::string& hiddenName : Phrases::hidden(words, installedNames)) {
        if (auto bundleID = InstalledApps::match(hiddenName, installed)) {
            hidden.insert(std::move(*bundleID));
        }
    }
    return hidden;
}

// Each placed app's side in the layout, the app opened when it is not yet; a note for each app
// that is not installed.
void placeWindows(const std::vector<AppPlace>& places, const std::vector<InstalledApps::App>& installed,
                  RoutineEdits& edits, std::vector<std::string>& notes) {
    for (const AppPlace& place : places) {
        // A placed app that the model did not list under apps is still opened, and addsApp keeps
        // it from being added twice; a second place for the same app replaces the first side
        // through insert_or_assign.
        const auto bundleID = InstalledApps::match(place.app, installed);
        if (!bundleID) {
            if (!place.app.empty()) {
                notes.push_back(couldNotFindApp(place.app));
            }
            continue;
        }
        if (!addsApp(edits.added, *bundleID)) {
            if (auto item = Item::app(*bundleID)) {
                edits.added.push_back(std::move(*item));
            }
        }
        switch (place.side) {
        case Side::left:
            edits.layout.insert_or_assign(*bundleID, RoutineEdits::Placement::left());
            break;
        case Side::right:
            edits.layout.insert_or_assign(*bundleID, RoutineEdits::Placement::right());
            break;
        case Side::wholeScreen:
            edits.layout.insert_or_assign(*bundleID, RoutineEdits::Placement::full());
            break;
        }
    }
}

// The apps the words hide and the model hides put away, in bundle id order, unless the routine
// opens them; a note for each the model names that is not installed.
void putAppsAway(const std::vector<std::string>& hide, std::set<std::string, text::Less> putAway,
                 const std::vector<InstalledApps::App>& installed, RoutineEdits& edits,
                 std::vector<std::string>& notes) {
    // putAway arrives holding the apps the words hide and gains the model's here; as a set, it
    // holds an app named both ways only once.
    for (const std::string& app : hide) {
        if (auto bundleID = InstalledApps::match(app, installed)) {
            putAway.insert(std::move(*bundleID));
        } else if (!app.empty()) {
            notes.push_back(couldNotFindApp(app));
        }
    }
    for (const std::string& bundleID : putAway) {
        // Any app in added at this point, whether the model opened it or placeWindows did, is
        // skipped, so the routine never both opens and puts away the same app.
        if (!addsApp(edits.added, bundleID)) {
            edits.putAway.push_back(bundleID);
        }
    }
}

Cue timeCue(const Moment& when) {
    Cue::Time time;
    // With no days the weekdaysMondayToFriday numbers are used; otherwise each day is converted
    // and the numbers sorted, so [friday, sunday] starts with sunday's 1.
    if (when.days.empty()) {
        time.weekdays.assign(weekdaysMondayToFriday.begin(), weekdaysMondayToFriday.end());
    } else {
        for (Day day : when.days) {
            time.weekdays.push_back(weekdayNumber(day));
        }
        std::sort(time.weekdays.begin(), time.weekdays.end());
    }
    // Minutes since midnight: 7:30 gives 7 * 60 + 30 = 450; for a decoded idea the bounds on hour
    // and minute keep this within 0 to 1439.
    time.minute = when.hour * 60 + when.minute;
    return Cue{std::move(time)};
}

// The class whose title holds the name the model gave, or is held in it.
std::optional<Cue> classCue(const std::string& name, const std::vector<CalendarSeries>& series,
                            std::vector<std::string>& notes) {
    // Takes the first series, in the order given, whose folded title contains the folded name or
    // is contained in it: "Calc" finds "Calc II Lecture", and "Calculus lecture notes" finds a
    // series titled "Calculus lecture".
    const std::string wanted = folded(name);
    const auto found = std::find_if(series.begin(), series.end(), [&](const CalendarSeries& one) {
        // An untitled series would likewise stand in every name.
        const std::string title = folded(one.title);
        return containsText(title, wanted) || (!title.empty() && containsText(wanted, title));
    });
    if (found == series.end()) {
        notes.push_back("Couldn't find a class called " + name + " in your calendar.");
        return std::nullopt;
    }
    return Cue{Cue::Event{found->key}};
}

// The cue of the kind of moment, made from what is connected now; a note for the student when
// there is nothing to make it from.
std::optional<Cue> momentCue(std::string_view kind, const Moment& when,
                             const RoutineIdea::Surroundings& surroundings, std::vector<std::string>& notes) {
    // atTime always gives a cue; every other kind gives one only when the surroundings or the name
    // supply it, and otherwise adds a note, except that an empty name, onlyWhenAsked or an unknown
    // kind gives neither cue nor note.
    if (kind == Moment::atTime) {
        return timeCue(when);
    }
    if (kind == Moment::arriving) {
        if (const auto& network = surroundings.network) {
            // The note is added even though a cue is returned, so the student learns the routine
            // is tied to the network they are on now.
            notes.push_back("It'll happen on the " + network->name + " Wi-Fi, the network you're on now.");
            return Cue{Cue::WiFi{network->hash, network->name}};
        }
        notes.emplace_back("Connect to the Wi-Fi there, then add it under When.");
    } else if (kind == Moment::pluggingDisplay) {
        if (!surroundings.displays.empty()) {
            // When several displays are connected only the first is taken; the same holds for the
            // audio devices below.
            const auto& display = surroundings.displays.front();
            return Cue{Cue::Display{display.uuid, display.name}};
        }
        notes.emplace_back("Plug the display in, then add it under When.");
    } else if (kind == Moment::connectingHeadphones) {
        if (!surroundings.audio.empty()) {
            const auto& device = surroundings.audio.front();
            return Cue{Cue::AudioDevice{device.uid, device.name}};
        }
        notes.emplace_back("Connect the headphones, then add them under When.");
    } else if (kind == Moment::openingApp) {
        // when.name is matched against surroundings.apps, the same installed list that draft uses
        // for the apps it opens.
        if (auto bundleID = InstalledApps::match(when.name, surroundings.apps)) {
            return Cue{Cue::App{std::move(*bundleID)}};
        }
        if (!when.name.empty()) {
            notes.push_back(couldNotFindApp(when.name));
        }
    } else if (kind == Moment::classStarting && !when.name.empty()) {
        // An empty name is part of every title: it would pick the first class at random.
        return classCue(when.name, surroundings.series, notes);
    }
    return std::nullopt;
}

} // namespace

// These names are the schema's enum values and what readCase compares with, so changing one
// changes what the model must write; the empty string only covers values outside the enum.
std::string_view toString(Day day) {
    switch (day) {
    case Day::monday:
        return "monday";
    case Day::tuesday:
        return "tuesday";
    case Day::wednesday:
        return "wednesday";
    case Day::thursday:
        return "thursday";
    case Day::friday:
        return "friday";
    case Day::saturday:
        return "saturday";
    case Day::sunday:
        return "sunday";
    }
    return "";
}

std::string_view toString(Side side) {
    switch (side) {
    case Side::left:
        return "left";
    case Side::right:
        return "right";
    case Side::wholeScreen:
        return "wholeScreen";
    }
    return "";
}

std::int64_t weekdayNumber(Day day) {
    // Sunday is 1 and every other day is its enum value plus two, so the numbering follows the
    // order of Day's enumerators.
    return day == Day::sunday ? 1 : static_cast<std::int64_t>(day) + 2;
}

// The order of the properties here is the order of "required" and of the schema text the model
// sees; all of them are required, so an idea with nothing to hide still carries an empty hide
// array.
nlohmann::ordered_json RoutineIdea::schema() {
    Ordered properties = Ordered::object();
    properties["name"] =
        described("string", "A short name for the routine, one to three words, such as Calc lecture, Desk or Gym");
    properties["apps"] = stringArray("Apps to open, each exactly as named in the list of installed apps");
    properties["websites"] = stringArray("Web addresses to open, only if the student named a website");
    properties["places"] = described("array", "Where each app's window goes, only for apps the student placed");
    properties["places"]["items"] = appPlaceSchema();
    properties["hide"] = stringArray("Apps to hide, only if the student asked to hide or close them");
    properties["mute"] = described("boolean", "Whether to mute the computer's sound");
    properties["when"] = momentSchema();
    return objectSchema(std::move(properties));
}

// A parse error is rethrown as IdeaDecodingError, so callers catch a single type both for
// malformed JSON and for a wrong shape.
RoutineIdea RoutineIdea::decode(std::string_view text) {
    json::Value value;
    try {
        value = json::parse(text);
    } catch (const json::DecodingError& error) {
        throw IdeaDecodingError(error.what());
    }
    return fromJSON(value);
}

// Only the listed properties are read and any others are ignored; the first one that is missing or
// of the wrong type throws.
RoutineIdea RoutineIdea::fromJSON(const json::Value& value) {
    const Reader reader(value, "RoutineIdea");
    RoutineIdea idea;
    idea.name = reader.read<std::string>("name");
    idea.apps = reader.read<std::vector<std::string>>("apps");
    idea.websites = reader.read<std::vector<std::string>>("websites");
    idea.places = readArray<AppPlace>(reader.raw("places"), "RoutineIdea \"places\"", decodeAppPlace);
    idea.hide = reader.read<std::vector<std::string>>("hide");
    idea.mute = reader.read<bool>("mute");
    idea.when = decodeMoment(reader.raw("when"));
    return idea;
}

// Writes the same keys and nesting as the schema, with Day and Side as their toString names, in
// the shape that fromJSON reads.
nlohmann::ordered_json RoutineIdea::toJSON() const {
    Ordered placesJSON = Ordered::array();
    for (const AppPlace& place : places) {
        Ordered one = Ordered::object();
        one["app"] = place.app;
        one["side"] = std::string(toString(place.side));
        placesJSON.push_back(std::move(one));
    }
    Ordered daysJSON = Ordered::array();
    for (Day day : when.days) {
        daysJSON.push_back(std::string(toString(day)));
    }
    Ordered whenJSON = Ordered::object();
    whenJSON["kind"] = when.kind;
    whenJSON["hour"] = when.hour;
    whenJSON["minute"] = when.minute;
    whenJSON["days"] = std::move(daysJSON);
    whenJSON["name"] = when.name;

    Ordered result = Ordered::object();
    result["name"] = name;
    result["apps"] = apps;
    result["websites"] = websites;
    result["places"] = std::move(placesJSON);
    result["hide"] = hide;
    result["mute"] = mute;
    result["when"] = std::move(whenJSON);
    return result;
}

// The steps run in a fixed order: apps and websites are added, apps the words hide are removed
// from them, windows are placed (which can add apps back), putting away skips anything added, and
// the moment cue comes last.
Described RoutineIdea::draft(const std::string& words, const Surroundings& surroundings) const {
    const auto& installed = surroundings.apps;
    Described result;
    RoutineEdits& edits = result.edits;
    std::vector<std::string>& notes = result.notes;

    // An empty name leaves edits.name as it was rather than blanking it.
    if (!name.empty()) {
        edits.name = capitalisedFirst(name);
    }
    addOpenedApps(apps, installed, edits.added, notes);
    addWebsites(websites, edits.added);

    // What the student's own words ask to hide wins over what the model opens.
    const std::set<std::string, text::Less> wordHidden = appsWordsHide(words, installed);
    // Only app items are removed; web pages stay whatever the words say.
    std::erase_if(edits.added, [&](const Item& item) {
        const auto* app = std::get_if<Item::App>(&item.value());
        return app != nullptr && wordHidden.contains(app->bundleID);
    });

    // Places come from the model but only count when the words speak of placing windows.
    if (Phrases::placesWindows(words)) {
        placeWindows(places, installed, edits, notes);
    }
    // wordHidden is copied into putAppsAway's set, which then adds the model's hide list to it.
    putAppsAway(hide, wordHidden, installed, edits, notes);
    edits.mute = mute;

    const auto spoken = Phrases::moment(words);
    // A moment named in the student's words overrides the model's kind, while hour, minute, days
    // and name still come from the model's when.
    const std::string_view kind = spoken ? kindOf(*spoken) : std::string_view(when.kind);
    if (auto cue = momentCue(kind, when, surroundings, notes)) {
        edits.cues.push_back(std::move(*cue));
    }
    return result;
}

} // namespace ostrel
