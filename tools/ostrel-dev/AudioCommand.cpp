// The sound system as the application sees it: the default output and the device list as the
// audio source records them, and the mute the setup runner sets.
#include "Commands.hpp"
#include "Options.hpp"
#include "app/signals/AudioSignal.hpp"
#include "core/foundation/Json.hpp"
#include "platform/linux/pulse/PulseAudioSystem.hpp"

#include <iostream>

namespace ostrel::dev {

// audio [--mute on|off]: with --mute, mutes or unmutes the default output first and prints
// {"muted", "ok"}; then one line {"audio": the default output's payload or null, "devices": the
// device list's}. The server is libpulse's default (PULSE_SERVER, else the user's).
int audioCommand(const Arguments& arguments) {
    const Options options("audio", arguments, {"--mute"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments, not \"" + options.positional().front() + "\"");
    }
    std::optional<bool> mute;
    if (const auto text = options.text("--mute")) {
        if (*text != "on" && *text != "off") {
            throw options.error("--mute expects on or off, not \"" + *text + "\"");
        }
        mute = *text == "on";
    }

    PulseAudioSystem audio;
    const Availability availability = audio.availability();
    if (!availability.available) {
        throw options.error(availability.reason);
    }
    if (mute) {
        const AudioDeviceID device = audio.defaultOutputDevice().value_or(0);
        const bool ok = device != 0 && audio.setMuted(device, *mute);
        std::cout << json::encode(json::Value{{"muted", *mute}, {"ok", ok}}) << '\n';
    }

    const auto payload = AudioSignal::payload(audio, audio.defaultOutputDevice().value_or(0));
    json::Value devices = json::Value::array();
    for (const AudioDevicesPayload::Device& device : AudioDevicesPayload::make(AudioSignal::connected(audio)).devices) {
        devices.push_back(device.toJSON());
    }
    std::cout << json::encode(json::Value{{"audio", payload ? payload->toJSON() : json::Value(nullptr)},
                                          {"devices", devices}})
              << '\n';
    return 0;
}

} // namespace ostrel::dev
