/*
 * Drives KWin's fake-input protocol over a Wayland client connection. The constructor binds the
 * global through a registry listener and authenticates; each later request is followed by a round
 * trip, so KWin has read it before the call returns.
 */
#include "support/KWinFakeInput.hpp"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ostrel::test {

namespace {

// Version 3 places the pointer on the layout; older KWins only move it.
constexpr std::uint32_t wantedVersion = 3;

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto** input = static_cast<org_kde_kwin_fake_input**>(data);
    // Only the first fake-input global is bound, at the lower of the offered version and 3.
    if (*input == nullptr && std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        *input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min(version, wantedVersion)));
    }
}

constexpr std::uint32_t leftButton = 0x110; // BTN_LEFT of linux/input-event-codes.h

// A withdrawn global is ignored; the bound proxy stays in use.
void withdrawn(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{announced, withdrawn};

} // namespace

void KWinFakeInput::Closer::operator()(wl_display* display) const { wl_display_disconnect(display); }
void KWinFakeInput::Closer::operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
void KWinFakeInput::Closer::operator()(org_kde_kwin_fake_input* input) const {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input));
}

KWinFakeInput::KWinFakeInput(const std::string& socket) : display_(wl_display_connect(socket.c_str())) {
    if (!display_) {
        throw std::runtime_error("no Wayland compositor at " + socket);
    }
    registry_.reset(wl_display_get_registry(display_.get()));
    wl_registry_add_listener(registry_.get(), &registryListener, &bound_);
    // The round trip makes the registry announce its globals, so announced() has run and bound_ is
    // set if fake input is offered.
    const int listed = wl_display_roundtrip(display_.get());
    // input_ takes the proxy before the check, so it is destroyed even when the constructor
    // throws.
    input_.reset(bound_);
    if (listed < 0 || !input_) {
        throw std::runtime_error("the compositor at " + socket + " offers no fake input");
    }
    // KWin takes fake input only from a client that said who it is and why.
    org_kde_kwin_fake_input_authenticate(input_.get(), "ostrel-tests", "moving the pointer as a person would");
    if (wl_display_roundtrip(display_.get()) < 0) {
        throw std::runtime_error("the compositor at " + socket + " went away");
    }
}

KWinFakeInput::~KWinFakeInput() = default;

void KWinFakeInput::movePointer(double dx, double dy) {
    org_kde_kwin_fake_input_pointer_motion(input_.get(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    roundTrip();
}

void KWinFakeInput::movePointerTo(double x, double y) {
    // Absolute motion needs version 3; a proxy bound at a lower version throws instead of sending
    // it.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(input_.get())) < 3) {
        throw std::runtime_error("this KWin cannot place the pointer");
    }
    org_kde_kwin_fake_input_pointer_motion_absolute(input_.get(), wl_fixed_from_double(x), wl_fixed_from_double(y));
    roundTrip();
}

void KWinFakeInput::setLeftButton(bool pressed) {
    // pressed maps to button state 1, released to 0.
    org_kde_kwin_fake_input_button(input_.get(), leftButton, pressed ? 1 : 0);
    roundTrip();
}

void KWinFakeInput::roundTrip() {
    if (wl_display_roundtrip(display_.get()) < 0) {
        throw std::runtime_error("the compositor went away");
    }
}

} // namespace ostrel::test
