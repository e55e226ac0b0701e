/*
 * Turns audio system notices into two observations, all on the signal's queue. begin() listens for
 * system changes, follow() moves the per-device listeners to the current default output, and
 * record() writes the device list and the default device's payload. Both go through change
 * filters, so only differences are stored. Each notice calls changed(), which refollows at once
 * and schedules record() after debounce on the monotonic time base. Every callback is wrapped by
 * guard_, so none runs once it is invalidated.
 */
#include "app/signals/AudioSignal.hpp"

#include "core/foundation/Utf8.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/observations/Signal.hpp"

#include <array>

namespace ostrel {

namespace {

// The controls followed on the default device, in the order their listeners are moved.
constexpr std::array followedControls{AudioControl::volume, AudioControl::mute, AudioControl::dataSource};

} // namespace

AudioSignal::AudioSignal(AudioSystem& audio, ObservationWriter& writer, const Clock& clock, Executor& queue)
    : audio_(audio), writer_(writer), clock_(clock), queue_(queue) {}

AudioSignal::~AudioSignal() {
    // Callbacks first, so none runs while the listeners and the timer go.
    guard_.invalidate();
}

void AudioSignal::start() {
    // exchange makes the check and set one atomic step, so only the first caller, on any thread,
    // posts begin().
    if (started_.exchange(true)) {
        return;
    }
    queue_.post(guard_.wrap([this] { begin(); }));
}

void AudioSignal::begin() {
    // The system listener is in place before the first follow and reading, so a change during them
    // still arrives.
    systemListener_ = audio_.subscribe(queue_, guard_.wrap([this](AudioSystemChange) { changed(); }));
    follow();
    record();
}

void AudioSignal::changed() {
    follow();
    pending_ = queue_.postAfter(debounce, guard_.wrap([this] { record(); }), TimeBase::monotonic);
}

void AudioSignal::follow() {
    // No readable default device reads as 0, which follow() and payload() treat as none.
    const AudioDeviceID device = audio_.defaultOutputDevice().value_or(0);
    // Unchanged device: its listeners stay, so a volume notice does not rebuild them.
    if (device == device_) {
        return;
    }
    // Old listeners go before new ones are added; with device 0 none remain.
    deviceListeners_.clear();
    if (device != 0) {
        for (const AudioControl control : followedControls) {
            // Only controls the device has get a listener.
            if (audio_.hasControl(device, control)) {
                deviceListeners_.push_back(audio_.subscribe(
                    device, control, queue_, guard_.wrap([this](AudioDeviceID, AudioControl) { changed(); })));
            }
        }
    }
    device_ = device;
}

void AudioSignal::record() {
    AudioDevicesPayload devices = AudioDevicesPayload::make(connected(audio_));
    // The filter compares with the last value written, so an unchanged list writes nothing.
    if (devicesFilter_.changed(devices)) {
        writer_.record(Signal::audioDevices, devices, clock_.now());
    }
    // Without a payload nothing is written, and the filter keeps the last one written.
    if (std::optional<AudioPayload> now = payload(audio_, device_); now && filter_.changed(*now)) {
        writer_.record(Signal::audio, *now, clock_.now());
    }
}

std::optional<AudioPayload> AudioSignal::payload(const AudioSystem& audio, AudioDeviceID device) {
    if (device == 0) {
        return std::nullopt;
    }
    const std::optional<std::string> uid = audio.deviceUID(device);
    if (!uid) {
        return std::nullopt;
    }
    // A device whose name cannot be read is named by its unique id.
    std::string name = audio.deviceName(device).value_or(*uid);
    std::string transport = transportName(audio.transport(device));
    std::optional<std::string> dataSource;
    if (audio.hasControl(device, AudioControl::dataSource)) {
        if (const auto code = audio.dataSource(device)) {
            dataSource = fourCC(*code);
        }
    }
    std::optional<double> volume;
    if (audio.hasControl(device, AudioControl::volume)) {
        if (const auto level = audio.volume(device)) {
            volume = static_cast<double>(*level);
        }
    }
    std::optional<bool> muted;
    if (audio.hasControl(device, AudioControl::mute)) {
        muted = audio.muted(device);
    }
    return AudioPayload(*uid, std::move(name), std::move(transport), std::move(dataSource), volume, muted);
}

std::vector<AudioDevicesPayload::Device> AudioSignal::connected(const AudioSystem& audio) {
    std::vector<AudioDevicesPayload::Device> found;
    for (const AudioDeviceID device : audio.devices()) {
        // Devices with no output streams, or whose streams cannot be read, are skipped.
        if (!audio.hasOutputStreams(device).value_or(false)) {
            continue;
        }
        std::optional<std::string> uid = audio.deviceUID(device);
        if (!uid) {
            continue;
        }
        std::string name = audio.deviceName(device).value_or(*uid);
        found.push_back({std::move(*uid), std::move(name), transportName(audio.transport(device))});
    }
    return found;
}

std::string AudioSignal::transportName(std::optional<AudioTransport> transport) {
    if (!transport) {
        return "other";
    }
    switch (*transport) {
    case AudioTransport::builtIn:
        return "builtin";
    case AudioTransport::airPlay:
        return "airplay";
    case AudioTransport::bluetooth:
    case AudioTransport::bluetoothLowEnergy:
        // Both Bluetooth kinds record as "bluetooth".
        return "bluetooth";
    case AudioTransport::displayPort:
        return "displayport";
    case AudioTransport::aggregate:
        return "aggregate";
    case AudioTransport::hdmi:
        return "hdmi";
    case AudioTransport::usb:
        return "usb";
    case AudioTransport::virtualDevice:
        return "virtual";
    case AudioTransport::unknown:
        // unknown leaves the switch and gets "other" below, as does any value with no case here.
        break;
    }
    return "other";
}

std::string AudioSignal::fourCC(std::uint32_t code) {
    // Most significant byte first: code 0x61626364 gives the bytes 'a', 'b', 'c', 'd', so "abcd".
    const std::string bytes{static_cast<char>(code >> 24), static_cast<char>((code >> 16) & 0xFF),
                            static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    // Bytes that are not valid UTF-8 are replaced, so the payload holds valid text.
    return repairUtf8(bytes);
}

} // namespace ostrel
