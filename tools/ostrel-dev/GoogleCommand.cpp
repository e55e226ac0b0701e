/*
 * Drives the Google calendar client through a list of named steps, each printing one or more JSON
 * lines. A SimulatedMachine stands in for the desktop's keychain and workspace, with one fake
 * browser registered for http and https so that the sign-in URL can be read back from its opened
 * URLs. FetchErrors temporarily replaces the logger sink to collect the client's google error
 * messages, and it restores the previous sink when destroyed. The client runs on two
 * ThreadExecutors. Connect blocks until the client's callback or a deadline, and disconnect waits
 * for the worker to drain. A failing step sets exit status 1, and the remaining steps still run.
 */
#include "Commands.hpp"
#include "ModelJson.hpp"
#include "Options.hpp"

#include "app/google/GoogleCalendar.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Logger.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Clock.hpp"
#include "platform/HttpClient.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

namespace ostrel::dev {

namespace {

constexpr const char* browserID = "org.ostrel.dev.browser";

void printNow(const json::Value& line) { std::cout << json::encode(line) << std::endl; }

// The errors the client logs while it fetches, as their raw text (it never holds a token), while
// everything logged still goes to stderr with private arguments hidden.
class FetchErrors {
public:
    FetchErrors() {
        // The sink may be called from the executor threads as well as this one, so errors_ is only
        // touched under lock_.
        previous_ = Logger::setSink([this](const LogEntry& entry) {
            std::cerr << "[" << entry.category << "] " << entry.message << "\n";
            if (entry.category == "google" && entry.level == LogLevel::error && !entry.arguments.empty()) {
                std::lock_guard guard(lock_);
                // Only the first argument of each google error entry is kept.
                errors_.push_back(entry.arguments.front());
            }
        });
    }
    // Puts back whatever sink was installed before, so logging after the command behaves as it did
    // before it.
    ~FetchErrors() { Logger::setSink(previous_); }

    // The sink lambda captures this, so a copy would leave the logger pointing at the original
    // object.
    FetchErrors(const FetchErrors&) = delete;
    FetchErrors& operator=(const FetchErrors&) = delete;

