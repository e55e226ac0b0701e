#pragma once

#include "core/foundation/Date.hpp"
#include "core/foundation/FileDescriptor.hpp"
#include "core/foundation/Json.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Clock.hpp"
#include "platform/linux/browser/BrowserReport.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace ostrel {

// The application's end of our browser extension: a Unix stream socket, browser.sock in a folder
// of the user's runtime directory ($XDG_RUNTIME_DIR/ostrel), where each running native messaging
// host (one per browser that runs the extension) connects and writes one report a line. It keeps
// the latest report of each browser (by its desktop id, so that two browsers of one family never
// overwrite each other) with the time it came, and when each browser's host last talked (a hello
// line, BrowserReport::hello, tells only that: it names the connection's browser, no tab); a
// family's state is that of its browsers together. The folder is made 0700 and the socket 0600; a peer of another user, whatever the
// modes let through, is closed unread (SO_PEERCRED). A line that is no report, or too long to be
// one, ends that connection.
//
// A connection may also ask, with the line {"ask":"status"}, for the state of each family as one
// line (statusJSON()), which the developer tool reads from the running application. A private
// window's report holds no address, so none can be told.
//
// Nothing is stored and nothing is written but the socket file, which goes with this object. A
// socket someone already listens at (the running application's) is never taken over.
//
// Bounded, whatever the peers do: at most maxConnections connections are held at once (a host per
// browser and the odd question need far fewer). A host sends a whole line as soon as it connects,
// so a connection without a whole first line after firstLineLimit is closed; when every slot is
// taken, the connection heard from longest ago of those that never named a browser (no host's)
// makes room for the one that comes. One that comes while every slot holds a host, or while the
// process is out of file descriptors, is closed at once. Each of these is logged once a spell.
// Nothing blocks: an answer a peer does not take within sendLimit ends its connection, and while
// an answer waits that peer's further lines wait with it, so no peer stalls another, the thread
// or the destructor.
//
// At most maxBrowsers browsers are known at once (a computer has a few): a name that comes when
// that many are known takes the place of the one heard from longest ago whose host is gone.
//
// Threading: the socket has a thread of its own, stopped and joined by the destructor, which it
// never holds up for longer than a few lines take; the readers may be called from any thread. The
// callback given to the constructor runs on the socket's thread after each report is kept.
class BrowserReports {
public:
    static constexpr const char* socketName = "browser.sock";
    // A report line is a message of the extension with a few keys around it.
    static constexpr std::size_t maxLine = 64 * 1024 + 1024;
    // Connections held at once.
    static constexpr std::size_t maxConnections = 16;
    // How long a peer has to take an answer before its connection is closed.
    static constexpr std::chrono::milliseconds sendLimit{2000};
    // How long a new connection has to send its first whole line before it is closed.
    static constexpr std::chrono::milliseconds firstLineLimit{3000};
    // Browsers known at once.
    static constexpr std::size_t maxBrowsers = 32;
    static_assert(maxBrowsers > maxConnections, "a connected host's browser is never the one to go");
    // How long accepting rests when no descriptor can be had even for closing a connection, unless a
    // connection ends first.
    static constexpr std::chrono::milliseconds acceptRest{250};

    // What the socket's thread has done so far.
    struct Traffic {
        int connected = 0;          // connections held now
        int accepted = 0;           // connections ever held
        int turnedAway = 0;         // closed at once: every slot a host's, or out of descriptors
        int madeRoom = 0;           // closed, being no host's, to make room for a new connection
        int slowPeers = 0;          // closed because they did not take an answer in time
        int mute = 0;               // closed because they sent no whole first line in time
        std::uint64_t wakeups = 0;  // turns of the thread's loop: many more than the work above is a spin
    };

    struct Latest {
        BrowserReport report;
        Date receivedAt = 0;
    };
    using Heard = std::function<void(const BrowserReport&)>;

    // The folder in the user's runtime directory; nothing without XDG_RUNTIME_DIR.
    static std::optional<std::filesystem::path> folderFrom(const AppInfo::Environment& environment);

