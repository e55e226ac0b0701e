#pragma once

#include <optional>
#include <string_view>

namespace ostrel {

// Whether a tab read from a browser that cannot see private windows may be used at all.
namespace PrivateWindowCheck {

// A private window is invisible to the browser's extension, which then names another window than
// the one in front: the tab is readable only when the focused window's title, as the window role
// reports it, is known and equals the name of the extension's front window.
bool canRead(std::optional<std::string_view> accessibilityTitle, std::string_view scriptName);

} // namespace PrivateWindowCheck

} // namespace ostrel
