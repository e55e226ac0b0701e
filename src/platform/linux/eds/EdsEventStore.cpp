#include "platform/linux/eds/EdsEventStore.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/GLibHandles.hpp"
#include "platform/linux/eds/EdsCalendarRead.hpp"
#include "platform/linux/eds/EdsLoop.hpp"
#include "platform/linux/eds/IcalOccurrences.hpp"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace ostrel {

namespace {

// How long the store's destruction waits for the calls under way to end once cancelled; after
// that its thread is left to end on its own when they do.
constexpr std::chrono::milliseconds quitGrace{1000};

} // namespace

// The timers of the readers' deadlines, on a thread that waits on nothing else: a read's calls are
// cancelled on time even while the store's own loop is busy.
struct EdsEventStore::Alarms {
    GMainContext* const context = g_main_context_new();
    GMainLoop* const loop = g_main_loop_new(context, FALSE);
    std::thread thread{[this] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }};

    Alarms() = default;
    Alarms(const Alarms&) = delete;
    Alarms& operator=(const Alarms&) = delete;
    ~Alarms() {
        // Queued, so that it ends the loop even before the loop first runs.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(quit, context);
        g_source_unref(quit);
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

EdsEventStore::EdsEventStore(std::string userZone)
    : loop_(std::make_shared<EdsLoop>(std::move(userZone))), alarms_(std::make_unique<Alarms>()) {
    g_type_ensure(E_TYPE_SOURCE_MAIL_IDENTITY);
    g_type_ensure(E_TYPE_SOURCE_WEBDAV);
    // The thread holds the loop too: it may outlive the store (see the destructor).
    loop_->thread = std::thread([loop = loop_] {
        loop->run();
        {
            std::lock_guard guard(loop->lock);
            loop->ended = true;
        }
        loop->wake.notify_all();
    });
}

EdsEventStore::~EdsEventStore() {
    stopReading();
    g_cancellable_cancel(loop_->cancellable.get());
    // Queued, never run on this thread: the quit must reach the loop even before it first turns.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer data) -> gboolean {
            static_cast<EdsLoop*>(data)->stop();
            return G_SOURCE_REMOVE;
        },
        loop_.get(), nullptr);
    g_source_attach(quit, loop_->context);
    g_source_unref(quit);
    // Cancelled, most calls end at once; one that EDS does not let go of (a registry that hangs
    // while it is being opened) is left to end on the loop's thread, which then lets the loop go.
    bool ended = false;
    {
        std::unique_lock guard(loop_->lock);
        ended = loop_->wake.wait_for(guard, quitGrace, [&] { return loop_->ended; });
    }
    if (ended) {
        loop_->thread.join();
    } else {
        eventsLog().notice("Evolution Data Server did not let go of the calendar store's calls within %{public}lld ms; "
                           "they end on their own",
                           static_cast<long long>(quitGrace.count()));
        loop_->thread.detach();
    }
}

bool EdsEventStore::waitForFirstAnswer(std::chrono::milliseconds limit) const {
    std::unique_lock guard(loop_->lock);
    return loop_->wake.wait_for(guard, limit, [&] { return loop_->answered; });
}

bool EdsEventStore::waitUntilOpened(std::chrono::milliseconds limit) const {
    std::unique_lock guard(loop_->lock);
    return loop_->wake.wait_for(guard, limit, [&] { return loop_->answered && loop_->unopened.empty(); });
}

Availability EdsEventStore::availability() const {
    std::lock_guard guard(loop_->lock);
    return loop_->availability;
}

CalendarAccess EdsEventStore::access() const {
    std::lock_guard guard(loop_->lock);
    if (!loop_->answered) {
        return CalendarAccess::notDetermined;
    }
    return loop_->availability.available ? CalendarAccess::fullAccess : CalendarAccess::denied;
}

void EdsEventStore::requestFullAccess(std::function<void(bool granted)> done) {
    if (!done) {
        return;
    }
    bool granted = false;
    {
        std::lock_guard guard(loop_->lock);
        if (!loop_->answered) {
            loop_->accessRequests.push_back(std::move(done));
            return;
        }
        granted = loop_->availability.available;
    }
    done(granted);
}

void EdsEventStore::reset() {}

std::vector<EventRecord> EdsEventStore::events(Date from, Date to) { return events(from, to, std::nullopt); }

std::vector<EventRecord> EdsEventStore::events(Date from, Date to, const std::optional<std::string>& calendarTitle) {
    return read(from, to, calendarTitle).records;
}

EventStore::EventRead EdsEventStore::readEvents(Date from, Date to, const std::vector<std::string>& first) {
    Read read = this->read(from, to, std::nullopt, first);
    return {std::move(read.records), read.skipped.empty(), read.unasked};
}

void EdsEventStore::stopReading() {
    std::lock_guard guard(loop_->lock);
    loop_->readingStopped = true;
    for (GCancellable* cancellable : loop_->reads) {
        g_cancellable_cancel(cancellable);
    }
}

