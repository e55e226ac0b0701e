// audio as a program: what it prints of the sound server, and the mute it sets. Every run reaches
// a private pulseaudio (or none), never the user's.

#include "core/foundation/Json.hpp"
#include "support/PrivateSoundServer.hpp"
#include "support/RunProgram.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

test::ProgramResult runAudio(const test::PrivateSoundServer& server, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"audio"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    test::StartedProgram program(OSTREL_DEV_PATH, all, server.clientEnvironment(), "");
    const auto result = program.finish();
    return {result.status, result.out, result.err};
}

TEST(AudioCommand, PrintsTheDefaultOutputAndTheDevicesAsTheAudioSourceRecordsThem) {
    test::PrivateSoundServer server;
    server.addSink("usb-headset", {{"device.bus", "usb"}, {"device.description", "USB Headset"}});
    server.addSink("built-in", {{"device.form_factor", "internal"}, {"device.description", "Speakers"}});
    server.pactl({"set-default-sink", "usb-headset"});
    server.pactl({"set-sink-volume", "usb-headset", "40%"});

    const auto result = runAudio(server, {});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0], json::parse(R"({"audio": {"deviceUID": "usb-headset", "name": "USB Headset",
                                                  "transport": "usb", "volume": 0.4, "muted": false},
                                        "devices": [{"uid": "built-in", "name": "Speakers", "transport": "builtin"},
                                                    {"uid": "usb-headset", "name": "USB Headset", "transport": "usb"}]})"))
        << result.out;
}

TEST(AudioCommand, MutesAndUnmutesTheDefaultOutput) {
    test::PrivateSoundServer server;
    server.addSink("speakers");
    for (const bool mute : {true, false}) {
        const auto result = runAudio(server, {"--mute", mute ? "on" : "off"});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto lines = test::jsonLines(result.out);
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines[0], json::Value({{"muted", mute}, {"ok", true}}));
        EXPECT_EQ(lines[1]["audio"]["muted"], mute) << result.out;
        // The server itself says so, not only the command.
        EXPECT_EQ(server.pactl({"get-sink-mute", "speakers"}), mute ? "Mute: yes\n" : "Mute: no\n");
    }
}

TEST(AudioCommand, RefusesWithoutAServerOrWithAWrongMute) {
    const test::TempDir folder;
    test::StartedProgram program(OSTREL_DEV_PATH, {"audio"},
                                 {"PATH=/usr/bin:/bin", "HOME=" + folder.path().string(), "DISPLAY=",
                                  "PULSE_SERVER=unix:" + (folder / "no-server").string()},
                                 "");
    const auto finished = program.finish();
    const test::ProgramResult absent{finished.status, finished.out, finished.err};
    EXPECT_TRUE(test::refusedInOneLine(absent, "audio", "no sound server")) << absent.err;

    const auto wrong = test::runProgram(OSTREL_DEV_PATH, {"audio", "--mute", "maybe"});
    EXPECT_TRUE(test::refusedInOneLine(wrong, "audio", "--mute expects on or off")) << wrong.err;
}

} // namespace
} // namespace ostrel
