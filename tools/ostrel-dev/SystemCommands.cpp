// The Linux desktop's roles as the application sees them: which can be used, what they read now,
// what they report while the command waits, and the Secret Service round trip.
#include "Commands.hpp"
#include "Options.hpp"
#include "platform/linux/dbus/QtCore.hpp"
#include "app/signals/Observer.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/observations/WiFiPayload.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/LinuxPlatform.hpp"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::dev {

namespace {

// A developer asking what the desktop says wants its settled answers, not the start's one-second
// budget: a calendar registry or location service on a busy machine answers later than that.
constexpr std::chrono::seconds settledAnswers{10};

json::Value availabilityLine(const std::string& role, const Availability& availability) {
    // "via" is added only when available and non-empty. An unavailable role always carries its
    // reason.
    json::Value line{{"role", role}, {"available", availability.available}};
    if (availability.available) {
        if (!availability.via.empty()) {
            line["via"] = availability.via;
        }
    } else {
        line["reason"] = availability.reason;
    }
    return line;
}

std::vector<std::uint8_t> parseHex(const Options& options, const std::string& text) {
    // An empty or odd-length text is refused before any digit is read.
    if (text.empty() || text.size() % 2 != 0) {
        throw options.error("--salt expects an even number of hexadecimal digits");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (const char c : text.substr(i, 2)) {
            // Each digit shifts the previous one up four bits. For example, "0aF3" gives 0x0a and
            // 0xf3, which are the bytes 10 and 243. Upper and lower case digits are both accepted.
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= c - '0';
            } else if (c >= 'a' && c <= 'f') {
                value |= c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                value |= c - 'A' + 10;
            } else {
                throw options.error("--salt expects hexadecimal digits");
            }
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// --salt, else the salt the place source keeps in the preferences, else a salt of this run only
// (the hash then says only whether the network changed while the command ran).
std::vector<std::uint8_t> networkSalt(const Options& options, const Settings& settings) {
    if (const auto hex = options.text("--salt")) {
        return parseHex(options, *hex);
    }
    // An empty stored salt counts as absent, and the code falls through to a fresh random one.
    if (const auto stored = settings.data(settingsKeys::networkSalt); stored && !stored->empty()) {
        return *stored;
    }
    // A fresh random 32-byte salt is made when neither --salt nor a stored salt is present.
    return SecureRandom().bytes(32);
}

json::Value wifiHash(WiFi& wifi, const std::vector<std::uint8_t>& salt) {
    // The name itself never leaves this function: only its salted hash is printed.
    const auto payload = WiFiPayload::make(wifi.ssid(), salt);
    // Prints null when no network hash was produced, for example when there is no SSID.
    return payload.network ? json::Value(*payload.network) : json::Value(nullptr);
}

json::Value powerLine(PowerSources& power) {
    const auto info = power.powerInfo();
    if (!info) {
        // Prints null when there is no power information at all.
        return nullptr;
    }
    json::Value sources = json::Value::array();
    for (const PowerSourceInfo& source : info->sources) {
        // Each field is set only when known, so a source can print as {}.
        json::Value entry = json::Value::object();
        if (source.type) {
            entry["type"] = *source.type;
        }
        if (source.currentCapacity) {
            entry["current"] = *source.currentCapacity;
        }
        if (source.maxCapacity) {
            entry["max"] = *source.maxCapacity;
        }
        if (source.charging) {
            entry["charging"] = *source.charging;
        }
        sources.push_back(entry);
    }
    json::Value line{{"sources", sources}};
    // "providing" is null when the providing type is unknown.
    line["providing"] = info->providingType ? json::Value(*info->providingType) : json::Value(nullptr);
    return line;
}

Settings userSettings(const Options& options) {
    // --config names a settings folder to read. Otherwise the default folder is used, which is
    // where the salt the place source keeps in the preferences is looked up.
    if (const auto folder = options.text("--config")) {
        return Settings(std::filesystem::path(*folder));
    }
    return Settings(Settings::defaultFolder());
}

} // namespace

int platformCommand(const Arguments& arguments) {
    const Options options("platform", arguments, {});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments");
    }
    // Declared before desktop, so it is destroyed after desktop.
    QtCore qt{"ostrel-dev"};
    // In-memory settings let this command leave the stored preferences untouched.
    Settings settings(Settings::inMemory);
    LinuxPlatform desktop({settings});
    // Waits up to settledAnswers (10 seconds) for the roles' first answers.
    desktop.waitForFirstAnswers(settledAnswers);
    for (const auto& [role, availability] : desktop.roles()) {
        std::cout << json::encode(availabilityLine(role, availability)) << '\n';
    }
    return 0;
}

int systemCommand(const Arguments& arguments) {
    const Options options("system", arguments, {"--salt", "--for", "--config"});
    const std::string& action = options.single("read or watch");
    if (action != "read" && action != "watch") {
        throw options.error("expects read or watch, not \"" + action + "\"");
    }
    // --for accepts values from 0 to 86400. Watch requires it and read forbids it. "--for 0" still
    // counts as given, so watch returns at once.
    const auto seconds = options.integer("--for", 0, 86400);
    if (action == "watch" && !seconds) {
        throw options.error("watch needs --for SECONDS");
    }
    if (action == "read" && seconds) {
        throw options.error("--for goes with watch");
    }
    QtCore qt{"ostrel-dev"};
    Settings settings = userSettings(options);
    // The salt is fixed once, so every Wi-Fi line in a watch is hashed the same way and hashes can
    // be compared.
    const std::vector<std::uint8_t> salt = networkSalt(options, settings);
    LinuxPlatform desktop({settings});
    desktop.waitForFirstAnswers(settledAnswers);
    Platform roles = desktop.platform();

    if (action == "read") {
        const auto idle = roles.activity.idleSeconds();
        // The login as the observer records it at start.
        const auto login = Observer::loginTime(roles.logins.records(), roles.logins.userName());
        // Unknown idle time or login time prints as null.
        json::Value line{{"locked", roles.session.isLocked()},
                         {"idle", idle ? json::Value(*idle) : json::Value(nullptr)},
                         {"keptAwake", roles.activity.displayKeptAwake()},
                         {"login", login ? json::Value(*login) : json::Value(nullptr)},
                         {"power", powerLine(roles.power)},
                         {"wifi", wifiHash(roles.wifi, salt)}};
        std::cout << json::encode(line) << '\n';
        return 0;
    }

    SystemClock clock;
    ThreadExecutor printer("ostrel-dev", clock);
    // std::endl flushes, so each event shows up as soon as the printer thread handles it.
    const auto print = [](const json::Value& line) { std::cout << json::encode(line) << std::endl; };
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(roles.session.subscribe(printer, [&](const SessionEvent& event) {
        print({{"event", event.kind == SessionEvent::Kind::locked ? "locked" : "unlocked"}});
    }));
    subscriptions.push_back(roles.workspace.subscribe(printer, [&](const WorkspaceEvent& event) {
        if (event.kind == WorkspaceEvent::Kind::willSleep) {
            print({{"event", "sleep"}});
        } else if (event.kind == WorkspaceEvent::Kind::didWake) {
            print({{"event", "wake"}});
        }
    }));
    // When watchPower returns nothing, no power events are printed.
    if (auto watch = roles.power.watchPower(printer, [&] { print({{"event", "power"}, {"power", powerLine(roles.power)}}); })) {
        subscriptions.push_back(std::move(*watch));
    }
    try {
        // Subscribing to Wi-Fi can throw. The failure is reported on stderr and the watch goes on
        // without Wi-Fi events.
        subscriptions.push_back(roles.wifi.subscribe(printer, [&](const WiFiChange&) {
            print({{"event", "wifi"}, {"wifi", wifiHash(roles.wifi, salt)}});
        }));
    } catch (const std::exception& failure) {
        std::cerr << "ostrel-dev system: not watching the Wi-Fi network: " << failure.what() << '\n';
    }
    subscriptions.push_back(roles.location.subscribe(printer, [&](const LocationEvent& event) {
        // Of the location events, only changes of authorization are printed.
        if (event.kind == LocationEvent::Kind::authorizationChanged) {
            print({{"event", "locationAuthorization"}});
        }
    }));

    // Events print on the printer's thread meanwhile; nothing to do here but wait.
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock guard(lock);
    // The predicate is always false, so spurious wakeups cannot end the wait early. It returns
    // after the given number of seconds.
    never.wait_for(guard, std::chrono::seconds(*seconds), [] { return false; });
    // Ends every subscription here, before the callbacks' captured locals go out of scope.
    subscriptions.clear();
    return 0;
}

int keychainCommand(const Arguments& arguments) {
    const Options options("keychain", arguments, {"--service", "--account"});
    const std::string& action = options.single("check");
    if (action != "check") {
        throw options.error("expects check, not \"" + action + "\"");
    }
    // Without --service or --account, the fixed defaults are used as the names.
    const std::string service = options.text("--service").value_or("Ostrel keychain check");
    const std::string account = options.text("--account").value_or("check");
    QtCore qt{"ostrel-dev"};
    Settings settings(Settings::inMemory);
    LinuxPlatform desktop({settings});
    Keychain& keychain = desktop.platform().keychain;

    const Availability availability = keychain.availability();
    // An unavailable keychain prints its availability line and exits with status 1 without writing
    // anything.
    if (!availability.available) {
        std::cout << json::encode(availabilityLine("keychain", availability)) << '\n';
        return 1;
    }
    // A fresh random secret is used each run, so a value left over from an earlier run cannot pass
    // as "same".
    const std::string secret = lowercaseHex(SecureRandom().bytes(24)); // never printed
    const auto statusText = [](Keychain::Status status) {
        switch (status) {
        case Keychain::Status::success:
            return "success";
        case Keychain::Status::failed:
            return "failed";
        case Keychain::Status::unavailable:
            return "unavailable";
        }
        // Reached only for a value outside the three listed statuses.
        return "failed";
    };
    // The order matters: write, read it back, remove it, then read again to confirm it is gone.
    const Keychain::Status written = keychain.write(service, account, secret);
    const auto read = keychain.read(service, account);
    const Keychain::Status removed = keychain.remove(service, account);
    const auto afterRemoval = keychain.read(service, account);
    // ok holds only when all four steps agree: the write succeeded, the same secret was read back,
    // the remove succeeded, and the second read found nothing.
    const bool ok = written == Keychain::Status::success && read == secret && removed == Keychain::Status::success &&
                    !afterRemoval;
    std::cout << json::encode(json::Value{{"write", statusText(written)},
                                          {"read", !read ? "nothing" : (*read == secret ? "same" : "different")},
                                          {"remove", statusText(removed)},
                                          {"gone", !afterRemoval},
                                          {"ok", ok}})
              << '\n';
    // The exit status mirrors "ok".
    return ok ? 0 : 1;
}

} // namespace ostrel::dev
