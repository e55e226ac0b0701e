/*
 * Runs a minimal libwayland-server display on a thread of its own. The constructor builds the
 * display, an eventfd the loop watches and the seat and idle-notifier globals asked for, then
 * binds the socket and starts the dispatch loop. Every other member reaches the Server only
 * through onThread, so the notification list and libwayland objects are touched on the loop thread
 * alone. onThread queues a packaged_task under lock, writes the eventfd so runTasks runs it there,
 * and waits on its future. Each idle notification owns a timer; input() sends resumed where needed
 * and restarts every timer. The destructor stops the loop through the same queue before tearing
 * down.
 */
#include "support/SmallCompositor.hpp"

#include "ext-idle-notify-v1-server-protocol.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <list>
#include <memory>
#include <stdexcept>

namespace ostrel::test {

struct SmallCompositor::Server {
    struct Notification {
        // Lets notificationGone find the list to remove the notification from.
        Server* server = nullptr;
        wl_resource* resource = nullptr;
        std::uint32_t timeout = 0;
        wl_event_source* timer = nullptr;
        // Keeps timedOut from sending a second idled before an input has reset it.
        bool idled = false;

        // Counts the timeout afresh (a timer of 0 would be off: a zero timeout runs out at once).
        void restart() const { wl_event_source_timer_update(timer, static_cast<int>(std::max<std::uint32_t>(timeout, 1))); }
    };

    wl_display* display = nullptr;
    int wakeUp = -1;
    wl_event_source* tasksSource = nullptr; // the loop does not free its sources
    bool stopping = false;
    std::mutex lock;
    std::list<std::packaged_task<void()>> tasks; // guarded by lock
    // A std::list keeps each Notification's address fixed while others are added or removed, and
    // the resource and timer hold pointers to it.
    std::list<Notification> notifications;

    // The timer is not re-armed here, so it fires once until restart() sets it again.
    static int timedOut(void* data) {
        auto* notification = static_cast<Notification*>(data);
        if (!notification->idled) {
            notification->idled = true;
            ext_idle_notification_v1_send_idled(notification->resource);
        }
        return 0;
    }

    // Runs when the client destroys the notification or disconnects. The timer is removed first,
    // so it cannot fire on the freed Notification.
    static void notificationGone(wl_resource* resource) {
        auto* notification = static_cast<Notification*>(wl_resource_get_user_data(resource));
        wl_event_source_remove(notification->timer);
        notification->server->notifications.remove_if([&](const Notification& n) { return &n == notification; });
    }

    static void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

