#pragma once

#include "platform/Workspace.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The workspace over the machine's running and installed apps. Launching, hiding and quitting
// change the state at once with their notices; the opens with a completion (launchApp,
// openDocument, openDocumentWith, openPage) refuse at once what cannot open and finish on the
// machine's "sim.workspace" executor after the app's launch delay, calling the completion outside
// the lock.
class SimWorkspace final : public Workspace {
public:
    using Core = SimulatedMachine::Core;

    explicit SimWorkspace(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::vector<RunningApp> runningApps() const override;
    std::optional<RunningApp> frontmost() const override;
    int ownPid() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;
    void launch(const std::string& appID) override;
    void launchHidden(const std::string& appID) override;
    void activate(int pid) override;
    void hide(int pid) override;
    void unhide(int pid) override;
    void quit(int pid) override;
    void openURL(const std::string& url, const std::optional<std::string>& appID) override;
    std::optional<std::string> applicationPath(const std::string& appID) const override;
    void launchApp(const std::string& appID, bool activate, OpenCompletion completion) override;
    std::optional<std::string> documentHandler(const std::string& path) const override;
    void openDocument(const std::string& path, bool activate, OpenCompletion completion) override;
    bool hasDocument(const std::string& path) const override;
    bool opensDocuments(const std::string& appID) const override;

    // The simulated types have no parents: an app lists the extension or says nothing of it.
    std::optional<int> typeDistance(const std::string& appID, const std::string& path) const override;
    void openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                          OpenCompletion completion) override;
    void openPage(const std::string& url, OpenCompletion completion) override;
    std::optional<AppInstance> instance(int pid) const override;
    bool isRunning(const AppInstance& app) const override;
    void hide(const AppInstance& app) override;
    void unhide(const AppInstance& app) override;
    void requestQuit(const AppInstance& app) override;
    std::optional<std::string> defaultHandler(const std::string& scheme) const override;
    std::optional<std::string> appName(const std::string& appID) const override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
