#pragma once

#include "platform/Availability.hpp"
#include "platform/Subscription.hpp"
#include "platform/linux/GLibHandles.hpp"

#include <condition_variable>
#include <functional>
#include <libecal/libecal.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {

// EDS hands out C strings that may be null.
inline std::string edsText(const char* text) {
    return text != nullptr ? text : "";
}

// The EdsEventStore's thread and what it owns: a GLib main loop on a context of its own that
// follows the registry's bus name, opens the registry, connects its enabled calendars and watches
// each through a change view, and gives one notice a quarter of a second after the last change of
// a burst. Only the store makes one; the store runs run() on a thread of its own and queues stop()
// on the loop's context when it goes.
//
// Threading: the members from hold() to thread are the store's, from any thread (under lock where
// they say so); those after them are the loop's own, on its thread unless they say otherwise.
struct EdsLoop : std::enable_shared_from_this<EdsLoop> {
    // What the subscribers are told: that something changed.
    struct Changed {};

    // The calendars readers may use now, each held until the read is done.
    struct Held {
        GMainContext* context;
        std::vector<std::pair<ESource*, ECalClient*>> calendars;
        ESourceRegistry* registry = nullptr;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held(GMainContext* on) : context(g_main_context_ref(on)) {}
        ~Held();
    };

    explicit EdsLoop(std::string zone);
    ~EdsLoop();

    EdsLoop(const EdsLoop&) = delete;
    EdsLoop& operator=(const EdsLoop&) = delete;

    // On the loop's thread, until stop(): connects, then runs the loop, then lets everything go.
    void run();
    // On the loop's thread: no new call starts; the loop ends once the last one answered.
    void stop();

    // Any thread.
    std::unique_ptr<Held> hold();
    // Each read's cancellable is known while it runs, so that stopReading() reaches it.
    void track(GCancellable* cancellable);
    void untrack(GCancellable* cancellable);
    bool readsStopped() const;
    // Logs a calendar's unknown zones, once for each calendar.
    void logUnresolved(const std::string& id, const std::string& title, const std::set<std::string>& zones);

    const std::string userZone;
    GMainContext* const context;
    GMainLoop* const mainLoop;
    const GObjectPtr<GCancellable> cancellable;
    Subscribers<Changed> notices;

    mutable std::mutex lock;
    mutable std::condition_variable wake;
    std::map<std::string, std::string> unopened; // titles of the calendars being opened, by uid, under lock
    bool answered = false;                       // written under lock
    Availability availability = Availability::no("Evolution Data Server has not answered yet");
    std::vector<std::function<void(bool)>> accessRequests;
    std::vector<std::string> leftOut; // uids the last whole read left out, in its order; under lock
    std::set<GCancellable*> reads;    // of the calls readers have under way, under lock
    bool readingStopped = false;      // under lock
    bool ended = false;               // the thread is done with the loop, under lock

    std::thread thread;

    // The loop's own.
    // One connected calendar. The source and client are shared with readers by reference count;
    // the view and its state stay on the loop's thread.
    struct Calendar {
        GObjectPtr<ESource> source;
        GObjectPtr<ECalClient> client;
        GObjectPtr<ECalClientView> view;
        bool complete = false; // the view has told what was there when it started
    };

    struct Pending {
        std::weak_ptr<EdsLoop> loop;
        std::string uid;
        unsigned generation = 0; // of the registry the call was made for
    };

    void shutDown();
    void drain();
    void stopView(Calendar& calendar);
    void answer(Availability state);
    void begin();
    void finished();
    void askBus(const char* method, GVariant* arguments, const GVariantType* replyType);
    static void busAnswered(GObject* connection, GAsyncResult* result, gpointer data);
    static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data);
    void openRegistry();
    void letRegistryGo();
    static void registryReady(GObject*, GAsyncResult* result, gpointer data);
    static void sourcesChanged(EdsLoop* self, ESource*);
    void answerWhenConnected();
    void reconcile();
    static std::shared_ptr<EdsLoop> answeredCall(const Pending& pending);
    static void clientReady(GObject*, GAsyncResult* result, gpointer data);
    static void viewReady(GObject* client, GAsyncResult* result, gpointer data);
    Calendar* calendarOf(ECalClientView* view);
    static void viewComplete(ECalClientView* view, const GError*, gpointer data);
    static void objectsChanged(ECalClientView* view, gpointer, gpointer data);
    void scheduleNotice();

    // On the loop's thread only.
    GObjectPtr<GDBusConnection> bus;
    std::set<std::string> connecting;
    GSource* debounce = nullptr;
    GSource* patience = nullptr;   // the first answer's wait for calendars still being opened
    guint ownerWatch = 0;          // the registry's name coming and going
    bool opening = false;          // a registry is being made
    bool registryAnswered = false; // the registry is open
    unsigned generation = 0;       // how often the registry left the bus
    bool startAsked = false;       // the registry did not run, and the bus was asked to start it
    int outstanding = 0;           // calls under way
    bool stopping = false;         // the store is going

    GObjectPtr<ESourceRegistry> registry;      // set on the loop's thread, under lock
    std::map<std::string, Calendar> calendars; // by source uid, under lock
    std::set<std::string> unresolvedLogged;    // calendars whose unknown zones were logged, under lock
};

} // namespace ostrel
