#include "platform/linux/eds/EdsLoop.hpp"

#include "platform/Logs.hpp"

#include <libedataserver/libedataserver.h>

namespace ostrel {

namespace {

constexpr guint noticeDelayMs = 250;       // a burst of changes gives one notice
constexpr guint32 connectWaitSeconds = 30; // for a calendar whose server is still being reached
// How long the first answer waits for calendars still being opened: one whose backend is busy
// (over a rule that repeats every minute since 1970, say) is read once it opens, with a notice.
constexpr guint openWaitMs = 3000;
constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";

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

} // namespace

EdsLoop::EdsLoop(std::string zone)
    : userZone(std::move(zone)), context(g_main_context_new()), mainLoop(g_main_loop_new(context, FALSE)),
      cancellable(g_cancellable_new()) {}

EdsLoop::~EdsLoop() {
    g_main_loop_unref(mainLoop);
    g_main_context_unref(context);
}

void EdsLoop::run() {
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
            bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", registryName, G_DBUS_SIGNAL_FLAGS_NONE, &EdsLoop::ownerChanged, this,
            nullptr);
        // The registry's client takes a bus without EDS for one without calendars: the registry
        // must own its name, or the bus start it (a desktop has it activatable).
        askBus("GetNameOwner", g_variant_new("(s)", registryName), G_VARIANT_TYPE("(s)"));
    }
    g_main_loop_run(mainLoop);
    shutDown();
    g_main_context_pop_thread_default(context);
}

void EdsLoop::shutDown() {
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

void EdsLoop::drain() {
    while (g_main_context_iteration(context, FALSE)) {
    }
}

// Dropping the view ends it on the factory's side. Never e_cal_client_view_stop(), which waits
// for the factory's answer on this thread: up to the bus's 25 s for each calendar of a factory
// that hangs.
void EdsLoop::stopView(Calendar& calendar) {
    if (calendar.view) {
        g_signal_handlers_disconnect_by_data(calendar.view.get(), this);
    }
}

// The first answer wakes those waiting for it; a later change (the registry gone, or back)
// is told to the subscribers, who read the calendars again or find them unreadable.
void EdsLoop::answer(Availability state) {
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
void EdsLoop::begin() {
    ++outstanding;
}
void EdsLoop::finished() {
    if (--outstanding == 0 && stopping) {
        g_main_loop_quit(mainLoop);
    }
}

void EdsLoop::stop() {
    stopping = true;
    g_cancellable_cancel(cancellable.get());
    if (outstanding == 0) {
        g_main_loop_quit(mainLoop);
    }
}

void EdsLoop::askBus(const char* method, GVariant* arguments, const GVariantType* replyType) {
    begin();
    g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           method, arguments, replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(),
                           &EdsLoop::busAnswered, this);
}

void EdsLoop::busAnswered(GObject* connection, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<EdsLoop*>(data);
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
        self->answer(Availability::no(std::string("Evolution Data Server is not on the session bus: ") +
                                      error.message()));
        return;
    }
    self->openRegistry();
}

void EdsLoop::ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    auto* self = static_cast<EdsLoop*>(data);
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
void EdsLoop::openRegistry() {
    if (opening || registryAnswered) {
        return;
    }
    opening = true;
    begin();
    e_source_registry_new(cancellable.get(), &EdsLoop::registryReady,
                          new Pending{weak_from_this(), {}, generation});
}

