#include "platform/linux/eds/EdsEventStore.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/GLibHandles.hpp"
#include "platform/linux/eds/EdsCalendarRead.hpp"
#include "platform/linux/eds/IcalOccurrences.hpp"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace ostrel {

namespace {

constexpr guint noticeDelayMs = 250;       // a burst of changes gives one notice
// How long the store's destruction waits for the calls under way to end once cancelled; after
// that its thread is left to end on its own when they do.
constexpr std::chrono::milliseconds quitGrace{1000};
constexpr guint32 connectWaitSeconds = 30; // for a calendar whose server is still being reached
// How long the first answer waits for calendars still being opened: one whose backend is busy
// (over a rule that repeats every minute since 1970, say) is read once it opens, with a notice.
constexpr guint openWaitMs = 3000;
constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";

struct Changed {};

// Drops a reference on the thread whose context runs the object's signals, so that no client is
// finalised on a reader's thread while its loop still serves it.
void releaseOn(GMainContext* context, gpointer object) {
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            g_object_unref(data);
            return G_SOURCE_REMOVE;
        },
        object, nullptr);
}

std::string textOf(const char* text) { return text != nullptr ? text : ""; }

} // namespace

struct EdsEventStore::Loop : std::enable_shared_from_this<EdsEventStore::Loop> {
    // One connected calendar. The source and client are shared with readers by reference count;
    // the view and its state stay on the loop's thread.
    struct Calendar {
        GObjectPtr<ESource> source;
        GObjectPtr<ECalClient> client;
        GObjectPtr<ECalClientView> view;
        bool complete = false; // the view has told what was there when it started
    };

    explicit Loop(std::string zone) : userZone(std::move(zone)), context(g_main_context_new()),
                                      mainLoop(g_main_loop_new(context, FALSE)), cancellable(g_cancellable_new()) {}

    ~Loop() {
        g_main_loop_unref(mainLoop);
        g_main_context_unref(context);
    }

