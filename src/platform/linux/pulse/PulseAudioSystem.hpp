#pragma once

#include "platform/AudioSystem.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pa_context;
struct pa_server_info;
struct pa_sink_info;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace ostrel {

// The sound system on Linux through libpulse, so it serves PulseAudio and PipeWire's pulse server
// alike. The devices are the server's sinks, in the server's order: a sink's id is its pulse index
// plus one (pulse counts from 0, and 0 here means no device), its unique id the sink name, its
// name the description. Sources (microphones, monitors) are not listed: every user of this role
// asks for what can play sound, and a pulse source has no output stream.
//
// The facts are kept on the pulse thread from the server's subscription events: any change of a
// sink or of the server reads the sinks and the server info again, compares them with what was
// kept and tells the subscribers what differs (a change event that changes nothing tells no one).
// When the server goes (or is not there at all), there are no devices and no default device, and
// a reconnection is tried in the background until the server is back, then everything is read
// again. The tries back off (1 s, 2 s, 4 s ... up to one a minute), so that a machine without a
// sound server is not woken every second for nothing; a connection that works starts them over.
//
// It never starts a sound server (no autospawn) and changes nothing but a sink's mute when asked.
//
// Threading: every member may be called from any thread. Reads come from the kept facts and never
// wait on the server; the constructor waits for the first facts, and setMuted for the server's
// answer, each at most the time-out. libpulse runs on a thread of this object's own; every pulse
// call holds its lock. setMuted called on that thread (from a callback run inline there) fails at
// once instead of waiting on itself.
class PulseAudioSystem final : public AudioSystem {
public:
    // How long a try to reach the server waits after a failed one: first after the server went
    // or the first try failed, each later one twice the one before, never more than longest.
    struct Reconnect {
        std::chrono::milliseconds first = std::chrono::seconds(1);
        std::chrono::milliseconds longest = std::chrono::minutes(1);
    };

    // server: the server address as libpulse spells it ("unix:/run/user/1000/pulse/native");
    // nothing for libpulse's default, which reads PULSE_SERVER and XDG_RUNTIME_DIR.
    explicit PulseAudioSystem(std::optional<std::string> server = std::nullopt,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    PulseAudioSystem(std::optional<std::string> server, std::chrono::milliseconds timeout, Reconnect reconnect);
    ~PulseAudioSystem() override;

    PulseAudioSystem(const PulseAudioSystem&) = delete;
    PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

    // yes("PulseAudio"), or the server's own name when it is another ("PulseAudio (on PipeWire
    // 1.0.3)"); no("no sound server: ...") while none answers.
    Availability availability() const override;

    std::optional<AudioDeviceID> defaultOutputDevice() const override;
    std::vector<AudioDeviceID> devices() const override;
    std::optional<bool> hasOutputStreams(AudioDeviceID device) const override;
    std::optional<std::string> deviceUID(AudioDeviceID device) const override;
    std::optional<std::string> deviceName(AudioDeviceID device) const override;
    std::optional<AudioTransport> transport(AudioDeviceID device) const override;

    // Volume and mute for every sink; the data source only for a sink with ports.
    bool hasControl(AudioDeviceID device, AudioControl control) const override;
    // The active port's code (see portCode).
    std::optional<std::uint32_t> dataSource(AudioDeviceID device) const override;
    // The average of the channel volumes over the normal volume: what the user's volume slider
    // shows, so above 1 when the user boosted the sink past 100%. Not clamped: a boosted sink
    // reported as 1 would hide the boost and a change within it.
    std::optional<float> volume(AudioDeviceID device) const override;
    std::optional<bool> muted(AudioDeviceID device) const override;
    // Waits for the server's answer, then for the new state to be read, so that muted() right
    // after a success gives the new value.
    bool setMuted(AudioDeviceID device, bool muted) override;

    // defaultOutput when the default sink changes; devices when a sink comes or goes or what the
    // device list shows of one (unique id, name, transport) changes. Both when the server goes
    // or comes back.
    Subscription subscribe(Executor& executor, SystemCallback callback) override;
    Subscription subscribe(AudioDeviceID device, AudioControl control, Executor& executor,
                           DeviceCallback callback) override;

    // The active port as it appears in pulse, for working out the transport.
    struct Port {
        std::string name;
        std::string description;
        int type = 0; // pa_device_port_type_t
    };
    // How a sink is connected, from its properties and active port: device.bus "usb" or
    // "bluetooth" first, then a port for HDMI or DisplayPort, then device.form_factor "internal"
    // as built in; a sink without a device behind it (no device.* property besides the ones pulse
    // gives every sink, or device.class "abstract" / "filter": null sinks, combined sinks,
    // filters) is virtual; anything else unknown.
    static AudioTransport transportFrom(const std::map<std::string, std::string>& properties,
                                        const std::optional<Port>& activePort);
    // A port's four-byte code: the FNV-1a hash of its name with each of the four bytes taken onto
    // 'a'-'z' and '0'-'9', most significant byte first. Pulse ports have names, not codes; this
    // gives the same port the same printable code on every machine and run, and another port
    // (almost always) another one.
    static std::uint32_t portCode(std::string_view portName);

private:
    enum class Phase { connecting, present, absent };

    struct Sink {
        std::uint32_t index = 0;
        std::string name;
        std::string description;
        AudioTransport transport = AudioTransport::unknown;
        std::optional<std::uint32_t> portCode;
        float volume = 0;
        bool muted = false;
    };
    struct Facts {
        std::string serverName;
        std::string defaultSink;
        std::vector<Sink> sinks;
    };
    struct Reading {
        std::uint64_t number = 0;
        bool haveServer = false;
        Facts facts;
    };
    struct ControlNotice {
        AudioDeviceID device = 0;
        AudioControl control = AudioControl::volume;
    };

    // Pulse thread (or a caller holding the pulse lock).
    void connect();
    void scheduleReconnect();
    void contextStateChanged();
    void serverGone(const std::string& why);
    // Disconnects and lets go of the context, its callbacks removed first; under the loop lock.
    void dropContext();
    std::uint64_t requestReading();
    void readAll();
    void serverInfoArrived(const pa_server_info* info);
    void sinkArrived(const pa_sink_info* info, int eol);
    void commit(Facts facts, Phase phase, const std::string& absentReason);

    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, int type, std::uint32_t index, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* self);

    // Any thread; lock_ held.
    const Sink* find(AudioDeviceID device) const;
    template <class Read>
    auto read(AudioDeviceID device, Read read) const -> decltype(read(std::declval<const Sink&>()));

    const std::optional<std::string> server_;
    const std::chrono::milliseconds timeout_;
    const Reconnect reconnect_;

    // The pulse side: the loop's lock guards all of it.
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* reconnectTimer_ = nullptr;
    std::chrono::milliseconds reconnectDelay_; // the next try's wait
    std::unique_ptr<Reading> reading_;
    bool readAgain_ = false;
    std::uint64_t readingsStarted_ = 0;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    Phase phase_ = Phase::connecting;   // guarded by lock_
    std::string absentReason_;          // guarded by lock_
    Facts facts_;                       // guarded by lock_
    std::uint64_t readingsCommitted_ = 0; // guarded by lock_; counted once the notices are sent
    bool settled_ = false;              // guarded by lock_: a first reading (or failure) was told

    Subscribers<AudioSystemChange> systemNotices_;
    Subscribers<ControlNotice> controlNotices_;
};

} // namespace ostrel
