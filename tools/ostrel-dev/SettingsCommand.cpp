/*
 * Reads or edits the settings file in a --config folder. settingsCommand checks the action and its
 * argument count, and answers a read of a folder that does not exist without constructing
 * Settings. Otherwise it opens Settings on the folder and lists, gets, sets or removes one key.
 * Values go out through Settings::tagged and come in through Settings::untagged, and every
 * SettingsError becomes an error of the command.
 */
#include "Commands.hpp"
#include "Options.hpp"
#include "core/foundation/Json.hpp"
#include "platform/Settings.hpp"

#include <filesystem>
#include <iostream>

namespace ostrel::dev {

namespace {

constexpr const char* actions = "list, get KEY, set KEY JSON or delete KEY";

// json::EncodingError is rethrown as the command's own error, so the caller sees one kind of
// failure.
std::string encodeLine(const Options& options, const json::Value& value) {
    try {
        return json::encode(value);
    } catch (const json::EncodingError& error) {
        throw options.error(error.what());
    }
}

} // namespace

// The user's preferences in the folder given with --config, in the tagged JSON form the file
// holds. Reading never creates the folder; a corrupt file is moved aside as the application would,
// and stderr says so.
int settingsCommand(const Arguments& arguments) {
    const Options options("settings", arguments, {"--config"});
    const auto folder = options.text("--config");
    if (!folder) {
        throw UsageError{"expects --config DIR"};
    }
    const auto& positional = options.positional();
    if (positional.empty()) {
        throw UsageError{std::string("expects ") + actions};
    }
    const std::string& action = positional[0];
    // Counts include the action itself: ["list"] is 1, ["get","k"] and ["delete","k"] are 2, and
    // ["set","k","true"] is 3.
    const std::size_t expected = action == "list" ? 1 : action == "set" ? 3 : 2;
    if ((action != "list" && action != "get" && action != "set" && action != "delete") ||
        positional.size() != expected) {
        throw UsageError{std::string("expects ") + actions};
    }
    const bool reads = action == "list" || action == "get";
    // symlink_status makes a dangling symlink count as existing. Only reads are short-circuited,
    // because set and delete go on to Settings.
    if (reads && !std::filesystem::exists(std::filesystem::symlink_status(*folder))) {
        if (action == "list") {
            // A missing folder lists as {} and a get fails as for an absent key, so neither
            // creates the folder.
            std::cout << "{}\n";
            return 0;
        }
        throw options.error("no value for " + positional[1]);
    }

    try {
        Settings settings{std::filesystem::path(*folder)};
        // This is checked before any action, so the notice also appears for set and delete.
        if (const auto& moved = settings.movedAside()) {
            // The folder is the caller's own: say plainly what happened to its file.
            std::cerr << "ostrel-dev settings: " << Settings::fileName << " did not read (" << moved->reason
                      << "); moved it aside to " << moved->name << ", the values start empty\n";
        }
        if (action == "list") {
            std::cout << encodeLine(options, settings.snapshot()) << '\n';
        } else if (action == "get") {
            const auto value = settings.get(positional[1]);
            if (!value) {
                throw options.error("no value for " + positional[1]);
            }
            std::cout << encodeLine(options, Settings::tagged(*value)) << '\n';
        } else if (action == "set") {
            json::Value parsed;
            try {
                parsed = json::parse(positional[2]);
            } catch (const json::DecodingError& error) {
                throw options.error(std::string("the value is not JSON: ") + error.what());
            }
            settings.set(positional[1], Settings::untagged(parsed));
        } else {
            settings.remove(positional[1]);
        }
    } catch (const SettingsError& error) {
        // Only SettingsError is caught here; JSON failures were already turned into command errors
        // above.
        throw options.error(error.what());
    }
    return 0;
}

} // namespace ostrel::dev
