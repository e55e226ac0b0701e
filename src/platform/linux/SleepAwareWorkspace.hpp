#pragma once

#include "platform/Workspace.hpp"
#include "platform/linux/dbus/LogindSleep.hpp"

namespace ostrel {

// A workspace whose events include the machine's sleep and wake from logind: a desktop's
// workspace back end reports applications only, and logind is where sleep is told. Everything
// else is the inner workspace's, unchanged.
//
// It adds no events of its own and does not reorder the inner's; sleep and wake reach a subscriber
// in the order logind sent them, apart from the application events.
//
// Threading: as Workspace; both inner and sleep must outlive it.
class SleepAwareWorkspace final : public Workspace {
public:
    SleepAwareWorkspace(Workspace& inner, LogindSleep& sleep) : inner_(inner), sleep_(sleep) {}

    Availability availability() const override { return inner_.availability(); }
    std::vector<RunningApp> runningApps() const override { return inner_.runningApps(); }
    std::optional<RunningApp> frontmost() const override { return inner_.frontmost(); }
    int ownPid() const override { return inner_.ownPid(); }

    // One subscription to both the inner's events and sleep and wake; cancelling it ends both.
    Subscription subscribe(Executor& executor, Callback callback) override;

    void launch(const std::string& appID) override { inner_.launch(appID); }
    void launchHidden(const std::string& appID) override { inner_.launchHidden(appID); }
    void activate(int pid) override { inner_.activate(pid); }
    void hide(int pid) override { inner_.hide(pid); }
    void unhide(int pid) override { inner_.unhide(pid); }
    void quit(int pid) override { inner_.quit(pid); }
    void openURL(const std::string& url, const std::optional<std::string>& appID = std::nullopt) override {
        inner_.openURL(url, appID);
    }

    std::optional<std::string> applicationPath(const std::string& appID) const override {
        return inner_.applicationPath(appID);
    }
    void launchApp(const std::string& appID, bool activate, OpenCompletion completion) override {
        inner_.launchApp(appID, activate, std::move(completion));
    }
    std::optional<std::string> documentHandler(const std::string& path) const override {
        return inner_.documentHandler(path);
    }
    void openDocument(const std::string& path, bool activate, OpenCompletion completion) override {
        inner_.openDocument(path, activate, std::move(completion));
    }
    void openPage(const std::string& url, OpenCompletion completion) override {
        inner_.openPage(url, std::move(completion));
    }
    bool hasDocument(const std::string& path) const override { return inner_.hasDocument(path); }
    bool opensDocuments(const std::string& appID) const override { return inner_.opensDocuments(appID); }
    std::optional<int> typeDistance(const std::string& appID, const std::string& path) const override {
        return inner_.typeDistance(appID, path);
    }
    void openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                          OpenCompletion completion) override {
        inner_.openDocumentWith(path, appID, activate, std::move(completion));
    }

    std::optional<AppInstance> instance(int pid) const override { return inner_.instance(pid); }
    bool isRunning(const AppInstance& app) const override { return inner_.isRunning(app); }
    void hide(const AppInstance& app) override { inner_.hide(app); }
    void unhide(const AppInstance& app) override { inner_.unhide(app); }
    void requestQuit(const AppInstance& app) override { inner_.requestQuit(app); }

    std::optional<std::string> defaultHandler(const std::string& scheme) const override {
        return inner_.defaultHandler(scheme);
    }
    std::optional<std::string> appName(const std::string& appID) const override { return inner_.appName(appID); }

private:
    Workspace& inner_;
    LogindSleep& sleep_;
};

} // namespace ostrel
