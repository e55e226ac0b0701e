/*
 * Answers audio-device queries from the state's audioDevices under the core's lock, naming each
 * device by the number core_->audioID gives its string id. The per-device reads go through read(),
 * which returns nullopt for a failed call or an unknown number. setMuted is the only change, and
 * it sends a control notice only when the value flips. Per-device subscriptions narrow the shared
 * control notices down to one device and one control.
 */
#include "platform/sim/SimAudio.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <cstddef>
#include <mutex>

namespace ostrel {

namespace {

// The four characters of a data source as the system's code, first character in the most
// significant byte; a shorter text is padded with spaces.
std::uint32_t audioCode(const std::string& text) {
    // Each pass shifts the code left one byte. "ispk" gives 0x6973706B, "hd" is padded to
    // 0x68642020, and a longer text uses only its first four characters.
    std::uint32_t code = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        const unsigned char byte = index < text.size() ? static_cast<unsigned char>(text[index]) : ' ';
        code = (code << 8) | byte;
    }
    return code;
}

} // namespace

SimAudio::SimAudio(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimAudio::availability() const {
    return core_->availability("audio");
}

std::optional<AudioDeviceID> SimAudio::defaultOutputDevice() const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("defaultOutputDevice")) {
        return std::nullopt;
    }
    // Having no default device gives 0 rather than nullopt, so nullopt means only that the call
    // failed.
    const MachineState::AudioDevice* device = core_->defaultAudioDevice();
    return device == nullptr ? 0 : core_->audioID(device->id);
}

std::vector<AudioDeviceID> SimAudio::devices() const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("devices")) {
        return {};
    }
    std::vector<AudioDeviceID> numbers;
    // The numbers follow the state's device order.
    for (const MachineState::AudioDevice& device : core_->state.audioDevices) {
        numbers.push_back(core_->audioID(device.id));
    }
    return numbers;
}

std::optional<bool> SimAudio::hasOutputStreams(AudioDeviceID device) const {
    return read("hasOutputStreams", device, [](const auto& found) { return std::optional(found.output); });
}

std::optional<std::string> SimAudio::deviceUID(AudioDeviceID device) const {
    return read("deviceUID", device, [](const auto& found) { return std::optional(found.id); });
}

std::optional<std::string> SimAudio::deviceName(AudioDeviceID device) const {
    return read("deviceName", device, [](const auto& found) { return std::optional(found.name); });
}

std::optional<AudioTransport> SimAudio::transport(AudioDeviceID device) const {
    return read("transport", device, [](const auto& found) { return std::optional(found.transport); });
}

bool SimAudio::hasControl(AudioDeviceID device, AudioControl control) const {
    // A failed call or an unknown device counts as having no control.
    return read("hasControl", device,
                [control](const auto& found) { return std::optional(has(found, control)); })
        .value_or(false);
}

std::optional<std::uint32_t> SimAudio::dataSource(AudioDeviceID device) const {
    return read("dataSource", device, [](const auto& found) {
        // An absent data source gives nullopt, the same result as an unknown device.
        return found.dataSource ? std::optional(audioCode(*found.dataSource)) : std::nullopt;
    });
}

std::optional<float> SimAudio::volume(AudioDeviceID device) const {
    return read("volume", device, [](const auto& found) {
        // The volume is stored as a double in 0...1 and narrowed to float.
        return found.volume ? std::optional(static_cast<float>(*found.volume)) : std::nullopt;
    });
}

std::optional<bool> SimAudio::muted(AudioDeviceID device) const {
    return read("muted", device, [](const auto& found) { return found.muted; });
}

bool SimAudio::setMuted(AudioDeviceID device, bool muted) {
    std::lock_guard guard(core_->lock);
    if (core_->fails("setMuted")) {
        return false;
    }
    MachineState::AudioDevice* found = core_->audioDevice(device);
    // A device without a mute control refuses the change and returns false.
    if (found == nullptr || !found->muted) {
        return false;
    }
    // Setting the value it already has returns true and sends no notice.
    if (*found->muted != muted) {
        found->muted = muted;
        core_->audioControlChanged(*found, AudioControl::mute);
    }
    return true;
}

Subscription SimAudio::subscribe(Executor& executor, SystemCallback callback) {
    return core_->audioSystemNotices.add(executor, std::move(callback));
}

Subscription SimAudio::subscribe(AudioDeviceID device, AudioControl control, Executor& executor,
                                 DeviceCallback callback) {
    {
        // The lock is held only for the check. An unknown device or a missing control returns an
        // empty Subscription, and the control is checked only at subscribe time.
        std::lock_guard guard(core_->lock);
        const MachineState::AudioDevice* found = core_->audioDevice(device);
        if (found == nullptr || !has(*found, control)) {
            return {};
        }
    }
    return core_->audioControlNotices.add(
        executor, [device, control, callback = std::move(callback)](const Core::AudioControlNotice& notice) {
            // Every control notice reaches this wrapper; only the matching device and control are
            // passed on.
            if (notice.device == device && notice.control == control) {
                callback(device, control);
            }
        });
}

bool SimAudio::has(const MachineState::AudioDevice& device, AudioControl control) {
    switch (control) {
    case AudioControl::volume:
        return device.volume.has_value();
    case AudioControl::mute:
        return device.muted.has_value();
    case AudioControl::dataSource:
        return device.dataSource.has_value();
    }
    // Reached only for a value outside the listed controls.
    return false;
}

template <class Read>
auto SimAudio::read(const std::string& name, AudioDeviceID device, Read read) const
    -> decltype(read(std::declval<const MachineState::AudioDevice&>())) {
    std::lock_guard guard(core_->lock);
    // The failure is checked before the lookup, so a failed call and an unknown device both give
    // nullopt.
    if (core_->fails(name)) {
        return std::nullopt;
    }
    const MachineState::AudioDevice* found = core_->audioDevice(device);
    if (found == nullptr) {
        return std::nullopt;
    }
    return read(*found);
}

} // namespace ostrel
