#pragma once

#include "platform/AudioSystem.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The audio devices by number, given on first sight. A control notice reaches only the listeners
// of that device and control.
class SimAudio final : public AudioSystem {
public:
    using Core = SimulatedMachine::Core;

    explicit SimAudio(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::optional<AudioDeviceID> defaultOutputDevice() const override;
    std::vector<AudioDeviceID> devices() const override;
    std::optional<bool> hasOutputStreams(AudioDeviceID device) const override;
    std::optional<std::string> deviceUID(AudioDeviceID device) const override;
    std::optional<std::string> deviceName(AudioDeviceID device) const override;
    std::optional<AudioTransport> transport(AudioDeviceID device) const override;
    bool hasControl(AudioDeviceID device, AudioControl control) const override;
    std::optional<std::uint32_t> dataSource(AudioDeviceID device) const override;
    std::optional<float> volume(AudioDeviceID device) const override;
    std::optional<bool> muted(AudioDeviceID device) const override;
    bool setMuted(AudioDeviceID device, bool muted) override;
    Subscription subscribe(Executor& executor, SystemCallback callback) override;
    Subscription subscribe(AudioDeviceID device, AudioControl control, Executor& executor,
                           DeviceCallback callback) override;

private:
    static bool has(const MachineState::AudioDevice& device, AudioControl control);

    // A counted read of one device; nothing when it fails or the device is gone.
    template <class Read>
    auto read(const std::string& name, AudioDeviceID device, Read read) const
        -> decltype(read(std::declval<const MachineState::AudioDevice&>()));

    std::shared_ptr<Core> core_;
};

} // namespace ostrel
