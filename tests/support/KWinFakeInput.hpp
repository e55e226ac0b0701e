#pragma once

#include <memory>
#include <string>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace ostrel::test {

// A client of KWin's fake-input protocol (org_kde_kwin_fake_input, which KWin offers to clients it
// trusts: VirtualKWin trusts every one): the pointer moves as a person's would, and KWin takes it
// as the seat's input, resuming its idle notifications. Used on one thread at a time.
class KWinFakeInput {
public:
    // Connects to the compositor at socket (an absolute path). Throws std::runtime_error when it
    // cannot, or the compositor does not offer fake input.
    explicit KWinFakeInput(const std::string& socket);
    ~KWinFakeInput();

    KWinFakeInput(const KWinFakeInput&) = delete;
    KWinFakeInput& operator=(const KWinFakeInput&) = delete;

    // Moves the pointer by (dx, dy) and returns once KWin has read it; throws std::runtime_error
    // when the connection broke.
    void movePointer(double dx, double dy);
    // Puts the pointer at (x, y) of the layout, in logical pixels; throws where KWin cannot.
    void movePointerTo(double x, double y);
    // Presses (true) or lets go of (false) the left button.
    void setLeftButton(bool pressed);

private:
    void roundTrip();

    struct Closer {
        void operator()(wl_display* display) const;
        void operator()(wl_registry* registry) const;
        void operator()(org_kde_kwin_fake_input* input) const;
    };
    std::unique_ptr<wl_display, Closer> display_;
    std::unique_ptr<wl_registry, Closer> registry_; // after the display, so that it goes first
    org_kde_kwin_fake_input* bound_ = nullptr;       // as the registry binds it; owned by input_
    std::unique_ptr<org_kde_kwin_fake_input, Closer> input_;
};

} // namespace ostrel::test