    void run() {
        g_main_context_push_thread_default(context);
        ErrorSlot error;
        bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable.get(), error.out()));
        if (!bus) {
            answer(Availability::no(std::string("no session bus: ") + error.message()));
        } else {
            // GIO's shared connection would end the process when the bus goes.
            g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
            // Followed before it is first asked for, so that no coming or going falls between: a
            // registry that starts late, quits or restarts is opened again or let go as it does.
            ownerWatch = g_dbus_connection_signal_subscribe(
                bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                registryName, G_DBUS_SIGNAL_FLAGS_NONE, &Loop::ownerChanged, this, nullptr);
            // The registry's client takes a bus without EDS for one without calendars: the registry
            // must own its name, or the bus start it (a desktop has it activatable).
            askBus("GetNameOwner", g_variant_new("(s)", registryName), G_VARIANT_TYPE("(s)"));
        }
        g_main_loop_run(mainLoop);
        shutDown();
        g_main_context_pop_thread_default(context);
    }

    void shutDown() {
        if (ownerWatch != 0) {
            g_dbus_connection_signal_unsubscribe(bus.get(), ownerWatch);
            ownerWatch = 0;
        }
        if (debounce != nullptr) {
            g_source_destroy(debounce);
            g_source_unref(debounce);
            debounce = nullptr;
        }
        // The registry's own teardown may turn this context once more after the loop is gone.
        if (patience != nullptr) {
            g_source_destroy(patience);
            g_source_unref(patience);
            patience = nullptr;
        }
        std::map<std::string, Calendar> gone;
        {
            std::lock_guard guard(lock);
            gone.swap(calendars);
        }
        for (auto& [uid, calendar] : gone) {
            stopView(calendar);
        }
        // Sources, clients and views go before the registry, and so do the readers' references
        // handed back to this loop: each source holds a proxy of the registry's, whose last
        // reference must go while the registry's own thread still runs, or what GIO hands back to
        // that thread is lost.
        gone.clear();
        drain();
        if (registry) {
            g_signal_handlers_disconnect_by_data(registry.get(), this);
        }
        {
            std::lock_guard guard(lock);
            registry.reset();
        }
        bus.reset();
        drain();
    }

    void drain() {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }

    // Dropping the view ends it on the factory's side. Never e_cal_client_view_stop(), which waits
    // for the factory's answer on this thread: up to the bus's 25 s for each calendar of a factory
    // that hangs.
    void stopView(Calendar& calendar) {
        if (calendar.view) {
            g_signal_handlers_disconnect_by_data(calendar.view.get(), this);
        }
    }

    // The first answer wakes those waiting for it; a later change (the registry gone, or back)
    // is told to the subscribers, who read the calendars again or find them unreadable.
    void answer(Availability state) {
        std::vector<std::function<void(bool)>> waiting;
        bool first = false;
        {
            std::lock_guard guard(lock);
            if (answered && availability == state) {
                return;
            }
            first = !answered;
            availability = state;
            answered = true;
            waiting.swap(accessRequests);
        }
        if (!state.available) {
            eventsLog().notice("the desktop's calendars are not available: %{public}s", state.reason.c_str());
        }
        wake.notify_all();
        for (auto& done : waiting) {
            done(state.available);
        }
        if (!first) {
            scheduleNotice();
        }
    }

    // Every call under way is counted, and the loop ends only once none is: a task still running
    // on a thread of GIO's or EDS's own would otherwise hand its result to a loop that is gone.
    void begin() { ++outstanding; }
    void finished() {
        if (--outstanding == 0 && stopping) {
            g_main_loop_quit(mainLoop);
        }
    }

    // On the loop's thread: no new call starts; the loop ends once the last one answered.
    void stop() {
        stopping = true;
        g_cancellable_cancel(cancellable.get());
        if (outstanding == 0) {
            g_main_loop_quit(mainLoop);
        }
    }

    void askBus(const char* method, GVariant* arguments, const GVariantType* replyType) {
        begin();
        g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               method, arguments, replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(),
                               &Loop::busAnswered, this);
    }

    static void busAnswered(GObject* connection, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        self->finished();
        ErrorSlot error;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out());
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        if (self->stopping || g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return;
        }
        if (reply == nullptr && !self->startAsked) {
            self->startAsked = true;
            self->askBus("StartServiceByName", g_variant_new("(su)", registryName, 0u), G_VARIANT_TYPE("(u)"));
            return;
        }
        if (reply == nullptr) {
            // Until its name comes on the bus, which ownerChanged() follows.
            self->answer(Availability::no(std::string("Evolution Data Server is not on the session bus: ") + error.message()));
            return;
        }
        self->openRegistry();
    }

    static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        const gchar* owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &owner);
        if (self->stopping) {
            return;
        }
        if (owner != nullptr && *owner != '\0') {
            self->openRegistry();
        } else {
            self->letRegistryGo();
        }
    }

    // Opens the registry that owns its name now, unless it is open or being opened.
    void openRegistry() {
        if (opening || registryAnswered) {
            return;
        }
        opening = true;
        begin();
        e_source_registry_new(cancellable.get(), &Loop::registryReady, new Pending{weak_from_this(), {}, generation});
    }

    // The registry left the bus: its calendars go with it, and the store is not available until
    // the registry is back.
    void letRegistryGo() {
        ++generation; // what is under way for the registry that left is dropped when it answers
        opening = false;
        registryAnswered = false;
        connecting.clear();
        {
            std::lock_guard guard(lock);
            unopened.clear();
        }
        std::map<std::string, Calendar> gone;
        GObjectPtr<ESourceRegistry> left;
        {
            std::lock_guard guard(lock);
            gone.swap(calendars);
            left = std::move(registry);
        }
        for (auto& [uid, calendar] : gone) {
            stopView(calendar);
        }
        gone.clear();
        if (left) {
            g_signal_handlers_disconnect_by_data(left.get(), this);
            // After what readers hand back to this loop, as in shutDown(): the sources' proxies of
            // the registry's go before it.
            GSource* later = g_idle_source_new();
            g_source_set_priority(later, G_PRIORITY_LOW);
            g_source_set_callback(
                later, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, left.release(), g_object_unref);
            g_source_attach(later, context);
            g_source_unref(later);
        }
        answer(Availability::no("Evolution Data Server's source registry left the session bus"));
    }

    static void registryReady(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        ErrorSlot error;
        GObjectPtr<ESourceRegistry> made(e_source_registry_new_finish(result, error.out()));
        const auto self = answeredCall(*pending);
        if (!self || g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return;
        }
        if (pending->generation != self->generation) {
            return; // it left again meanwhile
        }
        self->opening = false;
        if (!made) {
            self->answer(Availability::no(std::string("Evolution Data Server does not answer: ") + error.message()));
            return;
        }
        {
            std::lock_guard guard(self->lock);
            self->registry = std::move(made);
        }
        self->registryAnswered = true;
        for (const char* name : {"source-added", "source-removed", "source-enabled", "source-disabled", "source-changed"}) {
            g_signal_connect_swapped(self->registry.get(), name, G_CALLBACK(&Loop::sourcesChanged), self.get());
        }
        self->reconcile();
        self->answerWhenConnected();
        if (!self->connecting.empty() && self->patience == nullptr) {
            self->patience = g_timeout_source_new(openWaitMs);
            g_source_set_callback(
                self->patience,
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<Loop*>(data);
                    g_source_unref(self->patience);
                    self->patience = nullptr;
                    if (!self->stopping && self->registryAnswered) {
                        self->answer(Availability::yes("Evolution Data Server"));
                    }
                    return G_SOURCE_REMOVE;
                },
                self.get(), nullptr);
            g_source_attach(self->patience, self->context);
        }
    }

    static void sourcesChanged(Loop* self, ESource*) {
        self->reconcile();
        self->scheduleNotice();
    }

    void answerWhenConnected() {
        if (registryAnswered && connecting.empty()) {
            answer(Availability::yes("Evolution Data Server"));
        }
    }

    // Connects the enabled calendars not connected yet and lets go of those no longer enabled.
    void reconcile() {
        std::set<std::string> enabled;
        GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = sources; item != nullptr; item = item->next) {
            auto* source = static_cast<ESource*>(item->data);
            const std::string uid = textOf(e_source_get_uid(source));
            enabled.insert(uid);
            bool known = false;
            {
                std::lock_guard guard(lock);
                known = calendars.contains(uid);
            }
            if (!known && !connecting.contains(uid)) {
                connecting.insert(uid);
                {
                    std::lock_guard guard(lock);
                    unopened[uid] = textOf(e_source_get_display_name(source));
                }
                begin();
                e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, connectWaitSeconds, cancellable.get(),
                                     &Loop::clientReady, new Pending{weak_from_this(), uid, generation});
            }
        }
        g_list_free_full(sources, g_object_unref);
        std::vector<Calendar> gone;
        {
            std::lock_guard guard(lock);
            for (auto it = calendars.begin(); it != calendars.end();) {
                if (enabled.contains(it->first)) {
                    ++it;
                } else {
                    gone.push_back(std::move(it->second));
                    it = calendars.erase(it);
                }
            }
        }
        for (Calendar& calendar : gone) {
            stopView(calendar);
        }
    }

    struct Pending {
        std::weak_ptr<Loop> loop;
        std::string uid;
        unsigned generation = 0; // of the registry the call was made for
    };

    // The loop a call under way answers, its count taken down; null when the store is going.
    static std::shared_ptr<Loop> answeredCall(const Pending& pending) {
        auto self = pending.loop.lock();
        if (!self) {
            return nullptr;
        }
        self->finished();
        return self->stopping ? nullptr : self;
    }

    static void clientReady(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        ErrorSlot error;
        GObjectPtr<EClient> client(e_cal_client_connect_finish(result, error.out()));
        const auto self = answeredCall(*pending);
        if (!self || pending->generation != self->generation) {
            return;
        }
        self->connecting.erase(pending->uid);
        {
            std::lock_guard guard(self->lock);
            self->unopened.erase(pending->uid);
        }
        self->wake.notify_all();
        if (!client) {
            eventsLog().error("Couldn't open the calendar %{public}s: %s", pending->uid.c_str(), error.message());
            self->answerWhenConnected();
            return;
        }
        Calendar calendar;
        calendar.source.reset(static_cast<ESource*>(g_object_ref(e_client_get_source(client.get()))));
        calendar.client.reset(E_CAL_CLIENT(client.release()));
        self->begin();
        e_cal_client_get_view(calendar.client.get(), "#t", self->cancellable.get(), &Loop::viewReady,
                              new Pending{pending->loop, pending->uid, pending->generation});
        {
            std::lock_guard guard(self->lock);
            self->calendars[pending->uid] = std::move(calendar);
        }
        if (self->answered) {
            self->scheduleNotice(); // a calendar came after the first answer
        }
        self->answerWhenConnected();
    }

    static void viewReady(GObject* client, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        ErrorSlot error;
        ECalClientView* made = nullptr;
        const bool ok = e_cal_client_get_view_finish(E_CAL_CLIENT(client), result, &made, error.out());
        GObjectPtr<ECalClientView> view(made);
        const auto self = answeredCall(*pending);
        if (!self || pending->generation != self->generation) {
            return;
        }
        if (!ok || !view) {
            eventsLog().error("Couldn't watch the calendar %{public}s: %s", pending->uid.c_str(), error.message());
            return;
        }
        {
            std::lock_guard guard(self->lock);
            if (!self->calendars.contains(pending->uid)) {
                return; // disabled meanwhile
            }
        }
        // Only that something changed matters here: the view carries ids, not whole events.
        GSList* fields = g_slist_append(nullptr, const_cast<char*>("UID"));
        e_cal_client_view_set_fields_of_interest(view.get(), fields, nullptr);
        g_slist_free(fields);
        for (const char* name : {"objects-added", "objects-modified", "objects-removed"}) {
            g_signal_connect(view.get(), name, G_CALLBACK(&Loop::objectsChanged), self.get());
        }
        g_signal_connect(view.get(), "complete", G_CALLBACK(&Loop::viewComplete), self.get());
        // This may wait for a factory that hangs, without the lock: readers, their deadlines and
        // the store's destruction do not wait on this thread.
        e_cal_client_view_start(view.get(), error.out());
        std::lock_guard guard(self->lock);
        if (const auto found = self->calendars.find(pending->uid); found != self->calendars.end()) {
            found->second.view = std::move(view);
        } else {
            g_signal_handlers_disconnect_by_data(view.get(), self.get());
        }
    }

    Calendar* calendarOf(ECalClientView* view) {
        for (auto& [uid, calendar] : calendars) {
            if (calendar.view.get() == view) {
                return &calendar;
            }
        }
        return nullptr;
    }

    static void viewComplete(ECalClientView* view, const GError*, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        std::lock_guard guard(self->lock);
        if (Calendar* calendar = self->calendarOf(view)) {
            calendar->complete = true;
        }
    }

    static void objectsChanged(ECalClientView* view, gpointer, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        bool complete = false;
        {
            std::lock_guard guard(self->lock);
            const Calendar* calendar = self->calendarOf(view);
            complete = calendar != nullptr && calendar->complete;
        }
        if (complete) { // what the view reports while it starts is what was already there
            self->scheduleNotice();
        }
    }

    void scheduleNotice() {
        if (debounce != nullptr) {
            g_source_destroy(debounce);
            g_source_unref(debounce);
        }
        debounce = g_timeout_source_new(noticeDelayMs);
        g_source_set_callback(
            debounce,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Loop*>(data);
                g_source_unref(self->debounce);
                self->debounce = nullptr;
                if (!self->stopping) { // the subscribers' executors may be gone with the store
                    self->notices.emit(Changed{});
                }
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(debounce, context);
    }

    // The calendars readers may use now, each held until the read is done.
    struct Held {
        GMainContext* context;
        std::vector<std::pair<ESource*, ECalClient*>> calendars;
        ESourceRegistry* registry = nullptr;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held(GMainContext* on) : context(g_main_context_ref(on)) {}
        ~Held() {
            for (auto [source, client] : calendars) {
                releaseOn(context, source);
                releaseOn(context, client);
            }
            if (registry != nullptr) {
                releaseOn(context, registry);
            }
            g_main_context_unref(context);
        }
    };

    std::unique_ptr<Held> hold() {
        auto held = std::make_unique<Held>(context);
        std::lock_guard guard(lock);
        for (auto& [uid, calendar] : calendars) {
            held->calendars.emplace_back(static_cast<ESource*>(g_object_ref(calendar.source.get())),
                                         static_cast<ECalClient*>(g_object_ref(calendar.client.get())));
        }
        if (registry) {
            held->registry = static_cast<ESourceRegistry*>(g_object_ref(registry.get()));
        }
        return held;
    }

    const std::string userZone;
    GMainContext* const context;
    GMainLoop* const mainLoop;
    const GObjectPtr<GCancellable> cancellable;
    Subscribers<Changed> notices;

    // On the loop's thread only.
    GObjectPtr<GDBusConnection> bus;
    std::set<std::string> connecting;
    GSource* debounce = nullptr;
    GSource* patience = nullptr; // the first answer's wait for calendars still being opened
    guint ownerWatch = 0;          // the registry's name coming and going
    bool opening = false;          // a registry is being made
    bool registryAnswered = false; // the registry is open
    unsigned generation = 0;       // how often the registry left the bus
    bool startAsked = false; // the registry did not run, and the bus was asked to start it
    int outstanding = 0;   // calls under way
    bool stopping = false; // the store is going

    mutable std::mutex lock;
    mutable std::condition_variable wake;
    GObjectPtr<ESourceRegistry> registry;       // set on the loop's thread, under lock
    std::map<std::string, Calendar> calendars;  // by source uid, under lock
    std::map<std::string, std::string> unopened; // titles of the calendars being opened, by uid, under lock
    bool answered = false;                      // written under lock
    Availability availability = Availability::no("Evolution Data Server has not answered yet");
    std::vector<std::function<void(bool)>> accessRequests;
    std::set<std::string> unresolvedLogged;     // calendars whose unknown zones were logged
    std::vector<std::string> leftOut;           // uids the last whole read left out, in its order; under lock
    std::set<GCancellable*> reads;              // of the calls readers have under way, under lock
    bool readingStopped = false;                // under lock
    bool ended = false;                         // the thread is done with the loop, under lock

    // Each read's cancellable is known while it runs, so that stopReading() reaches it.
    void track(GCancellable* cancellable) {
        std::lock_guard guard(lock);
        if (readingStopped) {
            g_cancellable_cancel(cancellable);
            return;
        }
        reads.insert(cancellable);
    }
    void untrack(GCancellable* cancellable) {
        std::lock_guard guard(lock);
        reads.erase(cancellable);
    }
    bool readsStopped() const {
        std::lock_guard guard(lock);
        return readingStopped;
    }

    std::thread thread;
};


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
    : loop_(std::make_shared<Loop>(std::move(userZone))), alarms_(std::make_unique<Alarms>()) {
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
            static_cast<Loop*>(data)->stop();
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
        Turn turn{source, client, textOf(e_source_get_display_name(source)), textOf(e_source_get_uid(source)), 0};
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

} // namespace

