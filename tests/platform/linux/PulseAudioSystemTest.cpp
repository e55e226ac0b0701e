#include "platform/linux/pulse/PulseAudioSystem.hpp"

#include "app/signals/AudioSignal.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/PrivateBus.hpp"
#include "support/PrivateSoundServer.hpp"
#include "support/RefusingSocket.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <pulse/def.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Generous: the first reading takes a few round trips on a busy machine; a quick one never waits it.
const std::chrono::milliseconds timeout(test::busAnswerMs);

// What a subscription heard, from the executor's thread.
template <class Notice>
class Heard {
public:
    void add(Notice notice) {
        std::lock_guard guard(lock_);
        notices_.push_back(notice);
    }
    std::size_t count(const Notice& notice) const {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(std::ranges::count(notices_, notice));
    }
    bool waitFor(const Notice& notice, std::size_t times = 1) const {
        return test::waitUntil([&] { return count(notice) >= times; });
    }

private:
    mutable std::mutex lock_;
    std::vector<Notice> notices_;
};

using ControlHeard = std::pair<AudioDeviceID, AudioControl>;

class PulseAudioSystemTest : public ::testing::Test {
protected:
    test::PrivateSoundServer server;
    SystemClock clock;
    ThreadExecutor executor{"Ostrel.audio", clock};

    // The id of the device whose unique id is uid; 0 when it is not listed.
    static AudioDeviceID idOf(const AudioSystem& audio, const std::string& uid) {
        for (const AudioDeviceID device : audio.devices()) {
            if (audio.deviceUID(device) == uid) {
                return device;
            }
        }
        return 0;
    }
};

TEST_F(PulseAudioSystemTest, ListsTheSinksInTheServersOrderWithTheirNamesAndTransports) {
    struct Case {
        const char* sink;
        std::map<std::string, std::string> properties;
        const char* name;
        AudioTransport transport;
    };
    const std::vector<Case> cases = {
        {"speakers", {{"device.form_factor", "internal"}, {"device.description", "Built-in Speakers"}}, "Built-in Speakers",
         AudioTransport::builtIn},
        {"headset", {{"device.bus", "usb"}, {"device.description", "USB Headset"}}, "USB Headset", AudioTransport::usb},
        {"buds", {{"device.bus", "bluetooth"}, {"device.description", "Ear Buds"}}, "Ear Buds", AudioTransport::bluetooth},
        {"nothing", {}, "Null Output", AudioTransport::virtualDevice},
        {"card", {{"device.class", "sound"}, {"device.api", "alsa"}, {"device.description", "Card"}}, "Card",
         AudioTransport::unknown},
    };
    std::vector<AudioDeviceID> expected;
    for (const Case& c : cases) {
        // Pulse counts from 0; 0 is no device here.
        expected.push_back(server.addSink(c.sink, c.properties) + 1);
    }
    PulseAudioSystem audio(server.address(), timeout);

    EXPECT_EQ(audio.availability(), Availability::yes("PulseAudio"));
    EXPECT_EQ(audio.devices(), expected);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const AudioDeviceID device = expected[i];
        EXPECT_EQ(audio.deviceUID(device), c.sink);
        EXPECT_EQ(audio.deviceName(device), c.name) << c.sink;
        EXPECT_EQ(audio.transport(device), c.transport) << c.sink;
        EXPECT_EQ(audio.hasOutputStreams(device), true) << c.sink;
        EXPECT_TRUE(audio.hasControl(device, AudioControl::volume)) << c.sink;
        EXPECT_TRUE(audio.hasControl(device, AudioControl::mute)) << c.sink;
        // A null sink has no ports, so no data source to read or listen to.
        EXPECT_FALSE(audio.hasControl(device, AudioControl::dataSource)) << c.sink;
        EXPECT_EQ(audio.dataSource(device), std::nullopt) << c.sink;
    }
    // The default is whatever the server says it is.
    std::string defaultSink = server.pactl({"get-default-sink"});
    defaultSink.erase(defaultSink.find_last_not_of('\n') + 1);
    EXPECT_EQ(audio.defaultOutputDevice(), idOf(audio, defaultSink));
    EXPECT_NE(audio.defaultOutputDevice(), 0u);
    // Nothing is answered for an id no sink has.
    const AudioDeviceID missing = expected.back() + 1;
    EXPECT_EQ(audio.deviceUID(missing), std::nullopt);
    EXPECT_FALSE(audio.hasControl(missing, AudioControl::mute));
    EXPECT_FALSE(audio.setMuted(missing, true));
    EXPECT_FALSE(audio.setMuted(0, true));

    // The audio source's device list reads the sinks as they are.
    const auto connected = AudioSignal::connected(audio);
    ASSERT_EQ(connected.size(), cases.size());
    EXPECT_EQ(connected[1].uid, "headset");
    EXPECT_EQ(connected[1].name, "USB Headset");
    EXPECT_EQ(connected[1].transport, "usb");
}

