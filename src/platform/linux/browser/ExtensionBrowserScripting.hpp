#pragma once

#include "platform/BrowserScripting.hpp"
#include "platform/Clock.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/browser/BrowserReport.hpp"
#include "platform/linux/browser/BrowserReports.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Browser scripting on a Linux desktop, where no browser takes scripts from outside: our own
// browser extension reports the focused window's active tab through our native messaging host
// (BrowserReports), and this role answers the browser source's two scripts from those reports.
// The Chromium family's script gets the front tab's address, or "private"; the other family's
// (Firefox here) gets a name line and the address, where the name is the focused window's title
// when the window role confirms that the reported tab is the one shown, else the report's own
// title, so that the source's title check counts an unconfirmed tab as private.
//
// A browser counts as permitted while its extension talked to the host within the last minute.
// The front tab is the last report of the front browser (its own, not another browser's of its
// family), no older than 15 s, and only while that browser is the front app and its window has
// the focus: a report from a browser behind another app is kept but never answered as the front
// tab. Each report that arrives is told to the subscribers, who read the front tab again. Asking for permission writes
// our host manifests into the installed browsers' folders and opens the browser at the page that says
// how to load the extension, in front (a browser that runs already is brought forward with it); the
// answer is granted when the extension talks already, wouldRequireConsent while the page waits for
// the user, notPermitted when the page could not be opened.
//
// Threading: every member may be called from any thread; permission() with askUser opens a page.
class ExtensionBrowserScripting final : public BrowserScripting {
public:
    static constexpr double connectedWithin = 60;
    static constexpr double freshWithin = 15;

    struct Options {
        // Where the socket goes ($XDG_RUNTIME_DIR/ostrel); without one the role is not available.
        std::optional<std::filesystem::path> folder;
        // The user's home, under which the host manifests are written.
        std::optional<std::filesystem::path> home;
        std::filesystem::path hostPath;
        std::filesystem::path installationPage;
    };

    // The workspace, window role and clock outlive this.
    ExtensionBrowserScripting(Options options, Workspace& workspace, WindowAccessibility& windows, const Clock& clock);
    ~ExtensionBrowserScripting() override;

    // The family an application id belongs to; nothing for an app that is no browser of ours.
    static std::optional<BrowserFamily> familyOf(std::string_view appID);

    Availability availability() const override;
    int permission(const std::string& appID, bool askUser) override;
    bool asksInPage() const override { return true; }
    ScriptResult run(const std::string& script) override;
    Subscription subscribe(Executor& executor, std::function<void()> changed) override;
    // The same with each report as it came (a private window's holds nothing but its privacy).
    Subscription subscribeToReports(Executor& executor, std::function<void(const BrowserReport&)> heard);

    // The reports, for the developer tool; null when the socket could not be made.
    const BrowserReports* reports() const { return reports_.get(); }

private:
    // The name the reports of the browser of appID are kept under.
    std::string browserOf(const std::string& appID, BrowserFamily family) const;
    bool connected(const std::string& browser) const;
    // Whether any of browsers (canonical names) has its desktop entry installed.
    bool installedAny(const std::vector<std::string>& browsers) const;
    std::string nameLine(const BrowserReport& report, int pid) const;

    Options options_;
    Workspace& workspace_;
    WindowAccessibility& windows_;
    const Clock& clock_;
    Subscribers<BrowserReport> heard_;
    std::unique_ptr<BrowserReports> reports_; // after heard_: its thread tells heard_ until it goes
    std::string reason_; // why there are no reports
};

} // namespace ostrel
