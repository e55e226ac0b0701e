#include "platform/linux/dbus/BusThread.hpp"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>
#include <QPointer>

namespace ostrel {

void BusReceiver::close() {
    {
        std::lock_guard guard(lock_);
        handler_ = nullptr;
    }
    deleteLater();
}

void BusReceiver::deliver(const QDBusMessage& message) {
    std::lock_guard guard(lock_);
    if (handler_) {
        const Handler handler = handler_; // it may close this receiver, clearing the original
        handler(message);
    }
}

BusThread::BusThread() {
    if (QCoreApplication::instance() == nullptr) {
        throw BusThreadError("the desktop back ends need a QCoreApplication");
    }
    thread_.setObjectName(QStringLiteral("Ostrel.bus"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    thread_.start();
}

BusThread::~BusThread() {
    // Deleted with the other deferred deletions once the loop has stopped.
    context_->deleteLater();
    thread_.quit();
    thread_.wait();
}

void BusThread::post(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void BusThread::run(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(context_, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

bool BusThread::isCurrent() const { return QThread::currentThread() == &thread_; }

BusListener BusThread::listen(QDBusConnection connection, const QString& service, const QString& path,
                              const QString& interface, const QString& name, BusReceiver::Handler handler) {
    BusListener receiver(new BusReceiver(std::move(handler)));
    receiver->moveToThread(&thread_);
    // QtDBus aborts the process when a match is added on a connection that is not connected: a
    // listener there simply never hears anything.
    if (connection.isConnected()) {
        connection.connect(service, path, interface, name, receiver.get(), SLOT(deliver(QDBusMessage)));
    }
    return receiver;
}

BusListener BusThread::call(QDBusConnection connection, const QDBusMessage& message, int timeoutMs,
                            BusReceiver::Handler done) {
    BusListener receiver(new BusReceiver(std::move(done)));
    receiver->moveToThread(&thread_);
    QDBusPendingCall pending = connection.asyncCall(message, timeoutMs);
    // The watcher must live on the thread that hears its answer; it dies with its receiver.
    post([pending, target = QPointer<BusReceiver>(receiver.get())]() mutable {
        if (target.isNull()) {
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(pending, target.data());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, target.data(),
                         [target, watcher](QDBusPendingCallWatcher*) {
                             const QDBusMessage reply = watcher->reply();
                             watcher->deleteLater();
                             if (!target.isNull()) {
                                 target->deliver(reply);
                             }
                         });
    });
    return receiver;
}

} // namespace ostrel