TEST_F(PulseAudioSystemTest, FollowsTheDefaultAndTheDeviceList) {
    server.addSink("first", {{"device.description", "First"}});
    PulseAudioSystem audio(server.address(), timeout);
    Heard<AudioSystemChange> heard;
    const Subscription subscription =
        audio.subscribe(executor, [&](AudioSystemChange change) { heard.add(change); });

    const std::uint32_t second = server.addSink("second", {{"device.description", "Second"}});
    ASSERT_TRUE(heard.waitFor(AudioSystemChange::devices));
    EXPECT_EQ(audio.devices().size(), 2u);
    EXPECT_EQ(audio.deviceName(second + 1), "Second");

    server.pactl({"set-default-sink", "second"});
    ASSERT_TRUE(heard.waitFor(AudioSystemChange::defaultOutput));
    EXPECT_EQ(audio.defaultOutputDevice(), second + 1);

    // Removing the default sink moves the default back and shortens the list.
    server.removeSink("second");
    ASSERT_TRUE(heard.waitFor(AudioSystemChange::devices, 2));
    ASSERT_TRUE(heard.waitFor(AudioSystemChange::defaultOutput, 2));
    EXPECT_EQ(audio.devices(), std::vector<AudioDeviceID>{idOf(audio, "first")});
    EXPECT_EQ(audio.defaultOutputDevice(), idOf(audio, "first"));
    EXPECT_EQ(audio.deviceName(second + 1), std::nullopt);
}

TEST_F(PulseAudioSystemTest, MuteAndVolumeAreReadSetAndHeardPerDevice) {
    server.addSink("quiet");
    server.addSink("loud");
    PulseAudioSystem audio(server.address(), timeout);
    const AudioDeviceID quiet = idOf(audio, "quiet");
    const AudioDeviceID loud = idOf(audio, "loud");
    ASSERT_NE(quiet, 0u);
    ASSERT_NE(loud, 0u);
    ASSERT_EQ(audio.muted(quiet), false);
    ASSERT_EQ(audio.volume(quiet), 1.0f);

    Heard<ControlHeard> heard;
    const auto listen = [&](AudioDeviceID device, AudioControl control) {
        return audio.subscribe(device, control, executor,
                               [&](AudioDeviceID which, AudioControl what) { heard.add({which, what}); });
    };
    const Subscription quietMute = listen(quiet, AudioControl::mute);
    const Subscription quietVolume = listen(quiet, AudioControl::volume);
    const Subscription loudMute = listen(loud, AudioControl::mute);

    // Our own set: the new value is there when it returns, and the notice follows.
    ASSERT_TRUE(audio.setMuted(quiet, true));
    EXPECT_EQ(audio.muted(quiet), true);
    ASSERT_TRUE(heard.waitFor({quiet, AudioControl::mute}));

    // Someone else's set (the desktop's mixer).
    server.pactl({"set-sink-mute", "quiet", "0"});
    ASSERT_TRUE(heard.waitFor({quiet, AudioControl::mute}, 2));
    EXPECT_EQ(audio.muted(quiet), false);

    // Boosted past 100% is reported as the user sees it.
    server.pactl({"set-sink-volume", "quiet", "150%"});
    ASSERT_TRUE(heard.waitFor({quiet, AudioControl::volume}));
    EXPECT_NEAR(audio.volume(quiet).value_or(0), 1.5f, 0.01f);
    server.pactl({"set-sink-volume", "quiet", "40%", "60%"});
    ASSERT_TRUE(heard.waitFor({quiet, AudioControl::volume}, 2));
    EXPECT_NEAR(audio.volume(quiet).value_or(0), 0.5f, 0.01f);

    // The other device's changes and the volume changes above reached no mute listener of quiet;
    // loud's mute is heard on loud's subscription alone.
    server.pactl({"set-sink-mute", "loud", "1"});
    ASSERT_TRUE(heard.waitFor({loud, AudioControl::mute}));
    EXPECT_EQ(heard.count({quiet, AudioControl::mute}), 2u);
    EXPECT_EQ(heard.count({loud, AudioControl::volume}), 0u);
    EXPECT_EQ(audio.muted(loud), true);
    EXPECT_EQ(audio.muted(quiet), false);
}