    std::vector<std::string> take() {
        std::lock_guard guard(lock_);
        // Returns the collected errors and leaves the list empty, so each call sees only what was
        // logged since the last one.
        return std::exchange(errors_, {});
    }

private:
    LogSink previous_;
    std::mutex lock_;
    std::vector<std::string> errors_;
};

// Rethrows the exception to read its message; anything not derived from std::exception reads as
// "unknown error".
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// Runs the Google client against the endpoints under --base, step by step, in one process on an
// in-memory keychain: prints what each step did as JSON lines, and never a token.
int googleCommand(const Arguments& arguments) {
    const Options options("google", arguments, {"--base", "--client-id", "--client-secret", "--token", "--wait"});
    const auto base = options.text("--base");
    if (!base) {
        throw options.error("--base URL is required");
    }
    if (options.positional().empty()) {
        throw options.error("expects at least one step: connect, fetch, status or disconnect");
    }
    for (const std::string& step : options.positional()) {
        if (step != "connect" && step != "fetch" && step != "status" && step != "disconnect") {
            throw options.error("unknown step \"" + step + "\"; steps are connect, fetch, status and disconnect");
        }
    }
    // Connect waits up to this long for the sign-in to finish: 300 seconds by default, and 1 to
    // 3600 when --wait is given.
    const auto wait = std::chrono::seconds(options.integer("--wait", 1, 3600).value_or(300));
    const auto environment = AppInfo::processEnvironment();

    GoogleCalendar::Configuration configuration;
    configuration.endpoints = GoogleEndpoints::local(*base);
    // The command-line option wins over the environment variable, and an empty string is used when
    // neither is set.
    configuration.clientID =
        options.text("--client-id").value_or(environment("OstrelGoogleClientID").value_or(""));
    configuration.clientSecret =
        options.text("--client-secret").value_or(environment("OstrelGoogleClientSecret").value_or(""));

    // The simulated machine stands in for the desktop: its keychain is in memory, and the URL
    // handed to its "browser" is printed for whoever plays the browser.
    SimulatedMachine machine;
    machine.installApp({browserID, "Browser", std::nullopt, true, {}});
    machine.setDefaultHandler("http", browserID);
    machine.setDefaultHandler("https", browserID);
    // A preset refresh token lets fetch, status and disconnect run without a connect step first.
    if (const auto token = options.text("--token")) {
        machine.setKeychainItem({GoogleCalendar::keychainService, GoogleCalendar::keychainAccount, *token});
    }

    FetchErrors errors;
    const SystemClock clock;
    SecureRandom random;
    HttpClient http;
    ThreadExecutor main("google.main", clock);
    ThreadExecutor worker("google.worker", clock);
    int status = 0;
    {
        // The calendar lives in this block and is destroyed at its end, while the clock, random,
        // http and both executors declared above are still alive.
        GoogleCalendar calendar(configuration, machine.keychain(), machine.workspace(), http, random, main, worker);
        for (const std::string& step : options.positional()) {
            if (step == "connect") {
                std::mutex lock;
                std::condition_variable changed;
                bool reported = false;
                std::exception_ptr error;
                // The callback may arrive on another thread, so it records the outcome under the
                // lock and wakes the waiting loop.
                calendar.connect([&](std::exception_ptr outcome) {
                    std::lock_guard guard(lock);
                    reported = true;
                    error = outcome;
                    changed.notify_all();
                });
                const auto deadline = std::chrono::steady_clock::now() + wait;
                bool shown = false;
                std::unique_lock guard(lock);
                // wait_for releases the lock while sleeping, which lets the callback set reported.
                // The URL is polled every 5 ms until it has been printed once, and after that the
                // loop only waits, 200 ms at a time.
                while (!reported && std::chrono::steady_clock::now() < deadline) {
                    if (!shown) {
                        const auto opened = machine.state().openedURLs;
                        if (!opened.empty()) {
                            printNow({{"open", opened.back().url}});
                            shown = true;
                        }
                    }
                    changed.wait_for(guard, std::chrono::milliseconds(shown ? 200 : 5));
                }
                // Reaching the deadline without a callback is reported as a cancelled sign-in.
                if (!reported) {
                    printNow({{"error", GoogleFailure::of(GoogleFailure::Kind::cancelled).what()}});
                    status = 1;
                } else if (error) {
                    printNow({{"error", describe(error)}});
                    status = 1;
                } else {
                    printNow({{"connected", true}});
                }
            } else if (step == "fetch") {
                // Errors logged by earlier steps are discarded so that they are not blamed on this
                // fetch.
                errors.take();
                if (!calendar.hasToken()) {
                    printNow({{"error", GoogleFailure::of(GoogleFailure::Kind::noToken).what()}});
                    status = 1;
                    continue;
                }
                calendar.refresh();
                // Any google error logged by the time refresh returns counts as this fetch's
                // failure; only the first one is printed.
                const auto failed = errors.take();
                if (!failed.empty()) {
                    printNow({{"error", failed.front()}});
                    status = 1;
                    continue;
                }
                // A refresh that produced no result is printed as zero events.
                const auto events = calendar.fetched().value_or(std::vector<CalendarEvent>{});
                for (const CalendarEvent& event : events) {
                    printNow(eventJSON(event));
                }
                printNow({{"fetched", events.size()}});
            } else if (step == "status") {
                printNow({{"hasToken", calendar.hasToken()}, {"accessTokenValid", calendar.hasValidAccessToken()}});
            } else {
                // The keychain is read before disconnect, so "revoked" reports whether there was a
                // token to revoke.
                const bool held = machine.keychain()
                                      .read(GoogleCalendar::keychainService, GoogleCalendar::keychainAccount)
                                      .has_value();
                calendar.disconnect();
                // The revoke goes out on the worker; wait for it, as the process ends next.
                std::promise<void> drained;
                // The marker is set once the worker reaches this task, which is after the tasks
                // posted before it, including the revoke.
                worker.post([&] { drained.set_value(); });
                drained.get_future().wait();
                printNow({{"revoked", held}});
            }
        }
    }
    // The status is 1 if any step failed, even when later steps succeeded.
    return status;
}

} // namespace ostrel::dev