namespace {

// Cancels a reader's calls when their time has run out.
class CallDeadline {
public:
    CallDeadline(GMainContext* context, GCancellable* cancellable, std::chrono::milliseconds after)
        : source_(g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(after.count(), 0)))) {
        g_source_set_callback(
            source_,
            [](gpointer data) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(data));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(cancellable), g_object_unref);
        g_source_attach(source_, context);
    }
    ~CallDeadline() {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

private:
    GSource* source_;
};

std::string seconds(std::chrono::milliseconds limit) { return std::to_string(limit.count() / 1000) + " s"; }

// One calendar's place in a read; group is its rank among those named first, or first.size() for
// one the last read left out, first.size() + 1 for any other.
struct Turn {
    ESource* source;
    ECalClient* client;
    std::string title;
    std::string id;
    std::size_t group;
    std::size_t rank = 0; // among those the last read left out, its place in that read
};

// The calendars named first, in their order; then those the last read left out, in the order that
// read had them, so that a slow one is not left out again behind the same others and reads that
// each have time for a few go round them all; then the rest by title.
std::vector<Turn> inTurn(const std::vector<std::pair<ESource*, ECalClient*>>& calendars,
                         const std::optional<std::string>& calendarTitle, const std::vector<std::string>& first,
                         const std::vector<std::string>& leftOutBefore) {
    std::vector<Turn> turns;
    for (auto [source, client] : calendars) {
        Turn turn{source, client, edsText(e_source_get_display_name(source)), edsText(e_source_get_uid(source)), 0};
        if (calendarTitle && *calendarTitle != turn.title) {
            continue;
        }
        const auto named = std::find(first.begin(), first.end(), turn.title);
        const auto leftOut = std::find(leftOutBefore.begin(), leftOutBefore.end(), turn.id);
        if (named != first.end()) {
            turn.group = static_cast<std::size_t>(named - first.begin());
        } else if (leftOut != leftOutBefore.end()) {
            turn.group = first.size();
            turn.rank = static_cast<std::size_t>(leftOut - leftOutBefore.begin());
        } else {
            turn.group = first.size() + 1;
        }
        turns.push_back(std::move(turn));
    }
    std::sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) {
        return a.group != b.group ? a.group < b.group : a.rank != b.rank ? a.rank < b.rank : a.title < b.title;
    });
    return turns;
}

// One read's walk over its calendars in their turn: what they gave, and which it left out and why.
class CalendarWalk {
public:
    CalendarWalk(EdsLoop& loop, GMainContext* alarms, const EdsLoop::Held& held, Date from, Date to,
                 std::size_t namedFirst)
        : loop_(loop), alarms_(alarms), held_(held), from_(from), to_(to), namedFirst_(namedFirst) {}

    // Reads the calendar whose turn it is, or leaves it out.
    void visit(const Turn& turn) {
        if (loop_.readsStopped()) {
            leaveOut(turn, "the calendars are being closed");
            return;
        }
        if (timeUsedUp(turn)) {
            leaveOut(turn, "the read's " + seconds(EdsEventStore::readLimit) + " were used up before its turn");
            read_.unasked = true;
            return;
        }
        EdsCalendarRead read = readCalendar(turn);
        if (read.cut) {
            leaveOut(turn, loop_.readsStopped() ? std::string("the calendars are being closed")
                                                : "it did not answer within " + seconds(EdsEventStore::calendarLimit));
            return;
        }
        if (read.error) {
            refused(turn, *read.error);
            return;
        }
        keep(turn, std::move(read));
    }

    // The calendars still being opened are left out of this read, whose titles it wants.
    void leaveOutUnopened(const std::optional<std::string>& calendarTitle) {
        std::vector<std::pair<std::string, std::string>> waiting;
        {
            std::lock_guard guard(loop_.lock);
            waiting.assign(loop_.unopened.begin(), loop_.unopened.end());
        }
        for (const auto& [id, title] : waiting) {
            if (!calendarTitle || *calendarTitle == title) {
                eventsLog().notice("Left out the calendar %{private}s (%{public}s): it is still being opened",
                                   title.c_str(), id.c_str());
                read_.skipped.push_back({title, "it is still being opened"});
            }
        }
    }

    // The ids of the calendars the walk left out, in its order.
    std::vector<std::string> takeLeftOut() { return std::move(leftOut_); }

    // What was read, by start.
    EdsEventStore::Read takeRead() {
        std::stable_sort(read_.records.begin(), read_.records.end(),
                         [](const EventRecord& a, const EventRecord& b) { return a.start < b.start; });
        return std::move(read_);
    }

private:
    // A calendar named first never loses its turn; the others start while the read's time lasts.
    bool timeUsedUp(const Turn& turn) {
        if (turn.group < namedFirst_) {
            return false;
        }
        if (!readEnds_) {
            readEnds_ = std::chrono::steady_clock::now() + EdsEventStore::readLimit;
        }
        return std::chrono::steady_clock::now() >= *readEnds_;
    }

