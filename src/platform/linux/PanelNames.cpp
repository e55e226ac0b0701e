/*
 * Checks whether a connector name starts with eDP, LVDS or DSI, ignoring letter case and looking
 * only at as many letters as the prefix has.
 */
#include "platform/linux/PanelNames.hpp"

#include <algorithm>
#include <cctype>

namespace ostrel {

bool isBuiltinPanel(std::string_view connectorName) {
    const auto sameLetter = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::ranges::any_of(std::initializer_list<std::string_view>{"eDP", "LVDS", "DSI"}, [&](std::string_view prefix) {
        // The size check keeps std::equal from reading past a short name such as "DS"; "eDP-1"
        // passes because only the first three letters are compared.
        return connectorName.size() >= prefix.size()
            && std::equal(prefix.begin(), prefix.end(), connectorName.begin(), sameLetter);
    });
}

} // namespace ostrel
