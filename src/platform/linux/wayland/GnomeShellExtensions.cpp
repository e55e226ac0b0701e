/*
 * Enables a GNOME Shell extension in two places and reports how it stands. One place is the
 * org.gnome.shell GSettings keys, which gnomeShellSettings opens and shellStrings and
 * setShellStrings read and write. The other is the Extensions service of a running Shell, reached
 * through a private bus connection from connectToBus. Each public member opens its own settings
 * object or connection and lets it go before returning, so calls share no state. enableInShell and
 * standing map the numeric state that GetExtensionInfo returns onto ShellAnswer kinds or
 * WindowHelperStatus. standing also reads the keys to say whether all user extensions are off.
 */
#include "platform/linux/wayland/GnomeShellExtensions.hpp"

#include "platform/linux/GLibHandles.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace ostrel {

namespace {

// gnomeShellSettings treats the schema as missing unless it has all three keys, so every later
// read and write of them can assume they exist.
constexpr const char* shellSchemaName = "org.gnome.shell";
constexpr const char* enabledExtensionsKey = "enabled-extensions";
constexpr const char* disabledExtensionsKey = "disabled-extensions";
constexpr const char* userExtensionsOffKey = "disable-user-extensions";

// The states GNOME Shell serialises as a number.
constexpr double extensionEnabled = 1;
// These are compared with == against the double from GetExtensionInfo; small whole numbers are
// exact in a double, so equality matches them.
constexpr double extensionDisabled = 2;
constexpr double extensionError = 3;
constexpr double extensionOutOfDate = 4;
constexpr double extensionInitialized = 6; // found, never enabled in this Shell

// Returns a new settings object for org.gnome.shell, or null when there is no default schema
// source, the schema is not found, or it lacks any of the three keys. g_settings_new aborts the
// process on a missing schema, so the schema is looked up first and the object is built from it.
GObjectPtr<GSettings> gnomeShellSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default(); // not owned
    if (source == nullptr) {
        return nullptr;
    }
    // TRUE also searches the parent sources; the lookup returns a reference of its own, which is
    // released below.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, shellSchemaName, TRUE);
    if (schema == nullptr) {
        return nullptr;
    }
    const bool complete = g_settings_schema_has_key(schema, enabledExtensionsKey) && g_settings_schema_has_key(schema, disabledExtensionsKey) &&
                          g_settings_schema_has_key(schema, userExtensionsOffKey);
    GObjectPtr<GSettings> settings(complete ? g_settings_new_full(schema, nullptr, nullptr) : nullptr);
    // The settings object holds its own reference to the schema, so this one is dropped whether or
    // not settings were made.
    g_settings_schema_unref(schema);
    return settings;
}

// Copies a string-array key into owned std::strings and frees the GLib array; the null check
// yields an empty vector if no array comes back.
std::vector<std::string> shellStrings(GSettings* settings, const char* key) {
    gchar** values = g_settings_get_strv(settings, key);
    std::vector<std::string> result;
    for (gchar** value = values; value != nullptr && *value != nullptr; ++value) {
        result.emplace_back(*value);
    }
    g_strfreev(values);
    return result;
}

// Builds the null-terminated array GLib expects, pointing into values' strings, which live for the
// whole call. Returns false when GSettings refuses the write, for example on a key that is not
// writable.
bool setShellStrings(GSettings* settings, const char* key, const std::vector<std::string>& values) {
    std::vector<const gchar*> list;
    for (const std::string& value : values) {
        list.push_back(value.c_str());
    }
    list.push_back(nullptr);
    return g_settings_set_strv(settings, key, list.data()) != FALSE;
}

// The service's name for an error that says nobody answers there.
bool noShellOwner(const GError* error) {
    // Each of these means that nothing on the bus serves org.gnome.Shell's Extensions interface.
    // The calls use NO_AUTO_START, so the bus does not launch a Shell to answer.
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

// A private connection to the session bus at address; empty, with error set, when it fails.
GObjectPtr<GDBusConnection> connectToBus(const std::string& address, ErrorSlot& error) {
    // The flags make it an authenticated client of a message bus, which registers with the bus and
    // can then call named services. It is a new connection rather than the process's shared one,
    // so callers close it when done.
    return GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
}

} // namespace

