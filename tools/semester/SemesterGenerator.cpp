/*
 * Generates a simulated semester of a student's computer use, one day at a time, from a timetable
 * built from the options' seed. SemesterGenerator checks the options and keeps all its state in
 * State. Each nextDay call reseeds the day's random stream, plans the day's sessions with plan,
 * and runs simulate on each session in order. simulate wakes the computer, handles class arrivals,
 * habits, settling and small actions, and runs queued errands until the session ends. The day's
 * observation target sets the mean gap between actions. generateSemester and writeSemester drive
 * nextDay to the end, either collecting the days or appending them to a Store with weekly calendar
 * syncs.
 */
#include "semester/SemesterGenerator.hpp"

#include "core/episodes/Item.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/store/Store.hpp"
#include "semester/Random.hpp"
#include "semester/SimulatedComputer.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <stdexcept>

namespace ostrel::semester {

namespace {

// Times are epoch milliseconds throughout. These constants scale the random minute and second
// draws and the fixed spans below.
constexpr std::int64_t second = 1'000;
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t hour = 3'600'000;
// Days the calendar holds beyond the semester, as a calendar source looks ahead.
constexpr int calendarLookAhead = 14;
// From these days on the application asks, and later sets classes up by itself.
constexpr int firstAsking = 10;
// Both are day indexes. From firstAsking on, a recurring class may get a scripted answer. From
// firstAutomatic on, some of those draws become automatic setups instead (see arriveAtClass).
constexpr int firstAutomatic = 28;

// Picked from for extra steps in bringUp, for campus habits, and for most browse actions in
// fidget.
const std::vector<std::string> generalPages = {
    "https://www.google.com/search?q=eigenvalues+explained",
    "https://www.google.com/search?q=python+list+comprehension",
    "https://en.wikipedia.org/wiki/Gaussian_elimination",
    "https://en.wikipedia.org/wiki/Opportunity_cost",
    "https://www.youtube.com/watch?v=fNk_zzaMoSs",
    "https://www.youtube.com/watch?v=aircAruvnKk",
    "https://stackoverflow.com/questions/11227809/why-is-processing-a-sorted-array-faster",
    "https://www.reddit.com/r/learnmath/",
    "https://www.reddit.com/r/college/",
    "https://news.ycombinator.com/",
    "https://www.theguardian.com/international",
    "https://www.bbc.com/news",
    "https://github.com/trending",
    "https://www.deepl.com/translator",
    "https://learn.uni-example.edu/my/",
    "https://www.amazon.de/gp/cart/view.html",
};
// Drawn only in home sessions: in evening habits and in some browse actions.
const std::vector<std::string> eveningPages = {
    "https://www.netflix.com/browse",
    "https://www.youtube.com/feed/subscriptions",
    "https://open.spotify.com/playlist/37i9dQZF1DX8NTLI2TtZa6",
    "https://www.instagram.com/",
};
// A page is picked from these on every privatePage action, but it is shown only away from home.
const std::vector<std::string> privatePages = {
    "https://mail.google.com/mail/u/0/#inbox",
    "https://web.whatsapp.com/",
};
// Only ever shown in a private window.
const std::string privateWindowPage = "https://www.etsy.com/search?q=birthday+present";
// Half of fidget's launch actions pick one of these instead of the subject's app.
const std::vector<std::string> otherApps = {"org.gnome.Terminal", "org.gnome.Calendar", "spotify",
                                            "org.gnome.Nautilus"};

// What each noise level changes. The medium profile holds the values the generator always had, so
// a seed gives the same semester at medium as before levels existed.
struct NoiseProfile {
    double app;                         // chance to bring up the course's app at a class
    double document;                    // ... its document or note
    double page;                        // ... its page
    double extra;                       // chance of one more, unrelated to the routine
    std::int64_t settleLow, settleHigh; // minutes after a trigger the student stays settled
    double settleStay;                  // chance that an action while settled is a settled one
    bool keepsToCourse;                 // goes straight to the course's things and stays with them
    double lockFactor;                  // on the chance to lock the computer between actions
};

// Maps a Noise level to its fixed profile. Any value other than low or high, including one outside
// the enum, gets medium. The statics are built once and returned by reference, so callers may keep
// the reference.
const NoiseProfile& profile(Noise noise) {
    // Low noise: routine steps are near certain and extras rare. The settled window lasts 10–12
    // minutes and every action inside it is a settled one. The student keeps to the course, and
    // locks come at a fifth of medium's chance.
    static const NoiseProfile low{0.98, 0.97, 0.97, 0.05, 10, 12, 1.0, true, 0.2};
    static const NoiseProfile medium{0.9, 0.85, 0.8, 0.2, 6, 9, 0.95, false, 1.0};
    // High noise: fewer routine steps and more extras. The settled window is 3–5 minutes and 70%
    // of the actions inside it stay settled. Lock chances are 1.5 times medium's.
    static const NoiseProfile high{0.75, 0.7, 0.65, 0.45, 3, 5, 0.7, false, 1.5};
    switch (noise) {
    case Noise::low:
        return low;
    case Noise::high:
        return high;
    case Noise::medium:
        break;
    }
    return medium;
}

// One stretch of time the computer is awake and in use at one place.
struct Session {
    Place place = Place::home;
    std::int64_t start = 0;
    // plan guarantees each kept session lasts at least ten minutes and starts at least two minutes
    // after the previous one ends.
    std::int64_t end = 0;
    bool boot = false;       // it starts with the computer powered on
    bool unlockOnly = false; // the computer stayed locked since the session before
    bool lockAtEnd = false;  // it ends with a lock, not with sleep
    bool externalDisplay = false;
    bool headphones = false;
    bool charger = false;
    std::vector<const ClassEvent*> classes; // events the student works through on the computer
};

} // namespace

// Holds what the generator keeps between calls: the options, calendar and timetable fixed at
// construction, the computer it drives, and the next day's index. It also holds per-day and
// per-session fields that nextDay and simulate reset and that the simulation steps read and
// update.
struct SemesterGenerator::State {
    SemesterOptions options;
    Calendar calendar;
    Date firstDay = 0;
    Timetable timetable;
    // The generator's own computer, unless it drives one it was given.
    std::unique_ptr<SimulatedComputer> own;
    // Bound to *given or *own. own is declared before this member, so it is built first in the
    // initializer list and *own is valid here.
    StudentComputer& computer;
    // Whether the student's day also holds the application's answers, runs and undos; not on a
    // machine where the real application asks and sets up for itself.
    bool scriptsApplication = true;
    // Index of the next day nextDay will produce; once it reaches options.days the semester is
    // over.
    int next = 0;

