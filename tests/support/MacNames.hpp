#pragma once

#include "support/RawDatabase.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

// The first name in text that only a Mac has: an Apple app's id, an app bundle or the folders
// apps and homes live in there, or Apple hardware. A history made for a Linux desktop (a generated
// or simulated student) holds none.
inline std::optional<std::string> macName(std::string_view text) {
    static constexpr std::array<std::string_view, 8> names = {
        "com.apple.", "/System/", "/Applications/", "/Users/",        // apps and homes
        "MacBook",    "Retina",   "AppleUSB",       "BuiltInSpeaker", // hardware
    };
    for (const std::string_view name : names) {
        if (const auto at = text.find(name); at != std::string_view::npos) {
            return std::string(text.substr(at, 60));
        }
    }
    // An app bundle, "Safari.app" or "Notes.app/Contents", but not "whatsapp" or ".apple".
    for (auto at = text.find(".app"); at != std::string_view::npos; at = text.find(".app", at + 1)) {
        const std::size_t end = at + 4;
        if (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))) {
            return std::string(text.substr(at >= 20 ? at - 20 : 0, 40));
        }
    }
    return std::nullopt;
}

// Every text (or blob) value stored in the database that names one, as "table.column: name".
inline std::vector<std::string> rowsNamingMac(RawDatabase& database) {
    std::vector<std::string> found;
    for (const std::string& table : database.column("SELECT name FROM sqlite_master WHERE type = 'table'")) {
        for (const std::string& column :
             database.column("SELECT name FROM pragma_table_info('" + table + "')")) {
            const std::string quoted = "\"" + column + "\"";
            for (const std::string& value :
                 database.column("SELECT CAST(" + quoted + " AS TEXT) FROM \"" + table + "\" WHERE typeof(" +
                                 quoted + ") IN ('text', 'blob')")) {
                if (const auto name = macName(value)) {
                    found.push_back(table + "." + column + ": " + *name);
                }
            }
        }
    }
    return found;
}

} // namespace ostrel::test