// Opens a settings object only to test for it and drops it at once.
bool GnomeShellExtensions::schemaInstalled() { return gnomeShellSettings() != nullptr; }

std::optional<GnomeShellExtensions::Keys> GnomeShellExtensions::keys() {
    const GObjectPtr<GSettings> settings = gnomeShellSettings();
    if (!settings) {
        return std::nullopt;
    }
    // Reads all three keys from the same settings object.
    return Keys{shellStrings(settings.get(), enabledExtensionsKey), shellStrings(settings.get(), disabledExtensionsKey),
                g_settings_get_boolean(settings.get(), userExtensionsOffKey) != FALSE};
}

// Example: enabled {a}, disabled {u, b}, uuid u. Disabled is rewritten as {b} and enabled as {a,
// u}. A key that already has the wanted content is not written, so calling this again changes
// nothing.
std::optional<std::string> GnomeShellExtensions::enableInSettings(const std::string& uuid) {
    const GObjectPtr<GSettings> settings = gnomeShellSettings();
    if (!settings) {
        return std::string("GNOME Shell's settings are not installed");
    }
    if (!g_settings_is_writable(settings.get(), enabledExtensionsKey) || !g_settings_is_writable(settings.get(), disabledExtensionsKey)) {
        return std::string("your administrator has locked GNOME's list of extensions");
    }
    std::vector<std::string> enabled = shellStrings(settings.get(), enabledExtensionsKey);
    std::vector<std::string> disabled = shellStrings(settings.get(), disabledExtensionsKey);
    bool written = true;
    // std::erase removes every copy of uuid and returns how many it removed, so
    // disabled-extensions is written only when it held uuid.
    if (std::erase(disabled, uuid) > 0) {
        written = setShellStrings(settings.get(), disabledExtensionsKey, disabled);
    }
    if (std::ranges::find(enabled, uuid) == enabled.end()) {
        enabled.push_back(uuid);
        // The "&& written" keeps a failure of the earlier write, so either write failing is
        // reported.
        written = setShellStrings(settings.get(), enabledExtensionsKey, enabled) && written;
    }
    // The Shell of the next login reads what is stored, not what this process holds.
    g_settings_sync();
    if (!written) {
        return std::string("GNOME's settings did not take the list of extensions");
    }
    // The main switch is checked only after the lists are stored.
    if (g_settings_get_boolean(settings.get(), userExtensionsOffKey) != FALSE) {
        return std::string("extensions are turned off in the Extensions app");
    }
    return std::nullopt;
}