    // The day being simulated.
    Random random{0};
    // Points at the SemesterDay being filled during nextDay and is null between days. fidget and
    // recorded read its observations.
    SemesterDay* day = nullptr;
    int dayIndex = 0;
    // The day's observation count that nextGap steers toward.
    std::int64_t target = 0;
    // Milliseconds of the day's sessions after the current one. nextGap spreads what is left over
    // the rest of the day, not only over this session.
    std::int64_t laterSessionTime = 0;
    double plannedGap = 0; // the mean wait between actions the day's rate asks for
    // Running estimate of observations per fidget. It starts at 1.6, and fidget updates it from
    // real counts on the generator's own computer.
    double observationsPerAction = 1.6;
    // These two counts run across the whole semester; nextDay does not reset them.
    std::int64_t noiseActions = 0;
    std::int64_t noiseObservations = 0;
    double estimated = 0; // the day's observations so far, where they are not the generator's to count
    const Course* course = nullptr; // the course being worked on
    std::int64_t settledAt = 0;     // until then the student stays with what they just brought up
    std::vector<std::string> settledApps;
    // Timed callbacks that runErrands calls in time order. simulate clears them at the start of
    // each session, so an errand still queued when its session ends never runs.
    std::vector<std::pair<std::int64_t, std::function<void()>>> errands;

    // The timetable covers the semester plus calendarLookAhead days, so the weekly syncs in
    // writeSemester find events beyond the last day. The initializers use this-> because the
    // parameters have already been moved into the members. A computer is built only when none is
    // given, and scriptsApplication follows the same test.
    State(SemesterOptions options, Calendar calendar, Date firstDay, StudentComputer* given)
        : options(std::move(options)), calendar(std::move(calendar)), firstDay(firstDay),
          timetable(this->calendar, firstDay, this->options.days + calendarLookAhead, this->options.seed),
          own(given != nullptr
                  ? nullptr
                  : std::make_unique<SimulatedComputer>(this->options.seed, calendarOf(timetable))),
          computer(given != nullptr ? *given : *own), scriptsApplication(given == nullptr) {}

    // Copies the CalendarEvent of every timetable entry, in timetable order. Used for the
    // simulated computer's calendar and for SemesterGenerator::calendar().
    static std::vector<CalendarEvent> calendarOf(const Timetable& timetable) {
        std::vector<CalendarEvent> events;
        for (const ClassEvent& event : timetable.events()) {
            events.push_back(event.event);
        }
        return events;
    }

    // Millisecond start of the day index days after firstDay; a date that cannot be rounded gives
    // 0. dayStart(index + 1) is the exclusive end of day index.
    std::int64_t dayStart(int index) const {
        return roundedMilliseconds(calendar.addingDays(index, firstDay)).value_or(0);
    }
    // Milliseconds for a wall-clock time on the given day, in the calendar's zone.
    std::int64_t local(const Calendar::Components& day, int hours, int minutes) const {
        return roundedMilliseconds(calendar.date(day.year, day.month, day.day, hours, minutes)).value_or(0);
    }
    // A random whole number of minutes (or seconds below) between low and high, converted to
    // milliseconds.
    std::int64_t minutes(std::int64_t low, std::int64_t high) { return random.between(low, high) * minute; }
    std::int64_t seconds(std::int64_t low, std::int64_t high) { return random.between(low, high) * second; }

