#pragma once

#include "app/assistant/Codex.hpp"
#include "platform/Subscription.hpp"

#include <QSlider>
#include <QWidget>

#include <string_view>

class QLabel;

namespace ostrel {
class NuvoTalk;
}

namespace ostrel::ui {

// How hard the assistant thinks, chosen on a slider of three stops (quick, balanced, deep) with a
// line under it that says what the stop means. The slider is the engine's depth: moving it stores
// the stop at once (there is no save), and a depth changed elsewhere moves it.
//
// Threading: the GUI thread only. talk must outlive the slider.
class DepthSlider : public QWidget {
    Q_OBJECT
public:
    explicit DepthSlider(NuvoTalk& talk, QWidget* parent = nullptr);
    ~DepthSlider() override;

    // The line under the slider for a depth.
    static std::string_view caption(Codex::Depth depth);

    QSlider* slider() const { return slider_; }
    QLabel* captionLabel() const { return caption_; }

private:
    void showDepth();

    NuvoTalk& talk_;
    QSlider* slider_;
    QLabel* caption_;
    Subscription watching_;
};

} // namespace ostrel::ui