// Calls EnableExtension. If the Shell accepts, it calls GetExtensionInfo to see whether the
// extension already runs or failed. A failed connection returns noShell with the connection's
// error text.
GnomeShellExtensions::ShellAnswer GnomeShellExtensions::enableInShell(const std::string& busAddress, const std::string& uuid,
                                                                      std::chrono::milliseconds timeout) {
    using Kind = ShellAnswer::Kind;
    ErrorSlot connectError;
    const GObjectPtr<GDBusConnection> bus = connectToBus(busAddress, connectError);
    if (!bus) {
        return {Kind::noShell, connectError.message()};
    }
    // The time-out is clamped to between 1 and 60000 ms so that it fits the int GDBus takes and is
    // always positive. Example: 0 becomes 1, and 120000 becomes 60000.
    const int limit = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 60000));
    // g_variant_new returns a floating reference that the call consumes. GDBus checks the reply
    // against replyType and returns an error on a mismatch, so a reply here always has that shape.
    const auto call = [&](const char* method, const char* replyType, ErrorSlot& error) {
        return g_dbus_connection_call_sync(bus.get(), "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                                           method, g_variant_new("(s)", uuid.c_str()), G_VARIANT_TYPE(replyType),
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, limit, nullptr, error.out());
    };
    ShellAnswer answer;
    ErrorSlot enableError;
    // The boolean is true when the Shell knows uuid; false becomes unknown.
    if (GVariant* reply = call("EnableExtension", "(b)", enableError)) {
        gboolean known = FALSE;
        g_variant_get(reply, "(b)", &known);
        g_variant_unref(reply);
        answer.kind = known ? Kind::starting : Kind::unknown;
    } else {
        // A Shell busy past the time-out (at login, on a slow machine) still holds the call and
        // serves it later: that is no failure of the extension.
        const GError* error = *enableError.out();
        const Kind kind = noShellOwner(error)                                    ? Kind::noShell
                          : g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? Kind::busy
                                                                                     : Kind::failed;
        answer = {kind, enableError.message()};
    }
    // Only an accepted extension is looked up. When GetExtensionInfo fails, or its state is none
    // of the three below (for example disabled or initialized), the answer stays starting.
    if (answer.kind == Kind::starting) {
        ErrorSlot infoError;
        if (GVariant* reply = call("GetExtensionInfo", "(a{sv})", infoError)) {
            GVariant* info = g_variant_get_child_value(reply, 0);
            double state = 0;
            const gchar* error = nullptr;
            // A missing entry leaves state at 0 and error null, which match no branch, so the
            // answer is left as it was.
            g_variant_lookup(info, "state", "d", &state);
            // "&s" borrows the string from info, so it is used only before info is unreferenced;
            // assigning it to detail copies it into a std::string.
            g_variant_lookup(info, "error", "&s", &error);
            if (state == extensionEnabled) {
                answer.kind = Kind::running;
            } else if (state == extensionError) {
                answer = {Kind::failed, error != nullptr && *error != '\0' ? error : "GNOME Shell could not start it"};
            } else if (state == extensionOutOfDate) {
                answer = {Kind::failed, "it does not support this version of GNOME Shell"};
            }
            g_variant_unref(info);
            g_variant_unref(reply);
        }
    }
    // The private connection is closed explicitly before GObjectPtr drops the object.
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return answer;
}

// Asks GetExtensionInfo over a private connection and turns the state into a status. It returns
// nothing when the connection or call fails, when the state entry is missing, or for any state
// other than disabled, initialized, error or out of date.
std::optional<WindowHelperStatus> GnomeShellExtensions::standing(const std::string& busAddress, const std::string& uuid,
                                                                 std::chrono::milliseconds timeout) {
    using State = WindowHelperStatus::State;
    ErrorSlot connectError;
    const GObjectPtr<GDBusConnection> bus = connectToBus(busAddress, connectError);
    if (!bus) {
        return std::nullopt;
    }
    const int limit = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 60000));
    ErrorSlot infoError;
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                                                  "GetExtensionInfo", g_variant_new("(s)", uuid.c_str()), G_VARIANT_TYPE("(a{sv})"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, limit, nullptr, infoError.out());
    // Closed as soon as the one reply is in; the reply variant stays valid without the connection.
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariant* info = g_variant_get_child_value(reply, 0);
    double state = 0;
    const gchar* error = nullptr;
    const bool known = g_variant_lookup(info, "state", "d", &state) != FALSE;
    g_variant_lookup(info, "error", "&s", &error);
    std::optional<WindowHelperStatus> standing;
    // keys() opens the settings again. Without the schema it is empty, and the shorter wording is
    // used.
    if (known && (state == extensionDisabled || state == extensionInitialized)) {
        const std::optional<Keys> now = keys();
        // Where, as the sentence "Ostrel's window helper was turned off ..." ends.
        standing = WindowHelperStatus{State::turnedOff, now && now->userExtensionsOff ? "with all extensions, in GNOME's Extensions app"
                                                                                      : "in GNOME's Extensions app"};
    } else if (known && state == extensionError) {
        standing = WindowHelperStatus{State::failed, error != nullptr && *error != '\0' ? error : "GNOME Shell could not start it"};
    } else if (known && state == extensionOutOfDate) {
        standing = WindowHelperStatus{State::failed, "it does not support this version of GNOME Shell"};
    }
    g_variant_unref(info);
    g_variant_unref(reply);
    return standing;
}

} // namespace ostrel