TEST_F(PulseAudioSystemTest, AServerThatGoesLeavesNoDevicesAndOneThatComesBackIsReadAgain) {
    server.addSink("speakers", {{"device.description", "Speakers"}});
    // Tried again soon: the test waits for the server's return, not for a long back-off.
    PulseAudioSystem audio(server.address(), timeout, {std::chrono::milliseconds(50), std::chrono::milliseconds(500)});
    ASSERT_NE(audio.defaultOutputDevice(), 0u);
    Heard<AudioSystemChange> heard;
    const Subscription subscription =
        audio.subscribe(executor, [&](AudioSystemChange change) { heard.add(change); });

    server.kill();
    ASSERT_TRUE(heard.waitFor(AudioSystemChange::defaultOutput));
    ASSERT_TRUE(heard.waitFor(AudioSystemChange::devices));
    EXPECT_EQ(audio.defaultOutputDevice(), 0u);
    EXPECT_TRUE(audio.devices().empty());
    EXPECT_FALSE(audio.availability().available);
    EXPECT_TRUE(audio.availability().reason.starts_with("no sound server: ")) << audio.availability().reason;
    EXPECT_FALSE(audio.setMuted(1, true));

    server.start();
    server.addSink("speakers", {{"device.description", "Speakers"}});
    ASSERT_TRUE(test::waitUntil([&] { return idOf(audio, "speakers") != 0; }));
    EXPECT_EQ(audio.availability(), Availability::yes("PulseAudio"));
    EXPECT_EQ(audio.defaultOutputDevice(), idOf(audio, "speakers"));
    EXPECT_EQ(audio.deviceName(idOf(audio, "speakers")), "Speakers");
    EXPECT_TRUE(heard.waitFor(AudioSystemChange::devices, 2));
    EXPECT_TRUE(heard.waitFor(AudioSystemChange::defaultOutput, 2));
}

// Without a server the tries thin out, 1 s, 2 s, 4 s ... up to one a minute, scaled down here; a
// connection that worked starts them over. The server is played by a socket that takes each try
// and drops it, noting when it came: a timer never fires early, so each gap is at least its wait,
// and a gap shorter than the longest wait shows the waits started over.
TEST_F(PulseAudioSystemTest, TriesBackOffWithoutAServerAndStartOverOnceOneWorked) {
    using std::chrono::milliseconds;
    const PulseAudioSystem::Reconnect reconnect{milliseconds(50), milliseconds(800)};
    const std::filesystem::path socket = server.address().substr(std::string("unix:").size());
    const auto gaps = [](const std::vector<test::RefusingSocket::Clock::time_point>& attempts) {
        std::vector<milliseconds> between;
        for (std::size_t i = 1; i < attempts.size(); ++i) {
            between.push_back(std::chrono::duration_cast<milliseconds>(attempts[i] - attempts[i - 1]));
        }
        return between;
    };
    // A timer may round to the millisecond below.
    const milliseconds slack(2);

    server.kill();
    std::filesystem::remove(socket); // the killed server's
    auto refusing = std::make_unique<test::RefusingSocket>(socket);
    PulseAudioSystem audio(server.address(), timeout, reconnect);
    EXPECT_FALSE(audio.availability().available);
    ASSERT_TRUE(test::waitUntil([&] { return refusing->count() >= 7; }, std::chrono::seconds(30)));
    const std::vector<milliseconds> waits = {milliseconds(50),  milliseconds(100), milliseconds(200), milliseconds(400),
                                             milliseconds(800), milliseconds(800)};
    const auto backedOff = gaps(refusing->attempts());
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_GE(backedOff[i] + slack, waits[i]) << "try " << i + 2;
    }
    // Never longer than the longest: doubling on would wait 1.6 s and 3.2 s here.
    EXPECT_LT(backedOff[4], 2 * reconnect.longest);
    EXPECT_LT(backedOff[5], 2 * reconnect.longest);

    refusing.reset();
    server.start();
    ASSERT_TRUE(test::waitUntil([&] { return audio.availability().available; }));

    // The server goes again: the socket takes its place at once, and the tries begin anew.
    refusing = std::make_unique<test::RefusingSocket>(socket.parent_path() / "refusing");
    server.kill();
    refusing->moveTo(socket);
    ASSERT_TRUE(test::waitUntil([&] { return refusing->count() >= 3; }, std::chrono::seconds(30)));
    const auto anew = gaps(refusing->attempts());
    EXPECT_LT(anew[0], reconnect.longest) << "the waits did not start over";
    EXPECT_GE(anew[0] + slack, 2 * reconnect.first);
    EXPECT_GE(anew[1] + slack, 4 * reconnect.first) << "and back off again";
}