    std::vector<Session> plan(int index);
    void simulate(Session& session);
    void arriveAtClass(const ClassEvent& event, std::int64_t at);
    void bringUp(const Course& course, std::int64_t at);
    void runSetup(const Course& course, const ClassEvent& event, std::int64_t at, bool automatic);
    void habits(const Session& session, std::int64_t at);
    void fidget(const Session& session, std::int64_t at);
    void settle(std::int64_t at);
    void settleAfterTrigger();
    void runErrands(std::int64_t until);
    std::int64_t nextGap(std::int64_t now, std::int64_t sessionEnd);
    double recorded() const;
    std::vector<std::string> courseItems(const Course& course) const;
};

// ---- Planning a day ----

std::vector<Session> SemesterGenerator::State::plan(int index) {
    // The day runs from its local midnight to the next one. Each event starting in that range and
    // taken with the laptop is a candidate session.
    const std::int64_t start = dayStart(index);
    const std::int64_t end = dayStart(index + 1);
    const Calendar::Components day = calendar.components(static_cast<Date>(start) / 1000.0);
    // Weekdays 1 and 7 count as the weekend; the Sunday library afternoon below tests weekday 1.
    const bool weekend = day.weekday == 1 || day.weekday == 7;

    // Events the student spends on the computer, each with a little time before and after.
    std::vector<Session> anchors;
    // A class at the same place whose session would start within 20 minutes of the previous
    // session's end is merged into it. The merge extends that session's end and adds the class to
    // it. A class at another place whose session would start less than 15 minutes after the
    // previous end is dropped.
    for (const ClassEvent& event : timetable.events()) {
        if (event.event.start < start || event.event.start >= end || !event.withLaptop) {
            continue;
        }
        // A recurring class is skipped 5% of the time; a one-off event is never skipped.
        if (event.event.recurring && random.chance(0.05)) {
            continue; // skipped class
        }
        Session session;
        session.place = event.place;
        // Mostly just in time, so the arrival sets the computer up for the class; now and then early
        // enough that the class start itself is the moment.
        session.start = event.event.start - (random.chance(0.25) ? minutes(17, 35) : minutes(3, 12));
        session.end = event.event.end + minutes(1, 8);
        session.classes.push_back(&event);
        if (!anchors.empty() && anchors.back().place == session.place &&
            session.start - anchors.back().end < 20 * minute) {
            anchors.back().end = std::max(anchors.back().end, session.end);
            anchors.back().classes.push_back(&event);
        } else if (anchors.empty() || session.start >= anchors.back().end + 15 * minute) {
            anchors.push_back(std::move(session));
        }
    }

    std::vector<Session> sessions;
    std::vector<Session> homeAnchors;
    // Home classes reach the day only through the evening block below; all other anchors become
    // sessions directly.
    for (Session& anchor : anchors) {
        (anchor.place == Place::home ? homeAnchors : sessions).push_back(std::move(anchor));
    }

    // Morning at home.
    {
        // The first away session, if there is one, bounds the weekday morning.
        const std::optional<std::int64_t> first =
            sessions.empty() ? std::nullopt : std::optional<std::int64_t>(sessions.front().start);
        Session morning;
        morning.place = Place::home;
        if (weekend) {
            morning.start = local(day, 9, 30) + minutes(0, 120);
            morning.end = morning.start + minutes(60, 150);
        } else {
            morning.start = local(day, 7, 0) + minutes(0, 90);
            // If the morning would leave less than 20 minutes before heading out 45 minutes ahead
            // of the first class, it moves to start 55–80 minutes before that class. Example:
            // class at 8:15, morning drawn at 7:50. Since 7:30 < 8:10, the morning is redrawn.
            if (first && *first - 45 * minute < morning.start + 20 * minute) {
                morning.start = *first - minutes(55, 80);
            }
            morning.end = morning.start + minutes(25, 70);
            // The morning ends at least 25–35 minutes before the first class.
            if (first) {
                morning.end = std::min(morning.end, *first - minutes(25, 35));
            }
        }
        morning.charger = random.chance(0.4);
        // A morning shorter than ten minutes is dropped.
        if (morning.end - morning.start >= 10 * minute) {
            sessions.insert(sessions.begin(), std::move(morning));
        }
    }

    // The library between classes that leave an hour or more.
    for (std::size_t i = 1; i + 1 < sessions.size(); ++i) {
        const std::int64_t gap = sessions[i + 1].start - sessions[i].end;
        if (sessions[i].place == Place::campus && gap >= hour && random.chance(0.65)) {
            Session library;
            library.place = Place::library;
            library.start = sessions[i].end + minutes(8, 15);
            library.end = sessions[i + 1].start - minutes(8, 15);
            library.headphones = random.chance(0.6);
            // The library session stays only if at least 20 minutes remain after 8–15 minutes of
            // travel at each end.
            if (library.end - library.start >= 20 * minute) {
                sessions.insert(sessions.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(library));
                ++i;
            }
        }
    }

    // The weekend afternoon: the library on some Sundays, else at home now and then.
    if (weekend) {
        Session afternoon;
        afternoon.start = local(day, 14, 0) + minutes(0, 45);
        // On weekday 1, 40% of afternoons are 2–3 hours at the library. Otherwise, half the
        // weekend afternoons are 1–2 hours at home.
        if (day.weekday == 1 && random.chance(0.4)) {
            afternoon.place = Place::library;
            afternoon.end = afternoon.start + minutes(120, 180);
            afternoon.headphones = random.chance(0.6);
            sessions.push_back(std::move(afternoon));
        } else if (random.chance(0.5)) {
            afternoon.place = Place::home;
            afternoon.end = afternoon.start + minutes(60, 120);
            sessions.push_back(std::move(afternoon));
        }
    }

    // The evening at home, with a dinner break on some days.
    {
        // The evening starts between 17:30 and 19:30, but not earlier than 30–45 minutes after the
        // last session so far. It ends between 22:00 and 23:45, and never after 23:50.
        const std::int64_t lastEnd = sessions.empty() ? start : sessions.back().end;
        std::int64_t eveningStart = std::max(local(day, 17, 30) + minutes(0, 120), lastEnd + minutes(30, 45));
        std::int64_t eveningEnd = std::min(local(day, 22, 0) + minutes(0, 105), local(day, 23, 50));
        std::vector<const ClassEvent*> classes;
        for (Session& anchor : homeAnchors) {
            // A home class that overlaps the evening, or ends less than three hours before it
            // starts, widens it. The start moves earlier, though never within 20 minutes of the
            // last session, and the end moves later, capped at 23:50. The class's events then join
            // the evening.
            if (anchor.end > eveningStart - 3 * hour && anchor.start < eveningEnd) {
                eveningStart = std::max(std::min(eveningStart, anchor.start), lastEnd + 20 * minute);
                eveningEnd = std::max(eveningEnd, std::min(anchor.end, local(day, 23, 50)));
                classes.insert(classes.end(), anchor.classes.begin(), anchor.classes.end());
            }
        }
        const bool display = random.chance(0.55);
        // Headphones come only without the display, and the display always brings the charger.
        const bool headphones = !display && random.chance(0.3);
        const bool charger = display || random.chance(0.7);
        std::vector<std::pair<std::int64_t, std::int64_t>> parts;
        // An evening of 150 minutes or more is split by dinner half the time: 40–90 minutes of
        // work, a 30–70 minute break, then the rest. Example: 18:00–22:30 with dinner at 19:00 and
        // a 45-minute break gives 18:00–19:00 and 19:45–22:30. An evening under 30 minutes gets no
        // parts at all.
        if (eveningEnd - eveningStart >= 150 * minute && random.chance(0.5)) {
            const std::int64_t dinner = eveningStart + minutes(40, 90);
            parts = {{eveningStart, dinner}, {dinner + minutes(30, 70), eveningEnd}};
        } else if (eveningEnd - eveningStart >= 30 * minute) {
            parts = {{eveningStart, eveningEnd}};
        }
        for (const auto& [from, to] : parts) {
            Session evening;
            evening.place = Place::home;
            evening.start = from;
            evening.end = to;
            evening.externalDisplay = display;
            evening.headphones = headphones;
            evening.charger = charger;
            // Each part takes only the home classes that start inside it.
            for (const ClassEvent* event : classes) {
                if (event->event.start >= from && event->event.start < to) {
                    evening.classes.push_back(event);
                }
            }
            sessions.push_back(std::move(evening));
        }
    }

    // In order, apart, and inside the waking day.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const Session& a, const Session& b) { return a.start < b.start; });
    // Sessions are clipped to 5:30–23:55 and pushed at least two minutes past the previous kept
    // session. Any left with under ten minutes is dropped, so the result is ordered and never
    // overlaps.
    std::vector<Session> result;
    const std::int64_t earliest = local(day, 5, 30);
    const std::int64_t latest = local(day, 23, 55);
    for (Session& session : sessions) {
        session.start = std::max(session.start, earliest);
        session.end = std::min(session.end, latest);
        if (!result.empty()) {
            session.start = std::max(session.start, result.back().end + 2 * minute);
        }
        if (session.end - session.start >= 10 * minute) {
            result.push_back(std::move(session));
        }
    }
    // Consecutive sessions at the same place less than 40 minutes apart are joined by a lock
    // instead of sleep, unless the first uses the external display. The next session then only
    // unlocks.
    for (std::size_t i = 0; i + 1 < result.size(); ++i) {
        if (result[i].place == result[i + 1].place && result[i + 1].start - result[i].end < 40 * minute &&
            !result[i].externalDisplay) {
            result[i].lockAtEnd = true;
            result[i + 1].unlockOnly = true;
        }
    }
    // The first day always boots. Later days boot with an 8% chance, which overrides unlock-only
    // on the first session.
    if (!result.empty() && (index == 0 || random.chance(0.08))) {
        result.front().boot = true;
        result.front().unlockOnly = false;
    }
    return result;
}

// ---- Living through a session ----

std::vector<std::string> SemesterGenerator::State::courseItems(const Course& course) const {
    // Collects the ids recorded with a run: the course's app, its note file or else its document,
    // and its page. Any item for which Item gives no value is skipped.
    std::vector<std::string> items;
    if (const auto app = Item::app(course.app)) {
        items.push_back(app->id());
    }
    const auto document = course.note ? Item::document(SimulatedComputer::notesFile(*course.note))
                                      : Item::document(course.document);
    if (document) {
        items.push_back(document->id());
    }
    if (const auto page = Item::page(course.page)) {
        items.push_back(page->id());
    }
    return items;
}

// Each routine step is drawn on its own from the noise profile: app, document, page, a deeper page
// at 35% when the course has one, and an unrelated extra. The steps then run 4–45 seconds apart.
void SemesterGenerator::State::bringUp(const Course& course, std::int64_t at) {
    enum Step { app, document, page, deeper, extra };
    std::vector<Step> steps;
    const NoiseProfile& noise = profile(options.noise);
    if (random.chance(noise.app)) {
        steps.push_back(app);
    }
    if (random.chance(noise.document)) {
        steps.push_back(document);
    }
    if (random.chance(noise.page)) {
        steps.push_back(page);
    }
    if (course.deeperPage && random.chance(0.35)) {
        steps.push_back(deeper);
    }
    if (random.chance(noise.extra)) {
        steps.push_back(extra);
    }
    // A student who keeps to the routine opens the course's document, which brings its app up
    // with it, rather than clicking the app first and landing on whatever window it showed last.
    const std::string& documentApp =
        course.note ? SimulatedComputer::notes() : SimulatedComputer::appFor(course.document);
    if (noise.keepsToCourse && documentApp == course.app &&
        std::find(steps.begin(), steps.end(), document) != steps.end()) {
        steps.erase(std::remove(steps.begin(), steps.end(), app), steps.end());
    }
    // appFirst is decided before the shuffle, while the app, if drawn, is still at the front.
    // Afterwards stable_partition moves it back to the front and keeps the shuffled order of the
    // other steps.
    const bool appFirst = !steps.empty() && steps.front() == app && random.chance(0.7);
    random.shuffle(steps);
    if (appFirst) {
        std::stable_partition(steps.begin(), steps.end(), [](Step step) { return step == app; });
    }
    std::int64_t t = at;
    for (const Step step : steps) {
        // Taking the max with computer.now() keeps each step from being timed before the
        // computer's clock.
        t = std::max(t, computer.now()) + seconds(4, 45);
        switch (step) {
        case app:
            computer.activate(t, course.app);
            break;
        case document:
            if (course.note) {
                computer.showNote(t, *course.note);
            } else {
                computer.openDocument(t, course.document);
            }
            break;
        case page:
            computer.showPage(t, course.page);
            break;
        case deeper:
            computer.showPage(t, *course.deeperPage);
            break;
        case extra:
            // An extra opens one of the course's documents half the time, when it has any;
            // otherwise a general page.
            if (random.chance(0.5) && !course.documents.empty()) {
                computer.openDocument(t, random.pick(course.documents));
            } else {
                computer.showPage(t, random.pick(generalPages));
            }
            break;
        }
    }
}

// The application set the class up: it records the run, then opens the routine's items.
void SemesterGenerator::State::runSetup(const Course& course, const ClassEvent& event, std::int64_t at,
                                        bool automatic) {
    // A fresh id ties the run to its later undo.
    const std::string run = random.uuid();
    // The routine is keyed by the event's context key id. automatic marks runs that happened
    // without a yes.
    computer.recordRun(at, run, ContextKey::event(event.event.key).id(), courseItems(course), automatic);
    // The items open 1–3 seconds apart, counted from the computer's time after recording.
    std::int64_t t = computer.now();
    computer.activate(t += seconds(1, 3), course.app);
    if (course.note) {
        computer.showNote(t += seconds(1, 3), *course.note);
    } else {
        computer.openDocument(t += seconds(1, 3), course.document);
    }
    computer.showPage(t += seconds(1, 3), course.page);
    // 20% of runs are undone within 20–90 seconds, and the student then redoes the routine through
    // bringUp. Half of the rest (40% overall) get an errand 10–60 seconds after the class ends
    // that records a tidy undo and hides the front app.
    if (random.chance(0.2)) {
        computer.recordUndo(computer.now() + seconds(20, 90), run, false);
        // Undone: the student puts things back their own way.
        bringUp(course, computer.now() + seconds(5, 30));
    } else if (random.chance(0.5)) {
        const std::int64_t tidyAt = event.event.end + seconds(10, 60);
        // run and tidyAt are captured by value because the errand runs after this call returns,
        // and only if the session lasts past tidyAt.
        errands.emplace_back(tidyAt, [this, run, tidyAt] {
            computer.recordUndo(tidyAt, run, true);
            computer.hideFrontApp(computer.now() + seconds(1, 3));
        });
    }
}

void SemesterGenerator::State::arriveAtClass(const ClassEvent& event, std::int64_t at) {
    // An event whose course index is negative brings nothing up and leaves the current course as
    // it was.
    if (event.course < 0) {
        return;
    }
    const Course& course = timetable.courses()[static_cast<std::size_t>(event.course)];
    // The course becomes current for settleAfterTrigger and for fidget's choice of subject.
    this->course = &course;
    // The application is scripted only on its own computer, only for recurring classes, and only
    // from day firstAsking on.
    if (scriptsApplication && event.event.recurring && dayIndex >= firstAsking) {
        const std::string routine = ContextKey::event(event.event.key).id();
        // One draw splits the outcomes. On day firstAutomatic or later, a draw below 0.35 is an
        // automatic setup; below 0.65 the student is asked; above that the student sets up by
        // hand. Of those asked, 60% say yes and get a setup one second later, 25% say no and 15%
        // let it expire. Both no and expiry fall through to bringUp.
        const double draw = random.unit();
        if (dayIndex >= firstAutomatic && draw < 0.35) {
            runSetup(course, event, at + seconds(2, 6), true);
            return;
        }
        if (draw < 0.65) {
            const double answer = random.unit();
            if (answer < 0.6) {
                const std::int64_t said = at + seconds(5, 110);
                computer.recordAnswer(said, routine, AnswerPayload::Answer::yes);
                runSetup(course, event, said + second, false);
                return;
            }
            if (answer < 0.85) {
                computer.recordAnswer(at + seconds(5, 60), routine, AnswerPayload::Answer::no);
            } else {
                // Unanswered: the banner expires while the student sets up by hand.
                const std::int64_t expired = at + 120 * second;
                // The expiry is queued as an errand at 120 seconds so it lands in time order with
                // the rest of the session. It is dropped if the session ends first.
                errands.emplace_back(expired, [this, routine, expired] {
                    computer.recordAnswer(expired, routine, AnswerPayload::Answer::expired);
                });
            }
        }
    }
    bringUp(course, at);
}

// The first things the student does on arriving or unlocking, chosen by place.
void SemesterGenerator::State::habits(const Session& session, std::int64_t at) {
    std::int64_t t = at;
    // step moves t 5–40 seconds past the later of t and the computer's clock, and returns the new
    // time.
    const auto step = [&] { return t = std::max(t, computer.now()) + seconds(5, 40); };
    const auto& courses = timetable.courses();
    switch (session.place) {
    case Place::home:
        // The morning routine applies only within 30 minutes of a session that starts before noon.
        // Any other home visit gets music, a random course's note or document, and an evening
        // page.
        if (computer.now() < session.start + 30 * minute &&
            calendar.hour(static_cast<Date>(session.start) / 1000.0) < 12) {
            // Mornings: the news, mail, the day's calendar.
            if (random.chance(0.7)) {
                computer.showPage(step(), "https://www.theguardian.com/international");
            }
            if (random.chance(0.5)) {
                computer.activate(step(), SimulatedComputer::mailApp());
            }
            if (random.chance(0.4)) {
                computer.activate(step(), "org.gnome.Calendar");
            }
        } else {
            if (random.chance(0.5)) {
                computer.activate(step(), "spotify");
            }
            if (random.chance(0.6)) {
                const Course& course = random.pick(courses);
                course.note ? computer.showNote(step(), *course.note)
                            : computer.openDocument(step(), course.document);
            }
            if (random.chance(0.4)) {
                computer.showPage(step(), random.pick(eveningPages));
            }
        }
        break;
    // A library session works on a random course, which becomes current so that settling and
    // fidgeting lean toward it.
    case Place::library: {
        const Course& course = random.pick(courses);
        this->course = &course;
        if (random.chance(0.8)) {
            computer.openDocument(step(), random.pick(course.documents));
        }
        if (random.chance(0.5)) {
            computer.showPage(step(), course.page);
        }
        if (random.chance(0.3)) {
            computer.activate(step(), "spotify");
        }
        break;
    }
    case Place::campus:
    case Place::elsewhere:
        if (random.chance(0.6)) {
            computer.showPage(step(), random.pick(generalPages));
        }
        break;
    }
}

// For a few minutes after arriving or a class starting the student works with what they just
// brought up: arranging its windows and switching among them, now and then something else. So
// what an episode's setup holds is mostly its routine, with a little noise.
void SemesterGenerator::State::settleAfterTrigger() {
    // The settled window runs settleLow to settleHigh minutes from the computer's last trigger, or
    // from now when there is none.
    const NoiseProfile& noise = profile(options.noise);
    settledAt = computer.lastTrigger().value_or(computer.now()) + minutes(noise.settleLow, noise.settleHigh);
    settledApps.clear();
    // The apps a class's routine brings up: its own, the browser, the one its document opens in.
    std::vector<std::string> courseApps;
    if (course != nullptr) {
        courseApps = {course->app, SimulatedComputer::browser(),
                      course->note ? SimulatedComputer::notes()
                                   : SimulatedComputer::appFor(course->document)};
    }
    // Collects up to three distinct, non-hidden apps in the order windows() lists them. When
    // keepsToCourse is set and a course is current, only that course's three apps qualify.
    for (const StudentComputer::Window& window : computer.windows()) {
        if (settledApps.size() == 3) {
            break;
        }
        const bool allowed =
            !noise.keepsToCourse || course == nullptr ||
            std::find(courseApps.begin(), courseApps.end(), window.appID) != courseApps.end();
        if (allowed && std::find(settledApps.begin(), settledApps.end(), window.appID) == settledApps.end() &&
            !computer.isHidden(window.appID)) {
            settledApps.push_back(window.appID);
        }
    }
}

void SemesterGenerator::State::settle(std::int64_t at) {
    // The chance is drawn even when settledApps is empty, and an empty list always leads to a
    // window move.
    if (random.chance(0.5) && !settledApps.empty()) {
        computer.activate(at, random.pick(settledApps));
    } else {
        computer.moveWindow(at);
    }
}

// One small thing the student does at the computer.
void SemesterGenerator::State::fidget(const Session& session, std::int64_t at) {
    enum Action {
        switchApp,
        otherWindow,
        move,
        browse,
        open,
        close,
        minimize,
        unminimize,
        hide,
        launch,
        quit,
        note,
        privateApp,
        privatePage,
        volume,
        mute,
        count
    };
    // One weight per action in enum order, 16 in all; together they sum to 83, and browse's 22 is
    // the largest.
    static constexpr std::array<double, count> weights = {16, 8, 10,  22, 6,   4, 2,   2,
                                                          2,  2, 1.5, 3,  2.5, 1, 0.7, 0.3};
    // The observation count before the action, so the action's own yield can be measured.
    const std::size_t before = day->observations.size();
    const auto& courses = timetable.courses();
    // The subject is the current course 70% of the time, otherwise any course. With no current
    // course, no chance is drawn at all.
    const Course& subject = course != nullptr && random.chance(0.7) ? *course : random.pick(courses);
    switch (static_cast<Action>(random.weighted(weights))) {
    case switchApp: {
        std::vector<std::string> others;
        // Picks among running apps that are neither the front app nor rejected by isExcluded; with
        // none left, nothing happens.
        for (const std::string& app : computer.running()) {
            if (app != computer.front() && !SimulatedComputer::isExcluded(app)) {
                others.push_back(app);
            }
        }
        if (!others.empty()) {
            computer.activate(at, random.pick(others));
        }
        break;
    }
    case otherWindow:
        computer.focusOtherWindow(at);
        break;
    case move:
        computer.moveWindow(at);
        break;
    case browse: {
        const double draw = random.unit();
        // 45% of draws show a subject page, its main page or one of its pages evenly. 10% show an
        // evening page at home. Everything else, including that 10% away from home, shows a
        // general page.
        if (draw < 0.45) {
            computer.showPage(at, random.chance(0.5) ? subject.page : random.pick(subject.pages));
        } else if (draw < 0.55 && session.place == Place::home) {
            computer.showPage(at, random.pick(eveningPages));
        } else {
            computer.showPage(at, random.pick(generalPages));
        }
        break;
    }
    case open:
        if (random.chance(0.4)) {
            computer.openDocument(at, subject.document);
        } else {
            computer.openDocument(at, random.pick(subject.documents));
        }
        break;
    case close:
        // A window is closed only when more than four are open.
        if (computer.windows().size() > 4) {
            computer.closeWindow(at);
        }
        break;
    case minimize:
        computer.minimizeWindow(at);
        break;
    case unminimize:
        computer.unminimizeWindow(at);
        break;
    case hide:
        computer.hideFrontApp(at);
        break;
    case launch:
        computer.activate(at, random.chance(0.5) ? subject.app : random.pick(otherApps));
        break;
    case quit: {
        const std::string& app = random.pick(computer.running());
        // The browser is never quit.
        if (app != SimulatedComputer::browser()) {
            computer.quitApp(at, app);
        }
        break;
    }
    case note:
        computer.showNote(at, subject.note && random.chance(0.6)
                                  ? *subject.note
                                  : random.pick(SimulatedComputer::otherNotes()));
        break;
    case privateApp:
        computer.activate(at,
                          random.chance(0.6) ? SimulatedComputer::messaging() : SimulatedComputer::mailApp());
        break;
    case privatePage: {
        // At home the student looks for a present in a private window; elsewhere mail and
        // messages. The draw is the same either way, so the rest of the day does not change.
        const std::string& page = random.pick(privatePages);
        if (session.place == Place::home) {
            computer.showPrivatePage(at, privateWindowPage);
        } else {
            computer.showPage(at, page);
        }
        break;
    }
    case volume:
        computer.changeVolume(at);
        break;
    case mute:
        computer.toggleMute(at);
        break;
    case count:
        break;
    }
    if (own == nullptr) {
        // The application's sources count elsewhere: the rate is met by the usual yield per action.
        estimated += observationsPerAction;
        return;
    }
    // The yield is smoothed as if 10 earlier actions had produced 16 observations, and never drops
    // below 0.3. Example: 40 actions yielding 60 observations give (60 + 16) / (40 + 10) = 1.52.
    ++noiseActions;
    noiseObservations += static_cast<std::int64_t>(day->observations.size() - before);
    observationsPerAction =
        std::max(0.3, static_cast<double>(noiseObservations + 16) / static_cast<double>(noiseActions + 10));
}

// The day's observations so far: counted directly on the generator's own computer, otherwise the
// running estimate.
double SemesterGenerator::State::recorded() const {
    return own != nullptr ? static_cast<double>(day->observations.size()) : estimated;
}

// Runs every errand due at or before until, earliest first; the stable sort keeps queue order
// among equal times. Each errand is moved out and erased before it is called, so the call holds no
// reference into the vector.
void SemesterGenerator::State::runErrands(std::int64_t until) {
    std::stable_sort(errands.begin(), errands.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    while (!errands.empty() && errands.front().first <= until) {
        auto errand = std::move(errands.front().second);
        errands.erase(errands.begin());
        errand();
    }
}

// The wait before the next small action: what is left of the day's observations spread over
// what is left of its time at the computer.
std::int64_t SemesterGenerator::State::nextGap(std::int64_t now, std::int64_t sessionEnd) {
    // left is what remains to reach the target. time is the rest of this session plus every later
    // session today.
    const double left = static_cast<double>(target) - recorded();
    const auto time = static_cast<double>(std::max<std::int64_t>(0, sessionEnd - now) + laterSessionTime);
    // The mean gap is the remaining time over the actions still needed. Example: 3 hours
    // (10,800,000 ms) and 270 observations left at 1.5 per action make 180 actions and a 60,000 ms
    // mean. Once the target is met, the mean is 20 minutes.
    double mean = left <= 0 ? static_cast<double>(20 * minute) : time / (left / observationsPerAction);
    // A day that fell behind catches up, but never in a frenzy at its end.
    mean = std::max(mean, plannedGap / 2);
    // The gap runs from 0.1 to 1.9 times the mean as unit goes from 0 to 1, and is then clamped to
    // between one second and 45 minutes.
    const double gap = mean * (0.1 + 1.8 * random.unit());
    return std::clamp(static_cast<std::int64_t>(gap), second, 45 * minute);
}

void SemesterGenerator::State::simulate(Session& session) {
    // Per-session state starts fresh: no errands, no current course, no settled window.
    errands.clear();
    course = nullptr;
    settledAt = 0;
    if (session.boot) {
        computer.boot(session.start, session.place);
    } else if (session.unlockOnly && !computer.asleep()) {
        computer.unlock(session.start);
    } else {
        computer.wake(session.start, session.place);
    }
    // The setup steps and peripheral errands count from arrived, the computer's time after
    // starting.
    const std::int64_t arrived = computer.now();
    // Peripherals attach through errands a little after arrival, so they interleave in time order
    // with the first actions.
    if (session.charger) {
        errands.emplace_back(arrived + seconds(5, 40),
                             [this] { computer.plugCharger(computer.now(), true); });
    }
    if (session.externalDisplay) {
        errands.emplace_back(arrived + seconds(20, 120),
                             [this] { computer.connectExternalDisplay(computer.now(), true); });
    }
    if (session.headphones) {
        errands.emplace_back(arrived + minutes(1, 6),
                             [this] { computer.connectHeadphones(computer.now(), true); });
    }

    std::vector<const ClassEvent*> classes = session.classes;
    std::size_t nextClass = 0;
    // A class starting within 15 minutes of arrival makes the arrival its trigger. Otherwise the
    // arrival habits run, and the loop waits for the class start.
    if (!classes.empty() && classes.front()->event.start - arrived <= 15 * minute) {
        arriveAtClass(*classes.front(), arrived + seconds(5, 40));
        nextClass = 1;
    } else {
        habits(session, arrived);
    }
    settleAfterTrigger();

    const std::int64_t stop = session.end - 20 * second;
    // Each turn draws a gap and takes the first thing that applies: a class start, due errands,
    // the stop time, an idle spell, a lock, or an action.
    while (computer.now() < stop) {
        const std::int64_t now = computer.now();
        const std::int64_t gap = nextGap(now, session.end);
        const std::int64_t at = now + gap;
        const std::optional<std::int64_t> classStart =
            nextClass < classes.size() ? std::optional<std::int64_t>(classes[nextClass]->event.start)
                                       : std::nullopt;
        if (classStart && *classStart <= at) {
            // The class starts while the student is at the computer: its start is the moment.
            computer.advance(std::max(now, *classStart + seconds(2, 5)));
            arriveAtClass(*classes[nextClass], computer.now() + seconds(10, 50));
            settleAfterTrigger();
            ++nextClass;
            continue;
        }
        const auto earliest = std::min_element(
            errands.begin(), errands.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // All errands due by the planned time run first, and the loop then draws a new gap from
        // the computer's time.
        if (earliest != errands.end() && earliest->first <= at) {
            runErrands(at);
            continue;
        }
        if (at >= stop) {
            computer.advance(stop);
            break;
        }
        // No idling or locking within 35 minutes of a class start, so the student is at the
        // computer when it comes.
        const bool classSoon = classStart && *classStart < at + 35 * minute;
        const double draw = random.unit();
        // Both chances grow with the gap. A 20-minute gap gives an idle chance of 0.25 and, at
        // medium, a lock chance of 0.133. So a draw below 0.25 idles and one below about 0.383
        // locks.
        const double idleChance = static_cast<double>(gap) / static_cast<double>(80 * minute);
        const double lockChance =
            static_cast<double>(gap) / static_cast<double>(150 * minute) * profile(options.noise).lockFactor;
        if (!classSoon && stop - at > 35 * minute && draw < idleChance) {
            // Reading, or away from the keyboard without locking.
            computer.advance(at + minutes(6, 25));
            continue;
        }
        if (!classSoon && stop - at > 30 * minute && draw < idleChance + lockChance) {
            computer.lock(at);
            computer.unlock(at + minutes(3, 14));
            if (random.chance(0.5)) {
                habits(session, computer.now());
            }
            settleAfterTrigger();
            continue;
        }
        // Inside the settled window, a settleStay share of actions stays with the settled apps;
        // outside it every action is a fidget.
        if (at < settledAt && random.chance(profile(options.noise).settleStay)) {
            settle(at);
        } else {
            fidget(session, at);
        }
    }

    // Leaving happens at the session end, or later if an action ran past it.
    const std::int64_t leaving = std::max(computer.now(), session.end);
    // Only a session that ends in sleep detaches headphones, display and charger. A lock leaves
    // them attached for the next session at the same place.
    if (!session.lockAtEnd) {
        if (computer.headphones()) {
            computer.connectHeadphones(leaving - seconds(20, 60), false);
        }
        if (computer.externalDisplay()) {
            computer.connectExternalDisplay(leaving - seconds(5, 15), false);
        }
        if (session.charger) {
            computer.plugCharger(leaving - seconds(1, 4), false);
        }
    }
    if (session.lockAtEnd) {
        computer.lock(leaving);
    } else {
        computer.sleep(leaving);
    }
}

// ---- The generator ----

SemesterGenerator::SemesterGenerator(SemesterOptions options) : SemesterGenerator(std::move(options), nullptr) {}

// The given computer is held by reference and must outlive the generator. The application's
// answers, runs and undos are not scripted on it.
SemesterGenerator::SemesterGenerator(SemesterOptions options, StudentComputer& computer)
    : SemesterGenerator(std::move(options), &computer) {}

// Checks the options before building any state. It throws invalid_argument for days outside 1 to
// maxDays, a rate outside 0 to maxPerDay, or a first day that is not a real date.
SemesterGenerator::SemesterGenerator(SemesterOptions options, StudentComputer* computer) {
    if (options.days < 1 || options.days > SemesterOptions::maxDays) {
        throw std::invalid_argument("days must be between 1 and " + std::to_string(SemesterOptions::maxDays));
    }
    if (options.perDay < 0 || options.perDay > SemesterOptions::maxPerDay) {
        throw std::invalid_argument("the rate must be between 0 and " +
                                    std::to_string(SemesterOptions::maxPerDay) + " a day");
    }
    if (options.year < 1971 || options.year > 9999 || options.month < 1 || options.month > 12 ||
        options.day < 1 || options.day > 31) {
        throw std::invalid_argument("the first day is no date");
    }
    Calendar calendar(options.zone, "en_US");
    // The date is built at noon and then taken to its start of day, giving the first day's local
    // start.
    const Date firstDay = calendar.startOfDay(calendar.date(options.year, options.month, options.day, 12));
    const Calendar::Components check = calendar.components(firstDay);
    // If the calendar rolls an impossible date, such as day 31 of a 30-day month, into another
    // day, the month or day differs and the date is rejected.
    if (check.month != options.month || check.day != options.day) {
        throw std::invalid_argument("the first day is no date");
    }
    state_ = std::make_unique<State>(std::move(options), std::move(calendar), firstDay, computer);
}

SemesterGenerator::~SemesterGenerator() = default;

const SemesterOptions& SemesterGenerator::options() const {
    return state_->options;
}

const std::vector<Course>& SemesterGenerator::courses() const {
    return state_->timetable.courses();
}

// The semester spans from day 0's start up to, but not including, the start of the day after the
// last.
std::int64_t SemesterGenerator::from() const {
    return state_->dayStart(0);
}

std::int64_t SemesterGenerator::to() const {
    return state_->dayStart(state_->options.days);
}

std::vector<CalendarEvent> SemesterGenerator::calendar() const {
    return State::calendarOf(state_->timetable);
}

// Draws from the timetable, which reaches calendarLookAhead days past the semester's end.
std::vector<CalendarEvent> SemesterGenerator::calendar(std::int64_t from, std::int64_t to) const {
    return state_->timetable.calendarEvents(from, to);
}

// Returns each day once, in order, and then nullopt. s.day points at the local day only during
// this call and is cleared before the day is returned.
std::optional<SemesterDay> SemesterGenerator::nextDay() {
    State& s = *state_;
    if (s.next >= s.options.days) {
        return std::nullopt;
    }
    SemesterDay day;
    day.index = s.next++;
    day.start = s.dayStart(day.index);
    day.end = s.dayStart(day.index + 1);
    s.day = &day;
    s.dayIndex = day.index;
    // The day's stream is seeded from the options' seed and the day index, so its draws do not
    // depend on how many earlier days consumed.
    s.random = Random(Random::mix(s.options.seed, 0xda7, static_cast<std::uint64_t>(day.index)));
    s.estimated = 0;
    if (s.own != nullptr) {
        s.own->setOutput(day.observations, day.triggers);
    }

    std::vector<Session> sessions = s.plan(day.index);
    const Calendar::Components components = s.calendar.components(static_cast<Date>(day.start) / 1000.0);
    const bool weekend = components.weekday == 1 || components.weekday == 7;
    // Weekdays a little above the rate and weekends below it, so a week averages the rate.
    s.target = static_cast<std::int64_t>(static_cast<double>(s.options.perDay) * (weekend ? 0.75 : 1.1) *
                                         (0.9 + 0.2 * s.random.unit()));
    if (s.own != nullptr) {
        // Room for the target plus some slack, so the day's vector rarely grows while being
        // filled.
        day.observations.reserve(static_cast<std::size_t>(s.target) + 256);
    }
    std::int64_t total = 0;
    for (const Session& session : sessions) {
        total += session.end - session.start;
    }
    // About a sixth of the time at the computer goes to idle spells and short locks.
    s.plannedGap = static_cast<double>(total) * 0.83 / std::max(1.0, static_cast<double>(s.target) / 1.9);
    // total counts down, so each session sees the time of the sessions after it.
    for (Session& session : sessions) {
        total -= session.end - session.start;
        s.laterSessionTime = total;
        s.simulate(session);
    }
    s.day = nullptr;
    return day;
}

// Unique ids, in this order, of the course's app, the app its note or document opens in, the
// browser, its note file or document, and its page. Missing items are skipped. Unlike courseItems,
// the list includes the two extra apps.
std::vector<std::string> plantedItems(const Course& course) {
    const std::string& documentApp =
        course.note ? SimulatedComputer::notes() : SimulatedComputer::appFor(course.document);
    std::vector<std::optional<Item>> items = {
        Item::app(course.app), Item::app(documentApp), Item::app(SimulatedComputer::browser()),
        course.note ? Item::document(SimulatedComputer::notesFile(*course.note))
                    : Item::document(course.document),
        Item::page(course.page)};
    std::vector<std::string> ids;
    for (const auto& item : items) {
        if (item && std::find(ids.begin(), ids.end(), item->id()) == ids.end()) {
            ids.push_back(item->id());
        }
    }
    return ids;
}

// Any value other than low or high reads as medium, as in profile.
std::string_view toString(Noise noise) {
    switch (noise) {
    case Noise::low:
        return "low";
    case Noise::high:
        return "high";
    case Noise::medium:
        break;
    }
    return "medium";
}

// Builds a generator on its own simulated computer and concatenates every day's observations and
// triggers. Invalid options throw from the constructor.
Semester generateSemester(const SemesterOptions& options) {
    SemesterGenerator generator(options);
    Semester semester;
    semester.from = generator.from();
    semester.to = generator.to();
    semester.calendar = generator.calendar();
    while (auto day = generator.nextDay()) {
        semester.observations.insert(semester.observations.end(),
                                     std::make_move_iterator(day->observations.begin()),
                                     std::make_move_iterator(day->observations.end()));
        semester.triggers.insert(semester.triggers.end(), day->triggers.begin(), day->triggers.end());
    }
    return semester;
}

// Drives the generator to its end and writes each day to the store: a calendar sync on days 0, 7,
// 14 and so on, then the observations, then the triggers. It counts what was written.
SemesterSummary writeSemester(SemesterGenerator& generator, Store& store) {
    SemesterSummary summary;
    summary.from = generator.from();
    summary.to = generator.to();
    std::int64_t synced = summary.from; // the end of the calendar range synced so far
    while (auto day = generator.nextDay()) {
        // Once a week, when the computer first wakes, the calendar source syncs the next two weeks.
        if (day->index % 7 == 0) {
            // Each sync covers 14 days from the day's start, so weekly syncs overlap by a week.
            // summary.events counts only events starting at or after the previous sync's end; for
            // example, the day 7 sync counts events from day 14 on.
            const std::int64_t until = day->start + calendarLookAhead * 24 * hour;
            // The sync is stamped with the day's first observation, or with the day's start when
            // there is none.
            const std::int64_t seenAt = day->observations.empty() ? day->start : day->observations.front().ts;
            const std::vector<CalendarEvent> events = generator.calendar(day->start, until);
            store.syncCalendar(events, day->start, until, seenAt);
            for (const CalendarEvent& event : events) {
                summary.events += event.start >= synced ? 1 : 0;
            }
            synced = std::max(synced, until);
        }
        store.append(day->observations);
        store.insert(day->triggers);
        ++summary.days;
        summary.observations += static_cast<std::int64_t>(day->observations.size());
        summary.triggers += static_cast<std::int64_t>(day->triggers.size());
    }
    return summary;
}

} // namespace ostrel::semester

namespace ostrel {

// Matches only the exact names toString gives; any other text, including different case, gives
// nullopt.
template <>
std::optional<semester::Noise> fromString<semester::Noise>(std::string_view text) {
    using semester::Noise;
    for (const Noise noise : {Noise::low, Noise::medium, Noise::high}) {
        if (text == toString(noise)) {
            return noise;
        }
    }
    return std::nullopt;
}

} // namespace ostrel
