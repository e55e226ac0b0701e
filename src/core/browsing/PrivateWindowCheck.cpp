/*
 * Allows a tab only when a focused-window title is known and equals the extension's front-window
 * name exactly.
 */
#include "core/browsing/PrivateWindowCheck.hpp"

namespace ostrel::PrivateWindowCheck {

bool canRead(std::optional<std::string_view> accessibilityTitle, std::string_view scriptName) {
    return accessibilityTitle && *accessibilityTitle == scriptName;
}

} // namespace ostrel::PrivateWindowCheck