    // Makes folder (0700; an existing one of this user is made 0700 again) and listens in it,
    // stamping reports with clock, which outlives this. Throws UnixSocketError when the folder
    // belongs to someone else, another process listens there already or the socket cannot be
    // made, std::filesystem::filesystem_error when the folder cannot be made.
    BrowserReports(std::filesystem::path folder, const Clock& clock, Heard heard = nullptr);
    ~BrowserReports();

    BrowserReports(const BrowserReports&) = delete;
    BrowserReports& operator=(const BrowserReports&) = delete;

    const std::filesystem::path& socketPath() const { return path_; }

    // The latest report of any browser of that family.
    std::optional<Latest> latest(BrowserFamily family) const;
    // The latest report of one browser, by its desktop id (BrowserReport::browserKey()).
    std::optional<Latest> latest(std::string_view browser) const;
    // When a host of that family (or of that browser) last talked to us: now while one is
    // connected, else its last report or the end of its connection. Nothing when none ever did.
    std::optional<Date> lastContact(BrowserFamily family) const;
    std::optional<Date> lastContact(std::string_view browser) const;
    // The hosts of that family (or of that browser) connected now.
    int connectedHosts(BrowserFamily family) const;
    int connectedHosts(std::string_view browser) const;
    // Each family's state, with each of its browsers' the same way: {"chromium": {"connected",
    // "lastContact", "report", "receivedAt", "browsers": {"google-chrome": {"connected", ...}}},
    // "firefox": ...}.
    json::Value statusJSON() const;
    // Asks whoever listens at socket for statusJSON(); nothing when nobody answers in time.
    static std::optional<json::Value> askStatus(const std::filesystem::path& socket,
                                                std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

    // Connections closed because their peer was another user.
    int refusedPeers() const;
    Traffic traffic() const;

private:
    struct Connection;
    // What is known of one browser.
    struct Browser {
        BrowserFamily family = BrowserFamily::chromium;
        std::optional<Latest> latest;
        std::uint64_t order = 0; // which browser's report came last
        std::uint64_t heardOrder = 0; // which browser was heard from last
        std::optional<Date> contact;
        int open = 0;
    };
    // What a few browsers together come to; read under lock_, while the browsers it saw stay.
    struct Tally {
        const Browser* newest = nullptr;
        std::optional<Date> contact;
        int open = 0;
        void add(const Browser& browser);
        std::optional<Date> contactAt(Date now) const { return open > 0 ? std::optional<Date>(now) : contact; }
        json::Value state(Date now) const;
    };
    // Which browsers a question is about: one, or a family's.
    using Match = std::function<bool(const std::string& key, const Browser& browser)>;
    // Takes lock_; read what it saw before letting go.
    template <class Read>
    auto tallied(const Match& match, Read read) const;
    static Match ofFamily(BrowserFamily family);
    static Match named(std::string_view browser);
    // The browser known by key, made when new, under lock_.
    Browser& browserFor(const std::string& key);
    void serve();
    bool expired(Connection& connection);
    void acceptWaiting(std::list<Connection>& connections);
    bool makeRoom(std::list<Connection>& connections);
    enum class SpareTurn { turnedAway, nothingWaiting, failed };
    SpareTurn turnAwayWithSpare();
    void turnAway(bool outOfDescriptors);
    bool readFrom(Connection& connection);
    bool takeLines(Connection& connection);
    bool take(Connection& connection, std::string_view line);
    bool flush(Connection& connection);
    void closed(const Connection& connection);

    std::filesystem::path path_;
    const Clock& clock_;
    FileDescriptor listener_;
    FileDescriptor wake_; // an eventfd the destructor writes to stop the thread
    // Kept open to be given up when the process is out of descriptors: with it the thread can still
    // accept a waiting connection to close it, instead of leaving the listener readable forever.
    FileDescriptor spare_;
    Heard heard_;
    mutable std::mutex lock_;
    std::map<std::string, Browser, std::less<>> browsers_;
    std::uint64_t reports_ = 0;
    std::uint64_t contacts_ = 0;
    int refused_ = 0;
    Traffic traffic_;
    // Owned by the socket's thread: whether accepting rests (until then, or until a connection
    // ends), and the spells already logged.
    std::optional<std::chrono::steady_clock::time_point> restUntil_;
    bool toldFull_ = false;
    bool toldRoom_ = false;
    bool toldMute_ = false;
    bool toldOutOfDescriptors_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace ostrel