TEST(PulseAudioSystemWithoutServer, IsNotAvailableAndReadsNothing) {
    test::TempDir folder;
    PulseAudioSystem audio("unix:" + (folder / "no-server").string(),
                           test::testDeadline(std::chrono::milliseconds(2000)));

    const Availability availability = audio.availability();
    EXPECT_FALSE(availability.available);
    EXPECT_TRUE(availability.reason.starts_with("no sound server: ")) << availability.reason;
    EXPECT_EQ(audio.defaultOutputDevice(), 0u);
    EXPECT_TRUE(audio.devices().empty());
    EXPECT_EQ(audio.deviceName(1), std::nullopt);
    EXPECT_EQ(audio.muted(1), std::nullopt);
    EXPECT_FALSE(audio.hasControl(1, AudioControl::mute));
    EXPECT_FALSE(audio.setMuted(1, true));
}

TEST(PulseAudioSystemTransport, ComesFromTheBusThePortAndTheFormFactor) {
    using Port = PulseAudioSystem::Port;
    struct Case {
        const char* name;
        std::map<std::string, std::string> properties;
        std::optional<Port> port;
        AudioTransport expected;
    };
    const std::map<std::string, std::string> pciCard{
        {"device.bus", "pci"}, {"device.form_factor", "internal"}, {"device.api", "alsa"}, {"device.class", "sound"}};
    const std::vector<Case> cases = {
        {"usb bus", {{"device.bus", "usb"}, {"device.form_factor", "internal"}}, std::nullopt, AudioTransport::usb},
        {"bluetooth bus", {{"device.bus", "bluetooth"}}, Port{"headset-output", "Headset", PA_DEVICE_PORT_TYPE_HEADSET},
         AudioTransport::bluetooth},
        {"HDMI port on an internal card", pciCard, Port{"hdmi-output-0", "HDMI / DisplayPort", PA_DEVICE_PORT_TYPE_HDMI},
         AudioTransport::hdmi},
        {"HDMI named in the port only", pciCard, Port{"hdmi-output-1", "Monitor", PA_DEVICE_PORT_TYPE_UNKNOWN},
         AudioTransport::hdmi},
        {"DisplayPort port", pciCard, Port{"dp-output", "DisplayPort", PA_DEVICE_PORT_TYPE_UNKNOWN},
         AudioTransport::displayPort},
        {"speaker port on an internal card", pciCard,
         Port{"analog-output-speaker", "Speakers", PA_DEVICE_PORT_TYPE_SPEAKER}, AudioTransport::builtIn},
        {"null sink", {{"device.description", "Null Output"}, {"device.class", "abstract"}}, std::nullopt,
         AudioTransport::virtualDevice},
        {"filter", {{"device.class", "filter"}, {"device.api", "x"}}, std::nullopt, AudioTransport::virtualDevice},
        {"no properties at all", {}, std::nullopt, AudioTransport::virtualDevice},
        {"a PCI card of no known form", {{"device.bus", "pci"}, {"device.class", "sound"}}, std::nullopt,
         AudioTransport::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PulseAudioSystem::transportFrom(c.properties, c.port), c.expected) << c.name;
    }
}

TEST(PulseAudioSystemPortCode, IsStablePrintableAndDiffersBetweenPorts) {
    // Pinned: a code recorded on one run must mean the same port on the next.
    EXPECT_EQ(AudioSignal::fourCC(PulseAudioSystem::portCode("analog-output-speaker")), "kcan");
    const std::vector<std::string> ports = {"analog-output-speaker", "analog-output-headphones", "analog-output-lineout",
                                            "hdmi-output-0",         "hdmi-output-1",            "iec958-stereo-output",
                                            "headset-output",        "headphone-output",         ""};
    std::set<std::uint32_t> codes;
    for (const std::string& port : ports) {
        const std::string text = AudioSignal::fourCC(PulseAudioSystem::portCode(port));
        ASSERT_EQ(text.size(), 4u) << port;
        EXPECT_TRUE(std::ranges::all_of(text, [](unsigned char c) { return std::islower(c) || std::isdigit(c); }))
            << port << " gives " << text;
        codes.insert(PulseAudioSystem::portCode(port));
    }
    EXPECT_EQ(codes.size(), ports.size());
}

} // namespace
} // namespace ostrel