EdsEventStore::Read EdsEventStore::read(Date from, Date to, const std::optional<std::string>& calendarTitle) {
    return read(from, to, calendarTitle, {});
}

EdsEventStore::Read EdsEventStore::read(Date from, Date to, const std::optional<std::string>& calendarTitle,
                                        const std::vector<std::string>& first) {
    Read result;
    if (access() != CalendarAccess::fullAccess || !(from < to)) {
        return result;
    }
    // The others' time starts once the calendars named first are read: those are read every time,
    // and had they used it up no other calendar would ever be read again.
    std::optional<std::chrono::steady_clock::time_point> readEnds;
    const auto held = loop_->hold();
    std::vector<std::string> leftOutBefore;
    {
        std::lock_guard guard(loop_->lock);
        leftOutBefore = loop_->leftOut;
    }
    const std::vector<Turn> turns = inTurn(held->calendars, calendarTitle, first, leftOutBefore);
    std::vector<std::string> leftOutNow;
    // One after the other: a factory busy over one calendar still answers for the next once the
    // first call is cancelled, while calls made beside it wait with it.
    for (const Turn& turn : turns) {
        const std::string& title = turn.title;
        const std::string& id = turn.id;
        const auto leaveOut = [&](const std::string& reason) {
            eventsLog().error("Left out the calendar %{private}s (%{public}s): %{public}s", title.c_str(), id.c_str(),
                              reason.c_str());
            result.skipped.push_back({title, reason});
            leftOutNow.push_back(id);
        };
        if (loop_->readsStopped()) {
            leaveOut("the calendars are being closed");
            continue;
        }
        // A calendar named first never loses its turn; the others start while the read's time lasts.
        if (turn.group >= first.size() && !readEnds) {
            readEnds = std::chrono::steady_clock::now() + readLimit;
        }
        if (turn.group >= first.size() && std::chrono::steady_clock::now() >= *readEnds) {
            leaveOut("the read's " + seconds(readLimit) + " were used up before its turn");
            result.unasked = true;
            continue;
        }
        // A calendar that started has its own time whatever is left of the read's: a slow one is
        // read, and only one that does not answer at all is left out.
        GObjectPtr<GCancellable> cancel(g_cancellable_new());
        GCancellable* cancellable = cancel.get();
        loop_->track(cancellable);
        EdsCalendarRead read;
        {
            const CallDeadline deadline(alarms_->context, cancellable, calendarLimit);
            read = EdsCalendarRead::read(held->registry, turn.source, turn.client, from, to, id, title, loop_->userZone,
                                         cancellable);
        }
        loop_->untrack(cancellable);
        if (read.cut) {
            leaveOut(loop_->readsStopped() ? std::string("the calendars are being closed")
                                           : "it did not answer within " + seconds(calendarLimit));
            continue;
        }
        if (read.error) {
            eventsLog().error("Couldn't read the calendar %{private}s (%{public}s): %s", title.c_str(), id.c_str(),
                              read.error->c_str());
            result.skipped.push_back({title, "Evolution Data Server said: " + *read.error});
            leftOutNow.push_back(id);
            continue;
        }
        result.records.insert(result.records.end(), std::make_move_iterator(read.records.begin()),
                              std::make_move_iterator(read.records.end()));
        for (const IcalOccurrences::LeftOut& series : read.leftOutSeries) {
            eventsLog().notice("Left out the series %{private}s of the calendar %{private}s (%{public}s): %{public}s; "
                               "its other events are read",
                               series.uid.c_str(), title.c_str(), id.c_str(), series.reason.c_str());
        }
        logUnresolved(id, title, read.unresolvedZones);
    }
    std::vector<std::pair<std::string, std::string>> waiting;
    {
        std::lock_guard guard(loop_->lock);
        waiting.assign(loop_->unopened.begin(), loop_->unopened.end());
    }
    for (const auto& [id, title] : waiting) {
        if (!calendarTitle || *calendarTitle == title) {
            eventsLog().notice("Left out the calendar %{private}s (%{public}s): it is still being opened", title.c_str(),
                               id.c_str());
            result.skipped.push_back({title, "it is still being opened"});
        }
    }
    if (!calendarTitle) {
        std::lock_guard guard(loop_->lock);
        loop_->leftOut = std::move(leftOutNow);
    }
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.start < b.start; });
    return result;
}

void EdsEventStore::logUnresolved(const std::string& id, const std::string& title, const std::set<std::string>& zones) {
    if (zones.empty()) {
        return;
    }
    std::lock_guard guard(loop_->lock);
    if (loop_->unresolvedLogged.insert(id).second) {
        std::string names;
        for (const std::string& zone : zones) {
            names += (names.empty() ? "" : ", ") + zone;
        }
        eventsLog().notice("The calendar %{private}s names time zones nobody knows (%{public}s); their times read as the "
                           "user's own zone",
                           title.c_str(), names.c_str());
    }
}

std::vector<EdsEventStore::CalendarInfo> EdsEventStore::calendars() const {
    const auto held = loop_->hold();
    std::vector<CalendarInfo> found;
    for (auto [source, client] : held->calendars) {
        CalendarInfo info;
        info.title = textOf(e_source_get_display_name(source));
        if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) {
            info.kind = textOf(e_source_backend_get_backend_name(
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
    return loop_->notices.add(executor, [changed = std::move(changed)](const Changed&) { changed(); });
}

} // namespace ostrel
