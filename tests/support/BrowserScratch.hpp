#pragma once

#include "app/signals/BrowserSignal.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/browser/BrowserReports.hpp"
#include "platform/linux/browser/ExtensionBrowserScripting.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::test {

// What a real browser running our extension needs around it in a test: a scratch home with our
// host manifests (for the host at hostPath), a private runtime folder where the application's
// socket listens, the application's browser scripting role on it (over a simulated machine where
// Chromium and Firefox ESR are installed), a record of every report the application heard, and
// pages titled "One", "Two", "Three" and "Secret" on a server of ours on 127.0.0.1. The browser
// started into `browser` is stopped by its pid when this goes.
struct BrowserScratch {
    explicit BrowserScratch(const std::string& hostPath) {
        std::filesystem::create_directories(temp / "run");
        std::filesystem::permissions(temp / "run", std::filesystem::perms::owner_all);
        BrowserHostManifests::install(temp / "home", hostPath);
        role = std::make_unique<ExtensionBrowserScripting>(
            ExtensionBrowserScripting::Options{temp / "run" / "ostrel", temp / "home", hostPath, temp / "install.html"},
            machine.workspace(), machine.accessibility(), clock);
        reports = role->reports();
        if (reports == nullptr) {
            throw std::runtime_error("the browser socket could not be made: " + role->availability().reason);
        }
        traffic = role->subscribeToReports(heardOn, [this](const BrowserReport& report) {
            std::lock_guard guard(lock);
            lines.push_back(report.line());
        });
        for (const char* name : {"One", "Two", "Three", "Secret"}) {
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

    // Every report the application heard so far, as the lines its socket read.
    std::vector<std::string> heard() const {
        std::lock_guard guard(lock);
        return lines;
    }

    // What `ostrel-dev browser status` (the tool at devTool) prints while the application listens here.
    StartedProgram::Result statusFrom(const std::string& devTool) const {
        return StartedProgram(devTool, {"browser", "status"},
                              {"XDG_RUNTIME_DIR=" + (temp / "run").string(), "HOME=" + (temp / "home").string()}, "")
            .finish();
    }

    // Whether the browser asked our server for the page name.
    bool asked(const std::string& name) const {
        const auto requests = pages.requests();
        return std::ranges::any_of(requests, [&](const RecordedRequest& request) { return request.path() == "/" + name; });
    }

    // What the role answers the browser source's script for the browser appID.
    ScriptResult frontTab(const std::string& appID) { return role->run(*BrowserSignal::scriptSource(appID)); }

    static MachineState desktop() {
        MachineState state = MachineState::withOwnApp();
        for (const auto& [id, name] : {std::pair{"chromium", "Chromium"}, std::pair{"firefox-esr", "Firefox ESR"}}) {
            MachineState::Window window;
            window.title = name;
            window.frame = Rect{0, 0, 1200, 800};
            state.installed.push_back({id, name, std::string("/usr/bin/") + id, true, {window}});
        }
        return state;
    }

    TempDir temp;
    SystemClock clock;
    SimulatedMachine machine{desktop()};
    FakeHttpServer pages;
    mutable std::mutex lock;
    std::vector<std::string> lines;
    ThreadExecutor heardOn{"browser-scratch", clock};
    std::unique_ptr<ExtensionBrowserScripting> role;
    Subscription traffic;
    const BrowserReports* reports = nullptr;
    std::unique_ptr<StartedProgram> browser; // last: stopped before the rest goes
};

} // namespace ostrel::test
