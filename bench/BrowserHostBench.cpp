// The round trip of one browser report: the extension's message framed into the native messaging
// host's input, read and checked there, handed over the Unix socket and taken by the application's
// listener. Aim: well under a millisecond a message.

#include "BrowserHost.hpp"
#include "platform/Clock.hpp"
#include "platform/linux/browser/BrowserReports.hpp"
#include "platform/linux/browser/NativeMessaging.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace ostrel {
namespace {

void BM_ReportRoundTrip(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ostrel-bench-" + std::to_string(::getpid()));
    SystemClock clock;
    // The scratch folder goes after the listener, which removes its socket first.
    struct Scratch {
        std::filesystem::path path;
        ~Scratch() { std::filesystem::remove_all(path); }
    } scratch{folder};
    BrowserReports reports(folder, clock);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    BrowserHost host(BrowserFamily::chromium, reports.socketPath());
    std::thread reader([&] { host.run(fds[0]); });

    std::int64_t sent = 0;
    for (auto _ : state) {
        const std::string url = "https://example.org/page/" + std::to_string(++sent);
        NativeMessaging::write(fds[1], R"({"browser":"chromium","windowFocused":true,"incognito":false,"url":")" + url +
                                           R"(","title":"A page"})");
        // Until the application holds this very report.
        for (;;) {
            const auto latest = reports.latest(BrowserFamily::chromium);
            if (latest && latest->report.url == url) {
                break;
            }
        }
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ostrel
