#pragma once

#include "platform/Clock.hpp"
#include "platform/linux/BrowserHostManifests.hpp"
#include "platform/linux/BrowserReports.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

namespace ostrel::test {

// What a real browser running our extension needs around it in a test: a scratch home with our
// host manifests (for the host at hostPath), a private runtime folder where the application's
// socket listens, and pages titled "One", "Two" and "Three" on a server of ours on 127.0.0.1. The
// browser started into `browser` is stopped by its pid when this goes.
struct BrowserScratch {
    explicit BrowserScratch(const std::string& hostPath) {
        std::filesystem::create_directories(temp / "run");
        std::filesystem::permissions(temp / "run", std::filesystem::perms::owner_all);
        reports = std::make_unique<BrowserReports>(temp / "run" / "ostrel", clock);
        BrowserHostManifests::install(temp / "home", hostPath);
        for (const char* name : {"One", "Two", "Three"}) {
            const std::string title(name);
            pages.always("GET", "/" + title,
                         {FakeReply::Kind::answer, 200, {{"Content-Type", "text/html"}},
                          "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + title + "</body></html>"});
        }
    }

    ~BrowserScratch() {
        if (browser) {
            browser->signal(SIGTERM);
            browser->finish(std::chrono::seconds(30));
        }
    }

    std::string url(const std::string& name) const { return pages.baseUrl() + "/" + name; }

    TempDir temp;
    SystemClock clock;
    FakeHttpServer pages;
    std::unique_ptr<BrowserReports> reports;
    std::unique_ptr<StartedProgram> browser; // last: stopped before the rest goes
};

} // namespace ostrel::test
