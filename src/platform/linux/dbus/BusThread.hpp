#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace ostrel {

// Thrown when the desktop back ends are made in a process without a QCoreApplication: Qt runs no
// event loop, and so no D-Bus signal, without one.
class BusThreadError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Receives D-Bus signals and call replies on the bus thread and hands them to a function. Closing
// it (from any thread) stops the function at once: no message reaches it once close() returns.
class BusReceiver final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QDBusMessage&)>;

    explicit BusReceiver(Handler handler) : handler_(std::move(handler)) {}

    // Drops the handler, then deletes this on its thread; do not touch it afterwards.
    void close();

public Q_SLOTS:
    void deliver(const QDBusMessage& message);

private:
    std::recursive_mutex lock_; // the handler may close its own receiver
    Handler handler_;
};

// A receiver that closes when its owner goes.
struct BusReceiverCloser {
    void operator()(BusReceiver* receiver) const {
        if (receiver != nullptr) {
            receiver->close();
        }
    }
};
using BusListener = std::unique_ptr<BusReceiver, BusReceiverCloser>;

// The one thread of the desktop back ends: a Qt event loop of the platform's own, whatever the main
// thread does (the application's loop, the developer tool, a test). D-Bus signals, call replies,
// service watches and time-outs of the back ends all run here, so a back end keeps its state on
// this thread and hands events to its subscribers' executors.
//
// Needs a QCoreApplication in the process (whose own loop need not run). Destroy the back ends
// first, then this.
class BusThread {
public:
    // Starts the thread. Throws BusThreadError without a QCoreApplication.
    BusThread();
    ~BusThread();

    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // Runs task on the thread later, in the order posted.
    void post(std::function<void()> task);
    // Runs task on the thread and waits for it; at once when called on the thread.
    void run(const std::function<void()>& task);
    bool isCurrent() const;

    // A QObject that lives on the thread, the context of the back ends' Qt connections.
    QObject* context() const { return context_; }

    // Calls handler on the thread with every signal that matches (an empty service matches any
    // sender; a well-known name follows its owner as it goes and comes back) until the listener
    // goes. Callable from any thread.
    BusListener listen(QDBusConnection connection, const QString& service, const QString& path,
                       const QString& interface, const QString& name, BusReceiver::Handler handler);

    // Sends message and calls done on the thread with the reply or the error message, after at most
    // timeoutMs. done is dropped unanswered once the returned listener goes.
    BusListener call(QDBusConnection connection, const QDBusMessage& message, int timeoutMs,
                     BusReceiver::Handler done);

private:
    QThread thread_;
    QObject* context_ = nullptr;
};

} // namespace ostrel
