#pragma once

#include "platform/Availability.hpp"
#include "platform/linux/dbus/BusCalls.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace ostrel {

// Whether a service is on a bus: its well-known name owned now or, when asked to look, one the bus
// can start. Kept on the bus thread and read from any thread at once, so that a role's
// availability never waits for the bus: the bus is asked (NameHasOwner, then ListActivatableNames)
// when this is made, and again whenever an answer did not come in time, so a bus that stops
// answering for a while is read as soon as it answers again; NameOwnerChanged keeps the answer
// current as the service comes and goes. Until the first answer the state is unknown.
//
// The connection must be connected; a role without its bus does not make one.
//
// Threading: state() may be called from any thread; waitForFirstAnswer() from any thread but the
// bus thread. Make and destroy it on any thread; destroy it before the BusThread.
class BusNameWatch {
public:
    // What a role on the system bus says while the state is unknown.
    static constexpr const char* notYetAnswered = "the system bus has not answered yet";

    enum class State {
        unknown,   // the bus has not answered yet
        owned,     // the service runs
        startable, // it does not run, and the bus would start it when asked
        absent,    // it does not run and cannot be started
    };

    // startable: whether to ask the bus which names it can start when the name has no owner.
    // timeoutMs bounds each call, after which the bus is asked again.
    BusNameWatch(BusThread& bus, QDBusConnection connection, QString name, bool startable, int timeoutMs);
    ~BusNameWatch();

    BusNameWatch(const BusNameWatch&) = delete;
    BusNameWatch& operator=(const BusNameWatch&) = delete;

    State state() const;
    // What a role served by the name answers: yes(via) while it runs or can be started,
    // no(notYetAnswered) until the bus answered, no(absent) otherwise.
    Availability availability(const std::string& via, const std::string& absent) const;

    // Waits at most limit until the state is known, for a caller that reads right after making it;
    // returns at once on the bus thread.
    void waitForFirstAnswer(std::chrono::milliseconds limit) const;
    // The same for a back end that reads more than the name: then, within the same limit, until
    // read() holds under lock, which changed is notified of.
    template <class Read>
    void waitForFirstAnswer(std::chrono::milliseconds limit, std::mutex& lock, std::condition_variable& changed,
                            Read read) const {
        if (bus_.isCurrent()) {
            return; // what the thread has now is all it can have
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        waitForFirstAnswer(limit);
        std::unique_lock guard(lock);
        changed.wait_until(guard, deadline, read);
    }

private:
    // All on the bus thread.
    void start();
    void ask();
    void askStartable();
    void ownerChanged(const QDBusMessage& message);
    void settle(State state);

    BusThread& bus_;
    QDBusConnection connection_;
    const QString name_;
    const bool startable_;
    const int timeoutMs_;

    // The bus thread's.
    std::unique_ptr<BusCalls> calls_;
    BusListener owner_;

    mutable std::mutex lock_;
    mutable std::condition_variable answered_;
    State state_ = State::unknown;
};

} // namespace ostrel
