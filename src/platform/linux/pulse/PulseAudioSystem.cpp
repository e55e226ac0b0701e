/*
 * Runs libpulse on a threaded main loop owned by this object and keeps a copy of the server's
 * sinks that any thread can read. The constructor starts the loop, connects and waits for the
 * first commit. A ready context subscribes to sink and server events, and each event starts a
 * reading. readAll asks for the server info and the sink list, sinkArrived gathers them into
 * reading_, and commit compares the result with facts_, sends notices and then wakes waiters. A
 * failure drops the context, commits an empty absent state and schedules a reconnection with a
 * doubling delay. The loop lock guards the pulse side and lock_ guards facts_; lock_ is taken
 * inside the loop lock and is never held while taking it.
 */
#include "platform/linux/pulse/PulseAudioSystem.hpp"

#include "core/foundation/Text.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace ostrel {

namespace {

// Holds the pulse thread's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Drops our reference to an operation we do not wait for.
void release(pa_operation* operation) {
    // A null operation means the request was never sent; a sent one still completes and runs its
    // callbacks after this reference is dropped.
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

std::string lastError(pa_context* context) {
    // Reads the context's last error code, so it is only meaningful right after a call on that
    // context failed.
    return context == nullptr ? std::string("no connection") : std::string(pa_strerror(pa_context_errno(context)));
}

// A set operation's answer, handed from the pulse thread to the caller waiting for it.
struct Answer {
    // done ends the caller's wait; succeeded is set only by onSuccess, so an operation that ended
    // without it counts as failed.
    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;
    bool succeeded = false;

    // Runs on the pulse thread; a nonzero success means the server applied the change.
    static void onSuccess(pa_context*, int success, void* self) {
        auto* answer = static_cast<Answer*>(self);
        std::lock_guard guard(answer->lock);
        answer->succeeded = success != 0;
        answer->done = true;
        answer->arrived.notify_all();
    }
    // Also told when the operation is cancelled (the connection went), which no success callback is.
    static void onState(pa_operation* operation, void* self) {
        // RUNNING is still pending; DONE or CANCELLED both end the wait, leaving succeeded as it
        // is.
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            return;
        }
        auto* answer = static_cast<Answer*>(self);
        std::lock_guard guard(answer->lock);
        answer->done = true;
        answer->arrived.notify_all();
    }
};

} // namespace

// Delegates with Reconnect's defaults, 1 s first and 1 min longest.
PulseAudioSystem::PulseAudioSystem(std::optional<std::string> server, std::chrono::milliseconds timeout)
    : PulseAudioSystem(std::move(server), timeout, Reconnect{}) {}

PulseAudioSystem::PulseAudioSystem(std::optional<std::string> server, std::chrono::milliseconds timeout,
                                   Reconnect reconnect)
    : server_(std::move(server)), timeout_(timeout),
      reconnect_{std::max(reconnect.first, std::chrono::milliseconds(1)), std::max(reconnect.longest, reconnect.first)},
      reconnectDelay_(reconnect_.first) {
    loop_ = pa_threaded_mainloop_new();
    // Without a running loop the object settles at once as absent; loop_ stays null, which makes
    // the destructor and setMuted do nothing.
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
        if (loop_ != nullptr) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
        std::lock_guard guard(lock_);
        phase_ = Phase::absent;
        absentReason_ = "cannot start the pulse thread";
        settled_ = true;
        return;
    }
    {
        // The loop thread is already running, so connect needs its lock like any outside caller.
        LoopLock guard(loop_);
        connect();
    }
    std::unique_lock guard(lock_);
    // settled_ is set by the first commit, whether sinks were read or the server is gone. On a
    // time-out phase_ stays connecting, which availability() reports as no answer within the
    // time-out.
    changed_.wait_for(guard, timeout_, [this] { return settled_; });
}

PulseAudioSystem::~PulseAudioSystem() {
    if (loop_ == nullptr) {
        return;
    }
    {
        LoopLock guard(loop_);
        // Freed under the loop lock, so the timer cannot fire connect on an object being
        // destroyed.
        if (reconnectTimer_ != nullptr) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            api->time_free(reconnectTimer_);
            reconnectTimer_ = nullptr;
        }
        // Without callbacks first, so that the disconnection tells nothing to a half-gone object.
        dropContext();
        reading_.reset();
    }
    // The loop is stopped outside the lock scope above, since stopping waits for the pulse thread,
    // which may need that lock.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// ---- Pulse thread ----

