#pragma once

#include <string_view>

namespace ostrel {

// Whether a connector's name says it drives the machine's own panel: eDP, LVDS or DSI (any case),
// as X outputs and Wayland outputs name them ("eDP-1", "LVDS1", "DSI-1"). External connectors
// (HDMI, DP, VGA, DVI) and names the driver made up say no.
bool isBuiltinPanel(std::string_view connectorName);

} // namespace ostrel
