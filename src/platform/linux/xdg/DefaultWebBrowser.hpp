#pragma once

#include "platform/AppInfo.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ostrel {

// The browser the desktop opens web links with, as the desktop's own tool says: what
// `xdg-settings get default-web-browser` prints (it asks GNOME, KDE, Xfce or the freedesktop
// lists, each in its own way), when that entry is installed; else, where xdg-settings is missing,
// fails or names nothing installed, the entry whose Exec program is the one Debian's x-www-browser
// alternative leads to; else nothing (the caller goes by the MIME associations then).
//
// xdg-settings runs with the environment's desktop, home, configuration and data folders and
// PATH only. On a loaded machine it takes seconds: a slow answer is still the desktop's answer,
// so it gets toolSeconds, and only an answer that never comes counts as none.
//
// One object asks once, on a thread of its own from its construction, and keeps the answer, so
// that every caller (the set-up, Settings, the links opened) names the same browser whatever the
// machine's load. A request after askAgainAfter asks again in the background, so a change the user
// makes in the desktop's settings counts later; an ask again that gets no answer keeps the answer
// held.
//
// Threading: any thread. find() blocks while xdg-settings runs; current() blocks only until the
// first answer is in.
class DefaultWebBrowser {
public:
    static constexpr double toolSeconds = 20;
    static constexpr std::chrono::seconds askAgainAfter{60};

    using Entries = std::function<std::shared_ptr<const DesktopEntries>()>;

    // Starts asking; entries gives the installed entries now (never null).
    DefaultWebBrowser(Entries entries, AppInfo::Environment environment);
    ~DefaultWebBrowser();

    DefaultWebBrowser(const DefaultWebBrowser&) = delete;
    DefaultWebBrowser& operator=(const DefaultWebBrowser&) = delete;

    // The desktop-file id ("firefox-esr") of the default browser, as last answered.
    std::optional<std::string> current();

    // Asks now: the desktop-file id of the default browser among entries.
    static std::optional<std::string> find(const DesktopEntries& entries, const AppInfo::Environment& environment);

private:
    // What one ask gave: slow means xdg-settings did not answer within its time.
    struct Answer {
        std::optional<std::string> browser;
        bool slow = false;
    };
    static Answer ask(const DesktopEntries& entries, const AppInfo::Environment& environment);
    void startAsking(); // caller holds lock_, no ask under way

    const Entries entries_;
    const AppInfo::Environment environment_;
    std::mutex lock_;
    std::condition_variable answered_;
    bool asking_ = false;
    bool known_ = false; // the first answer is in
    std::optional<std::string> browser_;
    std::chrono::steady_clock::time_point askedAt_;
    std::thread thread_;
};

} // namespace ostrel