void PulseAudioSystem::connect() {
    // Makes a new context on each call; every caller reaches it with context_ already dropped,
    // either first or from the reconnection timer.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Ostrel");
    if (context_ == nullptr) {
        serverGone("cannot make a pulse context");
        return;
    }
    // Both callbacks get this; the static handlers compare the context with context_, so late
    // calls from a dropped context are ignored.
    pa_context_set_state_callback(context_, &PulseAudioSystem::onContextState, this);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
            onSubscription(context, static_cast<int>(type), index, self);
        },
        this);
    // Never autospawn: a user without a sound server gets none from us.
    if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        serverGone(lastError(context_));
    }
}

// Arms the timer at now plus the current delay, then doubles the delay up to longest: with 1 s and
// 60 s the tries wait 1, 2, 4, 8, 16, 32, 60, 60 s. READY sets it back to first.
void PulseAudioSystem::scheduleReconnect() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, std::chrono::duration_cast<std::chrono::microseconds>(reconnectDelay_).count());
    reconnectDelay_ = std::min(reconnectDelay_ * 2, reconnect_.longest);
    // A pending timer is moved rather than a second one made.
    if (reconnectTimer_ != nullptr) {
        api->time_restart(reconnectTimer_, &when);
    } else {
        reconnectTimer_ = api->time_new(api, &when, &PulseAudioSystem::onReconnectTimer, this);
    }
}

void PulseAudioSystem::onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
    auto* audio = static_cast<PulseAudioSystem*>(self);
    // The timer is one-shot: it is freed and cleared before connect, so a failure inside connect
    // can arm a new one.
    api->time_free(event);
    audio->reconnectTimer_ = nullptr;
    audio->connect();
}

void PulseAudioSystem::onContextState(pa_context* context, void* self) {
    auto* audio = static_cast<PulseAudioSystem*>(self);
    // Only the current context's state changes count.
    if (context == audio->context_) {
        audio->contextStateChanged();
    }
}

