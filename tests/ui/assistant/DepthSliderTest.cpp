// The depth slider over a real conversation engine: it shows the engine's depth with its caption,
// and moving it stores the stop at once.

#include "app/assistant/NuvoTalk.hpp"
#include "platform/SettingsKeys.hpp"
#include "ui/assistant/DepthSlider.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <QLabel>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(DepthSliderTest, BalancedShowsTheMiddleStopAndTheRightEndStoresDeepAtOnce) {
    Settings settings{Settings::inMemory};
    shots::SettingsStage stage(MachineState::withOwnApp(), settings, json::Value::object());
    NuvoTalk* talk = stage.app().talk();
    ASSERT_NE(talk, nullptr);
    ASSERT_EQ(talk->depth(), Codex::Depth::balanced);
    DepthSlider slider(*talk);
    slider.show();
    EXPECT_EQ(slider.slider()->minimum(), 0);
    EXPECT_EQ(slider.slider()->maximum(), 2);
    EXPECT_EQ(slider.slider()->value(), 1);
    EXPECT_EQ(slider.captionLabel()->text(), "GPT-6-Sol, more reasoning. A few seconds slower.");

    // A click at the right end of the track lands on the last stop.
    QSlider* track = slider.slider();
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->width() - 2, track->height() / 2));
    EXPECT_EQ(track->value(), 2);
    EXPECT_EQ(talk->depth(), Codex::Depth::deep);
    EXPECT_EQ(settings.number(settingsKeys::nuvoDepth), 2);
    EXPECT_EQ(slider.captionLabel()->text(), "GPT-6-Astra. Smartest, and slowest.");

    // A depth chosen elsewhere moves the slider and its caption.
    talk->setDepth(Codex::Depth::quick);
    EXPECT_EQ(track->value(), 0);
    EXPECT_EQ(slider.captionLabel()->text(), "GPT-6-Sol, light reasoning. Fastest.");
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->width() / 2, track->height() / 2));
    EXPECT_EQ(talk->depth(), Codex::Depth::balanced);
}

} // namespace
} // namespace ostrel::ui