    // The timeout goes to wl_event_source_timer_update, so it is counted in milliseconds.
    static void getNotification(wl_client* client, wl_resource* notifier, std::uint32_t id, std::uint32_t timeout,
                                wl_resource*) {
        static const struct ext_idle_notification_v1_interface implementation{&destroyResource};
        auto* server = static_cast<Server*>(wl_resource_get_user_data(notifier));
        wl_resource* resource = wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
        if (resource == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        // The entry is made in place in the list, so &notification stays valid for the timer and
        // the resource.
        Notification& notification = server->notifications.emplace_back();
        notification.server = server;
        notification.resource = resource;
        notification.timeout = timeout;
        notification.timer = wl_event_loop_add_timer(wl_display_get_event_loop(server->display), &timedOut, &notification);
        notification.restart();
        // notificationGone is the resource's destructor, so the list entry lives exactly as long
        // as the resource.
        wl_resource_set_implementation(resource, &implementation, &notification, &notificationGone);
    }

    static void bindNotifier(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        static const struct ext_idle_notifier_v1_interface implementation{&destroyResource, &getNotification};
        // The global is created at version 1, so the version a client binds can be at most 1.
        wl_resource* resource = wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
        if (resource == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
    }

    static void noDevice(wl_client*, wl_resource*, std::uint32_t) {}

    static void bindSeat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        // A seat without devices: the idle notifications only name it.
        static const struct wl_seat_interface implementation{&noDevice, &noDevice, &noDevice, &destroyResource};
        wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        if (resource == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
        // A capability mask of 0 announces no pointer, keyboard or touch, so the device requests
        // have nothing to do.
        wl_seat_send_capabilities(resource, 0);
    }

    static int runTasks(int fd, std::uint32_t, void* data) {
        std::uint64_t count = 0;
        // The read resets the eventfd counter so the descriptor stops being readable; EFD_NONBLOCK
        // keeps a wake with nothing to read from blocking.
        [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);
        auto* server = static_cast<Server*>(data);
        std::list<std::packaged_task<void()>> due;
        {
            std::lock_guard guard(server->lock);
            // The tasks are taken under lock but run outside it, so callers can keep queueing.
            // Anything queued meanwhile wrote the eventfd again and runs on the next wake.
            due.swap(server->tasks);
        }
        for (auto& task : due) {
            // Running a packaged_task makes its future ready, which releases the onThread call
            // waiting on it.
            task();
        }
        return 0;
    }
};

// socket_ is built from folder_, which depends on folder_ being declared before it. The unique_ptr
// frees the Server if the constructor throws.
SmallCompositor::SmallCompositor(Offers offers) : socket_((folder_ / "wayland-small").string()), server_(new Server) {
    std::unique_ptr<Server> server(server_);
    server->display = wl_display_create();
    server->wakeUp = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server->display == nullptr || server->wakeUp < 0) {
        throw std::runtime_error("the small compositor could not start");
    }
    server->tasksSource = wl_event_loop_add_fd(wl_display_get_event_loop(server->display), server->wakeUp,
                                               WL_EVENT_READABLE, &Server::runTasks, server.get());
    if (offers.seat) {
        wl_global_create(server->display, &wl_seat_interface, 1, server.get(), &Server::bindSeat);
    }
    if (offers.idleNotifier) {
        wl_global_create(server->display, &ext_idle_notifier_v1_interface, 1, server.get(), &Server::bindNotifier);
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    if (listening < 0 || ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 16) != 0 || wl_display_add_socket_fd(server->display, listening) != 0) {
        if (listening >= 0) {
            ::close(listening);
        }
        // These undo the steps above in reverse, and the unique_ptr then deletes the Server.
        wl_event_source_remove(server->tasksSource);
        wl_display_destroy(server->display);
        ::close(server->wakeUp);
        throw std::runtime_error("the small compositor could not listen on " + socket_ + ": " + std::strerror(errno));
    }
    // Ownership passes to server_ only after every step that can throw has succeeded; the
    // destructor deletes it.
    server.release();
    thread_ = std::thread([this] {
        wl_event_loop* loop = wl_display_get_event_loop(server_->display);
        // stopping is set by a queued task, so it is read and written on this thread alone.
        while (!server_->stopping) {
            // Events produced by the previous dispatch are flushed before the loop blocks without
            // a timeout.
            wl_display_flush_clients(server_->display);
            wl_event_loop_dispatch(loop, -1);
        }
    });
}

SmallCompositor::~SmallCompositor() {
    // The loop sees stopping once this task's dispatch returns, and then exits.
    onThread([](Server& server) { server.stopping = true; });
    thread_.join();
    // Clients are destroyed after the join, so notificationGone runs on this thread while the loop
    // is idle, before the Server is deleted.
    wl_display_destroy_clients(server_->display);
    wl_event_source_remove(server_->tasksSource);
    wl_display_destroy(server_->display); // closes the listening socket too
    ::close(server_->wakeUp);
    delete server_;
}

void SmallCompositor::onThread(std::function<void(Server&)> task) {
    // task is moved into the packaged_task, which runs it with the Server on the loop thread.
    std::packaged_task<void()> packaged([this, task = std::move(task)] { task(*server_); });
    std::future<void> done = packaged.get_future();
    {
        std::lock_guard guard(server_->lock);
        server_->tasks.push_back(std::move(packaged));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(server_->wakeUp, &one, sizeof one);
    // get blocks until the task has run and rethrows anything it threw. Called from inside a task
    // it would wait forever, since the loop cannot run it.
    done.get();
}

void SmallCompositor::input() {
    onThread([](Server& server) {
        // Every timer restarts whether or not it had idled, so each counts its timeout afresh from
        // this input.
        for (Server::Notification& notification : server.notifications) {
            if (notification.idled) {
                notification.idled = false;
                ext_idle_notification_v1_send_resumed(notification.resource);
            }
            notification.restart();
        }
        // The flush sends resumed before input() returns.
        wl_display_flush_clients(server.display);
    });
}

std::vector<std::uint32_t> SmallCompositor::notifications() {
    std::vector<std::uint32_t> timeouts;
    onThread([&](Server& server) {
        for (const Server::Notification& notification : server.notifications) {
            // The list is in creation order, since entries are only appended and removed.
            timeouts.push_back(notification.timeout);
        }
    });
    return timeouts;
}

std::size_t SmallCompositor::clients() {
    std::size_t count = 0;
    onThread([&](Server& server) {
        wl_client* client = nullptr;
        wl_client_for_each(client, wl_display_get_client_list(server.display)) {
            ++count;
        }
    });
    return count;
}

void SmallCompositor::stop() {
    onThread([this](Server& server) {
        // Clients are disconnected and the socket file removed, so new connections fail. The
        // display and its listening descriptor remain until the destructor.
        wl_display_destroy_clients(server.display);
        ::unlink(socket_.c_str());
    });
}

} // namespace ostrel::test