void PulseAudioSystem::contextStateChanged() {
    switch (pa_context_get_state(context_)) {
    case PA_CONTEXT_READY:
        // A working connection restarts the back-off; the subscription's answer is not waited for.
        reconnectDelay_ = reconnect_.first;
        release(pa_context_subscribe(
            context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        requestReading();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Other states (connecting, authorizing, setting name) are on the way to READY and need
        // nothing.
        serverGone(lastError(context_));
        break;
    default:
        break;
    }
}

void PulseAudioSystem::dropContext() {
    if (context_ != nullptr) {
        // Callbacks go first, so the disconnection's move to TERMINATED does not call serverGone
        // again.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

// Drops any partial reading and pending re-read, commits an empty absent state (which tells
// subscribers if the server was present and lets waiters go), then schedules the next try.
void PulseAudioSystem::serverGone(const std::string& why) {
    // Pulse holds its own reference while it calls us, so the context may go from its callback.
    dropContext();
    reading_.reset();
    readAgain_ = false;
    commit({}, Phase::absent, why);
    scheduleReconnect();
}

void PulseAudioSystem::onSubscription(pa_context* context, int type, std::uint32_t, void* self) {
    auto* audio = static_cast<PulseAudioSystem*>(self);
    if (context != audio->context_) {
        return;
    }
    // The mask keeps the facility and drops the new/change/remove bits; the index is ignored
    // because every event reads everything again.
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        audio->requestReading();
    }
}

// Returns the number of the reading that will show the state as of this call, or 0 when not
// connected: with reading 3 running it sets readAgain_ and returns 4, which readAll gives the next
// reading.
std::uint64_t PulseAudioSystem::requestReading() {
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return 0;
    }
    // One reading at a time: a request during one is met by the next, which starts when it ends and
    // so sees everything changed before the request.
    if (reading_) {
        readAgain_ = true;
        return readingsStarted_ + 1;
    }
    readAll();
    return readingsStarted_;
}

void PulseAudioSystem::readAll() {
    // Both requests go out together, and the sink list's end marks the reading as finished, so the
    // server info must already be in by then.
    reading_ = std::make_unique<Reading>();
    reading_->number = ++readingsStarted_;
    // The server answers in order: the server info comes before the end of the sink list.
    pa_operation* server = pa_context_get_server_info(
        context_, [](pa_context* context, const pa_server_info* info, void* self) { onServerInfo(context, info, self); },
        this);
    pa_operation* sinks = pa_context_get_sink_info_list(
        context_,
        [](pa_context* context, const pa_sink_info* info, int eol, void* self) { onSinkInfo(context, info, eol, self); },
        this);
    // Either request failing is treated as the server going away.
    const bool sent = server != nullptr && sinks != nullptr;
    release(server);
    release(sinks);
    if (!sent) {
        serverGone(lastError(context_));
    }
}

void PulseAudioSystem::onServerInfo(pa_context* context, const pa_server_info* info, void* self) {
    auto* audio = static_cast<PulseAudioSystem*>(self);
    if (context == audio->context_) {
        audio->serverInfoArrived(info);
    }
}

void PulseAudioSystem::onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self) {
    auto* audio = static_cast<PulseAudioSystem*>(self);
    if (context == audio->context_) {
        audio->sinkArrived(info, eol);
    }
}

void PulseAudioSystem::serverInfoArrived(const pa_server_info* info) {
    // A null info leaves haveServer false, so the reading ends on the refusal path.
    if (!reading_ || info == nullptr) {
        return;
    }
    reading_->haveServer = true;
    reading_->facts.serverName = info->server_name != nullptr ? info->server_name : "";
    reading_->facts.defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
}

void PulseAudioSystem::sinkArrived(const pa_sink_info* info, int eol) {
    if (!reading_) {
        return;
    }
    if (eol != 0) {
        // eol is positive at the end of a complete list and negative on an error; the reading is
        // moved out before commit so that a new one can start.
        const Reading done = std::move(*reading_);
        reading_.reset();
        // Facts are only replaced when both the list and the server info came in whole.
        if (eol > 0 && done.haveServer) {
            commit(done.facts, Phase::present, {});
        } else {
            // The server refused the read: keep what we had and let the next change read again;
            // a caller waiting for this reading stops waiting.
            {
                std::lock_guard guard(lock_);
                readingsCommitted_ = done.number;
            }
            changed_.notify_all();
        }
        // A request made during this reading is met by a new one started now.
        if (std::exchange(readAgain_, false)) {
            readAll();
        }
        return;
    }
    if (info == nullptr) {
        return;
    }
    Sink sink;
    sink.index = info->index;
    sink.name = info->name != nullptr ? info->name : "";
    // A sink without a description is shown by its name.
    sink.description = info->description != nullptr ? info->description : sink.name;
    std::map<std::string, std::string> properties;
    void* state = nullptr;
    // The property list is copied into a map for transportFrom.
    while (const char* key = pa_proplist_iterate(info->proplist, &state)) {
        if (const char* value = pa_proplist_gets(info->proplist, key)) {
            properties.emplace(key, value);
        }
    }
    std::optional<Port> port;
    if (info->active_port != nullptr) {
        const pa_sink_port_info& active = *info->active_port;
        port = Port{active.name != nullptr ? active.name : "", active.description != nullptr ? active.description : "",
                    static_cast<int>(active.type)};
    }
    sink.transport = transportFrom(properties, port);
    // portCode is only set for a sink with ports and an active one; hasControl's data source
    // depends on that.
    if (info->n_ports > 0 && port) {
        sink.portCode = portCode(port->name);
    }
    if (pa_cvolume_valid(&info->volume) != 0) {
        // The average over PA_VOLUME_NORM (65536): an average of 98304 gives 1.5. An invalid
        // volume leaves 0.
        sink.volume = static_cast<float>(pa_cvolume_avg(&info->volume)) / static_cast<float>(PA_VOLUME_NORM);
    }
    sink.muted = info->mute != 0;
    reading_->facts.sinks.push_back(std::move(sink));
}

void PulseAudioSystem::commit(Facts facts, Phase phase, const std::string& absentReason) {
    // Default sink as an id: pulse index plus one, or 0 when the name matches no sink.
    const auto defaultOf = [](const Facts& of) -> AudioDeviceID {
        const auto found = std::ranges::find(of.sinks, of.defaultSink, &Sink::name);
        return found == of.sinks.end() ? 0 : found->index + 1;
    };
    // What the device list shows of a sink.
    const auto sameListing = [](const std::vector<Sink>& before, const std::vector<Sink>& after) {
        return std::ranges::equal(before, after, [](const Sink& a, const Sink& b) {
            return a.index == b.index && a.name == b.name && a.description == b.description &&
                   a.transport == b.transport;
        });
    };
    std::vector<AudioSystemChange> systemChanges;
    std::vector<ControlNotice> controlChanges;
    {
        std::lock_guard guard(lock_);
        // When presence flips, both system changes are sent and no control notices.
        const bool wasPresent = phase_ == Phase::present;
        const bool isPresent = phase == Phase::present;
        if (wasPresent != isPresent) {
            // The server went or came: everything may differ, and the ids may now name other sinks.
            systemChanges = {AudioSystemChange::defaultOutput, AudioSystemChange::devices};
        } else {
            if (defaultOf(facts_) != defaultOf(facts)) {
                systemChanges.push_back(AudioSystemChange::defaultOutput);
            }
            if (!sameListing(facts_.sinks, facts.sinks)) {
                systemChanges.push_back(AudioSystemChange::devices);
            }
            // Control notices go only to sinks kept with the same index and name; a new sink, or
            // an index now naming another sink, gets none.
            for (const Sink& now : facts.sinks) {
                const auto before = std::ranges::find(facts_.sinks, now.index, &Sink::index);
                if (before == facts_.sinks.end() || before->name != now.name) {
                    continue;
                }
                const AudioDeviceID id = now.index + 1;
                if (before->volume != now.volume) {
                    controlChanges.push_back({id, AudioControl::volume});
                }
                if (before->muted != now.muted) {
                    controlChanges.push_back({id, AudioControl::mute});
                }
                if (before->portCode != now.portCode) {
                    controlChanges.push_back({id, AudioControl::dataSource});
                }
            }
        }
        facts_ = std::move(facts);
        phase_ = phase;
        absentReason_ = absentReason;
    }
    // Sent after lock_ is released, with the new facts already in place for the getters; control
    // notices go before system ones.
    for (const ControlNotice& notice : controlChanges) {
        controlNotices_.emit(notice);
    }
    for (const AudioSystemChange change : systemChanges) {
        systemNotices_.emit(change);
    }
    // Only now are waiters let go: whoever subscribes after the constructor hears none of the
    // first reading's notices, and a setMuted returns with its notice already on its way.
    {
        std::lock_guard guard(lock_);
        // Every reading started so far is over: it was committed or its connection is gone.
        readingsCommitted_ = readingsStarted_;
        settled_ = true;
    }
    changed_.notify_all();
}

// ---- Any thread ----

Availability PulseAudioSystem::availability() const {
    std::lock_guard guard(lock_);
    switch (phase_) {
    case Phase::present:
        // PulseAudio calls itself "pulseaudio"; PipeWire's server says what it is.
        return Availability::yes(facts_.serverName.empty() || facts_.serverName == "pulseaudio" ? "PulseAudio"
                                                                                              : facts_.serverName);
    case Phase::absent:
        return Availability::no("no sound server: " + absentReason_);
    case Phase::connecting:
        break;
    }
    // Only reached while phase_ is still connecting, that is, after the constructor's wait timed
    // out and before any commit.
    return Availability::no("no sound server: none answered within " + std::to_string(timeout_.count()) + " ms");
}

const PulseAudioSystem::Sink* PulseAudioSystem::find(AudioDeviceID device) const {
    // Id 0 never names a sink; id n is pulse index n - 1. Callers hold lock_.
    if (phase_ != Phase::present || device == 0) {
        return nullptr;
    }
    const auto found = std::ranges::find(facts_.sinks, device - 1, &Sink::index);
    return found == facts_.sinks.end() ? nullptr : &*found;
}

// The reader returns an optional, so an unknown device gives nullopt of that same type.
template <class Read>
auto PulseAudioSystem::read(AudioDeviceID device, Read read) const -> decltype(read(std::declval<const Sink&>())) {
    std::lock_guard guard(lock_);
    const Sink* sink = find(device);
    if (sink == nullptr) {
        return std::nullopt;
    }
    return read(*sink);
}

std::optional<AudioDeviceID> PulseAudioSystem::defaultOutputDevice() const {
    std::lock_guard guard(lock_);
    if (phase_ != Phase::present) {
        // An absent server or an unmatched default sink gives 0, not nullopt.
        return 0;
    }
    const auto found = std::ranges::find(facts_.sinks, facts_.defaultSink, &Sink::name);
    return found == facts_.sinks.end() ? 0 : found->index + 1;
}

std::vector<AudioDeviceID> PulseAudioSystem::devices() const {
    std::lock_guard guard(lock_);
    std::vector<AudioDeviceID> ids;
    if (phase_ == Phase::present) {
        for (const Sink& sink : facts_.sinks) {
            ids.push_back(sink.index + 1);
        }
    }
    return ids;
}

std::optional<bool> PulseAudioSystem::hasOutputStreams(AudioDeviceID device) const {
    // Every known sink is an output.
    return read(device, [](const Sink&) { return std::optional(true); });
}

std::optional<std::string> PulseAudioSystem::deviceUID(AudioDeviceID device) const {
    return read(device, [](const Sink& sink) { return std::optional(sink.name); });
}

std::optional<std::string> PulseAudioSystem::deviceName(AudioDeviceID device) const {
    return read(device, [](const Sink& sink) { return std::optional(sink.description); });
}

std::optional<AudioTransport> PulseAudioSystem::transport(AudioDeviceID device) const {
    return read(device, [](const Sink& sink) { return std::optional(sink.transport); });
}

bool PulseAudioSystem::hasControl(AudioDeviceID device, AudioControl control) const {
    return read(device, [control](const Sink& sink) {
               // Volume and mute hold for any known sink, the data source only with a port code;
               // an unknown device has none.
               return std::optional(control != AudioControl::dataSource || sink.portCode.has_value());
           }).value_or(false);
}

std::optional<std::uint32_t> PulseAudioSystem::dataSource(AudioDeviceID device) const {
    return read(device, [](const Sink& sink) { return sink.portCode; });
}

std::optional<float> PulseAudioSystem::volume(AudioDeviceID device) const {
    return read(device, [](const Sink& sink) { return std::optional(sink.volume); });
}

std::optional<bool> PulseAudioSystem::muted(AudioDeviceID device) const {
    return read(device, [](const Sink& sink) { return std::optional(sink.muted); });
}

bool PulseAudioSystem::setMuted(AudioDeviceID device, bool muted) {
    // On the pulse thread the answer could never arrive while we wait for it.
    if (loop_ == nullptr || pa_threaded_mainloop_in_thread(loop_) != 0) {
        return false;
    }
    {
        std::lock_guard guard(lock_);
        // Only a first check: the sink may still go before the request, and pulse then answers
        // with a failure.
        if (find(device) == nullptr) {
            return false;
        }
    }
    // One deadline covers both the answer and the reading after it.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    Answer answer;
    pa_operation* operation = nullptr;
    {
        LoopLock guard(loop_);
        if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
            return false;
        }
        // The answer lives on this stack, so every callback pointing at it must be detached before
        // the function returns.
        operation = pa_context_set_sink_mute_by_index(context_, device - 1, muted ? 1 : 0, &Answer::onSuccess, &answer);
        if (operation == nullptr) {
            return false;
        }
        // Set under the same loop lock as the request, so the operation cannot end before the
        // callback is in place.
        pa_operation_set_state_callback(operation, &Answer::onState, &answer);
    }
    {
        std::unique_lock guard(answer.lock);
        // Waits without the loop lock, so the pulse thread can run the answer's callbacks.
        answer.arrived.wait_until(guard, deadline, [&] { return answer.done; });
    }
    bool succeeded = false;
    std::uint64_t reading = 0;
    {
        // With the loop lock held no callback can run while the answer is read and detached.
        LoopLock guard(loop_);
        {
            std::lock_guard answerGuard(answer.lock);
            // A wait that timed out counts as failed.
            succeeded = answer.done && answer.succeeded;
        }
        // After this no callback touches the answer on our stack.
        pa_operation_set_state_callback(operation, nullptr, nullptr);
        // Cancelling a pending operation stops onSuccess from reaching the answer later.
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
        if (succeeded) {
            // Only a success asks for a reading, and its number is what the next wait needs.
            reading = requestReading();
        }
    }
    if (reading != 0) {
        // Read what the server now has, so the caller's next read sees the change (within the time-out).
        std::unique_lock guard(lock_);
        // Gives up at the deadline; the result is the server's answer whether or not the reading
        // landed.
        changed_.wait_until(guard, deadline, [&] { return readingsCommitted_ >= reading; });
    }
    return succeeded;
}