    // A calendar that started has its own time whatever is left of the read's: a slow one is
    // read, and only one that does not answer at all is left out.
    EdsCalendarRead readCalendar(const Turn& turn) {
        GObjectPtr<GCancellable> cancel(g_cancellable_new());
        GCancellable* cancellable = cancel.get();
        loop_.track(cancellable);
        EdsCalendarRead read;
        {
            const CallDeadline deadline(alarms_, cancellable, EdsEventStore::calendarLimit);
            read = EdsCalendarRead::read(held_.registry, turn.source, turn.client, from_, to_, turn.id, turn.title,
                                         loop_.userZone, cancellable);
        }
        loop_.untrack(cancellable);
        return read;
    }

    void leaveOut(const Turn& turn, const std::string& reason) {
        eventsLog().error("Left out the calendar %{private}s (%{public}s): %{public}s", turn.title.c_str(),
                          turn.id.c_str(), reason.c_str());
        read_.skipped.push_back({turn.title, reason});
        leftOut_.push_back(turn.id);
    }

    // The factory answered, with an error.
    void refused(const Turn& turn, const std::string& error) {
        eventsLog().error("Couldn't read the calendar %{private}s (%{public}s): %s", turn.title.c_str(),
                          turn.id.c_str(), error.c_str());
        read_.skipped.push_back({turn.title, "Evolution Data Server said: " + error});
        leftOut_.push_back(turn.id);
    }

    void keep(const Turn& turn, EdsCalendarRead read) {
        read_.records.insert(read_.records.end(), std::make_move_iterator(read.records.begin()),
                             std::make_move_iterator(read.records.end()));
        for (const IcalOccurrences::LeftOut& series : read.leftOutSeries) {
            eventsLog().notice("Left out the series %{private}s of the calendar %{private}s (%{public}s): %{public}s; "
                               "its other events are read",
                               series.uid.c_str(), turn.title.c_str(), turn.id.c_str(), series.reason.c_str());
        }
        loop_.logUnresolved(turn.id, turn.title, read.unresolvedZones);
    }

    EdsLoop& loop_;
    GMainContext* const alarms_;
    const EdsLoop::Held& held_;
    const Date from_;
    const Date to_;
    const std::size_t namedFirst_; // the turns of a lower group are those of the calendars named first
    // The others' time starts once the calendars named first are read: those are read every time,
    // and had they used it up no other calendar would ever be read again.
    std::optional<std::chrono::steady_clock::time_point> readEnds_;
    EdsEventStore::Read read_;
    std::vector<std::string> leftOut_;
};

} // namespace

EdsEventStore::Read EdsEventStore::read(Date from, Date to, const std::optional<std::string>& calendarTitle) {
    return read(from, to, calendarTitle, {});
}

EdsEventStore::Read EdsEventStore::read(Date from, Date to, const std::optional<std::string>& calendarTitle,
                                        const std::vector<std::string>& first) {
    if (access() != CalendarAccess::fullAccess || !(from < to)) {
        return {};
    }
    const auto held = loop_->hold();
    std::vector<std::string> leftOutBefore;
    {
        std::lock_guard guard(loop_->lock);
        leftOutBefore = loop_->leftOut;
    }
    CalendarWalk walk(*loop_, alarms_->context, *held, from, to, first.size());
    // One after the other: a factory busy over one calendar still answers for the next once the
    // first call is cancelled, while calls made beside it wait with it.
    for (const Turn& turn : inTurn(held->calendars, calendarTitle, first, leftOutBefore)) {
        walk.visit(turn);
    }
    walk.leaveOutUnopened(calendarTitle);
    if (!calendarTitle) {
        std::lock_guard guard(loop_->lock);
        loop_->leftOut = walk.takeLeftOut();
    }
    return walk.takeRead();
}
std::vector<EdsEventStore::CalendarInfo> EdsEventStore::calendars() const {
    const auto held = loop_->hold();
    std::vector<CalendarInfo> found;
    for (auto [source, client] : held->calendars) {
        CalendarInfo info;
        info.title = edsText(e_source_get_display_name(source));
        if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) {
            info.kind = edsText(e_source_backend_get_backend_name(
                static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR))));
        }
        info.readOnly = e_client_is_readonly(E_CLIENT(client)) != FALSE;
        found.push_back(std::move(info));
    }
    std::sort(found.begin(), found.end(), [](const CalendarInfo& a, const CalendarInfo& b) { return a.title < b.title; });
    return found;
}

std::vector<std::string> EdsEventStore::calendarTitles() const {
    std::vector<std::string> titles;
    for (const CalendarInfo& calendar : calendars()) {
        // "Birthdays & Anniversaries" is made from the address book: nobody keeps classes there.
        if (calendar.kind != "contacts") {
            titles.push_back(calendar.title);
        }
    }
    return titles;
}

Subscription EdsEventStore::subscribe(Executor& executor, Callback changed) {
    return loop_->notices.add(executor, [changed = std::move(changed)](const EdsLoop::Changed&) { changed(); });
}

} // namespace ostrel
