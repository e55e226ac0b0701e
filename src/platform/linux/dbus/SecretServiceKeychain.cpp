#include "platform/linux/dbus/SecretServiceKeychain.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/GLibHandles.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <thread>
#include <variant>

namespace ostrel {

namespace {

// Ours alone: libsecret stores the name as "xdg:schema" and matches it, so another program's item
// with the same service and account is not ours.
const SecretSchema schema = {
    "org.ostrel.Ostrel.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

// A cancellable that cancels itself once the time limit passes, so that a call the service never
// answers (an unlock prompt nobody sees) fails instead of hanging. Stopping it early joins its thread.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        thread_ = std::thread([this, limit] {
            std::unique_lock guard(lock_);
            if (!wake_.wait_for(guard, limit, [this] { return done_; })) {
                g_cancellable_cancel(cancellable_.get());
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }

private:
    GObjectPtr<GCancellable> cancellable_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Makes a main context of the call's own the thread's default while the call runs, so that what the
// proxy and the connection schedule (signal subscriptions, clean-ups) never lands in the default
// context, which the application's Qt loop may run on another thread.
class PrivateContext {
public:
    PrivateContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~PrivateContext() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;

private:
    GMainContext* context_;
};

// Why a call could not be made: no Secret Service to talk to, or one that did not do it.
enum class Failure { unavailable, failed };

struct Unreached {
    Failure failure;
    std::string reason;
};

bool noServiceError(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
           || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
           || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)
           || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED)
           || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED);
}

std::string messageOf(const GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// A Secret Service proxy with a session open for moving secrets. Its connection is GIO's session
// bus connection, which GIO keeps only while someone holds it: a new one is made (from the
// environment's address) once every earlier call let go. It is told not to end the process when
// the bus goes, as GIO's shared connection otherwise would.
class ServiceConnection {
public:
    static std::variant<ServiceConnection, Unreached> open(GCancellable* cancellable) {
        ErrorSlot error;
        GObjectPtr<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error.out()));
        if (!connection) {
            return Unreached{Failure::unavailable, "no session bus: " + messageOf(error.take().get())};
        }
        g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
        // A proxy of our own, not libsecret's cached one, so that nothing outlives this call.
        GObjectPtr<SecretService> service(
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, cancellable, error.out()));
        if (!service) {
            return Unreached{Failure::unavailable, "no Secret Service: " + messageOf(error.take().get())};
        }
        if (!secret_service_ensure_session_sync(service.get(), cancellable, error.out())) {
            const ErrorPtr failed = error.take();
            const Failure failure = noServiceError(failed.get()) ? Failure::unavailable : Failure::failed;
            return Unreached{failure, "the Secret Service did not open a session: " + messageOf(failed.get())};
        }
        return ServiceConnection(std::move(connection), std::move(service));
    }

    SecretService* service() const { return service_.get(); }

private:
    ServiceConnection(GObjectPtr<GDBusConnection> connection, GObjectPtr<SecretService> service)
        : connection_(std::move(connection)), service_(std::move(service)) {}

    GObjectPtr<GDBusConnection> connection_; // declared first: released after the proxy on it
    GObjectPtr<SecretService> service_;
};

// The attributes of one item, or nothing when a value cannot be an attribute (not UTF-8, or
// holding a NUL that would cut it short).
TablePtr attributes(const std::string& service, const std::string& account) {
    for (const std::string* value : {&service, &account}) {
        if (value->find('\0') != std::string::npos
            || !g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
            return nullptr;
        }
    }
    return TablePtr(secret_attributes_build(&schema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

Keychain::Status statusOf(Failure failure) {
    return failure == Failure::unavailable ? Keychain::Status::unavailable : Keychain::Status::failed;
}

// What one read, store or removal holds while it talks to the service, made and let go in this
// order: a main context of its own, the deadline its cancellable carries, the connection.
class OneCall {
public:
    explicit OneCall(std::chrono::milliseconds limit)
        : deadline_(limit), opened_(ServiceConnection::open(deadline_.cancellable())) {}

    // Why the service could not be reached, logged as "No secret <done>: why" when done is given;
    // null when it was reached.
    const Unreached* unreached(const char* done = nullptr) const {
        const auto* unreached = std::get_if<Unreached>(&opened_);
        if (unreached != nullptr && done != nullptr) {
            keychainLog().info("No secret %{public}s: %{public}s", done, unreached->reason);
        }
        return unreached;
    }
    SecretService* service() const { return std::get<ServiceConnection>(opened_).service(); }
    GCancellable* cancellable() const { return deadline_.cancellable(); }

private:
    const PrivateContext context_;
    const Deadline deadline_;
    const std::variant<ServiceConnection, Unreached> opened_;
};

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}

Availability SecretServiceKeychain::availability() const {
    std::lock_guard guard(lock_);
    if (!availability_) {
        const OneCall call(timeLimit_);
        if (const Unreached* unreached = call.unreached()) {
            availability_ = Availability::no(unreached->reason);
        } else {
            availability_ = Availability::yes("Secret Service");
        }
    }
    return *availability_;
}

std::optional<std::string> SecretServiceKeychain::read(const std::string& service, const std::string& account) {
    const TablePtr query = attributes(service, account);
    if (!query) {
        return std::nullopt;
    }
    const OneCall call(timeLimit_);
    if (call.unreached("read") != nullptr) {
        return std::nullopt;
    }
    ErrorSlot error;
    const ValuePtr value(
        secret_service_lookup_sync(call.service(), &schema, query.get(), call.cancellable(), error.out()));
    if (const ErrorPtr failed = error.take()) {
        keychainLog().error("Couldn't read a secret: %{public}s", messageOf(failed.get()));
        return std::nullopt;
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

Keychain::Status SecretServiceKeychain::write(const std::string& service, const std::string& account,
                                              const std::string& secret) {
    const TablePtr item = attributes(service, account);
    if (!item) {
        return Status::failed;
    }
    const OneCall call(timeLimit_);
    if (const Unreached* unreached = call.unreached("stored")) {
        return statusOf(unreached->failure);
    }
    const ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = service + " (" + account + ")";
    ErrorSlot error;
    // Creates the item with "replace" set: an item with the same attributes is replaced in one
    // step by the service, so a failure leaves the earlier secret as it was.
    const bool stored = secret_service_store_sync(call.service(), &schema, item.get(),
                                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                  call.cancellable(), error.out());
    if (!stored) {
        keychainLog().error("Couldn't store a secret: %{public}s", messageOf(error.take().get()));
        return Status::failed;
    }
    return Status::success;
}

Keychain::Status SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    const TablePtr item = attributes(service, account);
    if (!item) {
        return Status::failed;
    }
    const OneCall call(timeLimit_);
    if (const Unreached* unreached = call.unreached("removed")) {
        return statusOf(unreached->failure);
    }
    ErrorSlot error;
    // False without an error when nothing matched, which is what removing wants.
    secret_service_clear_sync(call.service(), &schema, item.get(), call.cancellable(), error.out());
    if (const ErrorPtr failed = error.take()) {
        keychainLog().error("Couldn't remove a secret: %{public}s", messageOf(failed.get()));
        return Status::failed;
    }
    return Status::success;
}

} // namespace ostrel