Subscription PulseAudioSystem::subscribe(Executor& executor, SystemCallback callback) {
    return systemNotices_.add(executor, std::move(callback));
}

Subscription PulseAudioSystem::subscribe(AudioDeviceID device, AudioControl control, Executor& executor,
                                         DeviceCallback callback) {
    // A control the device lacks now gets an empty subscription.
    if (!hasControl(device, control)) {
        return {};
    }
    return controlNotices_.add(executor,
                               [device, control, callback = std::move(callback)](const ControlNotice& notice) {
                                   if (notice.device == device && notice.control == control) {
                                       callback(device, control);
                                   }
                               });
}

// ---- Pure ----

AudioTransport PulseAudioSystem::transportFrom(const std::map<std::string, std::string>& properties,
                                               const std::optional<Port>& activePort) {
    // A missing property reads as an empty string.
    const auto property = [&](const std::string& key) {
        const auto found = properties.find(key);
        return found == properties.end() ? std::string() : found->second;
    };
    const std::string bus = property("device.bus");
    if (bus == "usb") {
        return AudioTransport::usb;
    }
    if (bus == "bluetooth") {
        return AudioTransport::bluetooth;
    }
    if (activePort) {
        // Name and description are searched together in lower case, so either one can name the
        // link.
        const std::string text = text::lowercased(activePort->name + " " + activePort->description);
        // ALSA's HDMI ports say "HDMI / DisplayPort": both run over the same codec, HDMI wins.
        if (activePort->type == PA_DEVICE_PORT_TYPE_HDMI || text.find("hdmi") != std::string::npos) {
            return AudioTransport::hdmi;
        }
        if (text.find("displayport") != std::string::npos) {
            return AudioTransport::displayPort;
        }
    }
    if (property("device.form_factor") == "internal") {
        return AudioTransport::builtIn;
    }
    const std::string kind = property("device.class");
    if (kind == "abstract" || kind == "filter") {
        return AudioTransport::virtualDevice;
    }
    // Pulse gives every sink these; any other device.* property comes from a device behind it.
    constexpr std::array everySink{"device.description", "device.class", "device.icon_name"};
    const bool hasDevice = std::ranges::any_of(properties, [&](const auto& entry) {
        return entry.first.starts_with("device.") && std::ranges::find(everySink, entry.first) == everySink.end();
    });
    // A null sink carrying only description, class and icon name reads as virtual; one with
    // device.bus "pci", say, reads as unknown.
    return hasDevice ? AudioTransport::unknown : AudioTransport::virtualDevice;
}

std::uint32_t PulseAudioSystem::portCode(std::string_view portName) {
    // 32-bit FNV-1a: the standard offset basis and prime, applied to each byte.
    std::uint32_t hash = 2166136261u;
    for (const char c : portName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint32_t code = 0;
    // Each hash byte, from the top, picks a letter modulo 36, and the letters are packed with the
    // first one highest: a byte of 65 gives 65 % 36 = 29, the letter '3'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        code = (code << 8) | static_cast<unsigned char>(letters[((hash >> shift) & 0xFF) % letters.size()]);
    }
    return code;
}

} // namespace ostrel