// The registry left the bus: its calendars go with it, and the store is not available until
// the registry is back.
void EdsLoop::letRegistryGo() {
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

void EdsLoop::registryReady(GObject*, GAsyncResult* result, gpointer data) {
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
        self->answer(
            Availability::no(std::string("Evolution Data Server does not answer: ") + error.message()));
        return;
    }
    {
        std::lock_guard guard(self->lock);
        self->registry = std::move(made);
    }
    self->registryAnswered = true;
    for (const char* name :
         {"source-added", "source-removed", "source-enabled", "source-disabled", "source-changed"}) {
        g_signal_connect_swapped(self->registry.get(), name, G_CALLBACK(&EdsLoop::sourcesChanged),
                                 self.get());
    }
    self->reconcile();
    self->answerWhenConnected();
    if (!self->connecting.empty() && self->patience == nullptr) {
        self->patience = g_timeout_source_new(openWaitMs);
        g_source_set_callback(
            self->patience,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<EdsLoop*>(data);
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

void EdsLoop::sourcesChanged(EdsLoop* self, ESource*) {
    self->reconcile();
    self->scheduleNotice();
}

void EdsLoop::answerWhenConnected() {
    if (registryAnswered && connecting.empty()) {
        answer(Availability::yes("Evolution Data Server"));
    }
}

// Connects the enabled calendars not connected yet and lets go of those no longer enabled.
void EdsLoop::reconcile() {
    std::set<std::string> enabled;
    GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item != nullptr; item = item->next) {
        auto* source = static_cast<ESource*>(item->data);
        const std::string uid = edsText(e_source_get_uid(source));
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
                unopened[uid] = edsText(e_source_get_display_name(source));
            }
            begin();
            e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, connectWaitSeconds,
                                 cancellable.get(), &EdsLoop::clientReady,
                                 new Pending{weak_from_this(), uid, generation});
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

// The loop a call under way answers, its count taken down; null when the store is going.
std::shared_ptr<EdsLoop> EdsLoop::answeredCall(const Pending& pending) {
    auto self = pending.loop.lock();
    if (!self) {
        return nullptr;
    }
    self->finished();
    return self->stopping ? nullptr : self;
}

void EdsLoop::clientReady(GObject*, GAsyncResult* result, gpointer data) {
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
    e_cal_client_get_view(calendar.client.get(), "#t", self->cancellable.get(), &EdsLoop::viewReady,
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

void EdsLoop::viewReady(GObject* client, GAsyncResult* result, gpointer data) {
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
        eventsLog().error("Couldn't watch the calendar %{public}s: %s", pending->uid.c_str(),
                          error.message());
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
        g_signal_connect(view.get(), name, G_CALLBACK(&EdsLoop::objectsChanged), self.get());
    }
    g_signal_connect(view.get(), "complete", G_CALLBACK(&EdsLoop::viewComplete), self.get());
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

EdsLoop::Calendar* EdsLoop::calendarOf(ECalClientView* view) {
    for (auto& [uid, calendar] : calendars) {
        if (calendar.view.get() == view) {
            return &calendar;
        }
    }
    return nullptr;
}

void EdsLoop::viewComplete(ECalClientView* view, const GError*, gpointer data) {
    auto* self = static_cast<EdsLoop*>(data);
    std::lock_guard guard(self->lock);
    if (Calendar* calendar = self->calendarOf(view)) {
        calendar->complete = true;
    }
}

void EdsLoop::objectsChanged(ECalClientView* view, gpointer, gpointer data) {
    auto* self = static_cast<EdsLoop*>(data);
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

void EdsLoop::scheduleNotice() {
    if (debounce != nullptr) {
        g_source_destroy(debounce);
        g_source_unref(debounce);
    }
    debounce = g_timeout_source_new(noticeDelayMs);
    g_source_set_callback(
        debounce,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<EdsLoop*>(data);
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

EdsLoop::Held::~Held() {
    for (auto [source, client] : calendars) {
        releaseOn(context, source);
        releaseOn(context, client);
    }
    if (registry != nullptr) {
        releaseOn(context, registry);
    }
    g_main_context_unref(context);
}

std::unique_ptr<EdsLoop::Held> EdsLoop::hold() {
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

void EdsLoop::track(GCancellable* cancellable) {
    std::lock_guard guard(lock);
    if (readingStopped) {
        g_cancellable_cancel(cancellable);
        return;
    }
    reads.insert(cancellable);
}
void EdsLoop::untrack(GCancellable* cancellable) {
    std::lock_guard guard(lock);
    reads.erase(cancellable);
}
bool EdsLoop::readsStopped() const {
    std::lock_guard guard(lock);
    return readingStopped;
}

void EdsLoop::logUnresolved(const std::string& id, const std::string& title,
                            const std::set<std::string>& zones) {
    if (zones.empty()) {
        return;
    }
    std::lock_guard guard(lock);
    if (unresolvedLogged.insert(id).second) {
        std::string names;
        for (const std::string& zone : zones) {
            names += (names.empty() ? "" : ", ") + zone;
        }
        eventsLog().notice(
            "The calendar %{private}s names time zones nobody knows (%{public}s); their times read as the "
            "user's own zone",
            title.c_str(), names.c_str());
    }
}

} // namespace ostrel
