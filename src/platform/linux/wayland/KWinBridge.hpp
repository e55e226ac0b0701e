#pragma once

#include "platform/AppInfo.hpp"
#include "platform/linux/wayland/CompositorClients.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// Serves org.ostrel.Compositor1 for KWin. A KWin script can call D-Bus methods but cannot own a
// name or answer calls, so our script inside KWin (desktop/kwin/ostrel-windows) reports every
// window and change to this bridge, which keeps the picture, answers the contract's calls from it
// and sends its signals. Requests that act on a window are checked here (arguments, ids), then
// queued for the script, which takes them with a call the bridge answers once there is one, acts
// through KWin's scripting API and says how it went; the caller's answer waits for that.
//
// Only KWin's own connection may speak for the script (its greeting comes from the owner of
// org.kde.KWin), and the bridge owns org.ostrel.Compositor1 only while that script is there: from
// its greeting until its connection leaves the bus, when every app has quit. The contract serves
// Ostrel alone (CompositorClients, from the clients file the installer wrote beside the script):
// anyone else is refused every method, and the signals go to admitted connections only.
//
// Threading: construct and use it on the thread that runs the connection's event loop (the
// bridge program's main thread); QtDBus delivers the calls there.
class KWinBridge {
public:
    static const QString service;   // the script's side: org.ostrel.KWinBridge1
    static const QString path;      // /org/ostrel/KWinBridge1
    static const QString interface; // org.ostrel.KWinBridge1
    // The plugin id of our script, its folder's name under kwin/scripts.
    static constexpr const char* scriptID = "ostrel-windows";

    struct Options {
        // How long a caller waits for the script to carry out its request; past it the answer is
        // "not done".
        std::chrono::milliseconds requestLimit{5000};
        // How long the script's call for the next request is held when there is none: below the
        // 25 seconds after which KWin gives up on a call it made.
        std::chrono::milliseconds idleAnswer{20000};
        // The clients file listing Ostrel's programs (CompositorClients), read for each new caller.
        std::filesystem::path clients;
    };

    KWinBridge(QDBusConnection bus, Options options);
    ~KWinBridge();

    KWinBridge(const KWinBridge&) = delete;
    KWinBridge& operator=(const KWinBridge&) = delete;

    enum class Start {
        serving, // it owns the script's name
        queued,  // another connection holds the name; the bridge takes it once it is free
        failed,  // its objects could not be registered
    };
    // Owns the script's name, or takes a place in the bus's queue for it while another connection
    // holds it: the bus then hands the name over as soon as the holder lets go, and onAcquired's
    // function is told.
    Start start();
    // Told on the connection's thread when the bridge gets the name it queued for.
    void onAcquired(std::function<void()> acquired) { acquired_ = std::move(acquired); }
    // Whether a script greeted the bridge and is still there.
    bool greeted() const { return !script_.isEmpty(); }

    // Where the script is installed for this user ($XDG_DATA_HOME/kwin/scripts/ostrel-windows).
    static std::filesystem::path installedScript(const AppInfo::Environment& environment);
    // Has KWin load the script at path (its contents/code/main.js) afresh through its scripting
    // calls, so that it greets the bridge; nothing when done, else why not.
    static std::optional<std::string> loadScript(const QDBusConnection& bus, const std::filesystem::path& mainScript);

private:
    class Object;
    friend class Object;

    struct Extra {
        std::string key; // KWin's internal id of the window
        int stacking = 0;
        bool resizable = true;
        bool closable = true;
    };

    struct Request {
        std::uint64_t number = 0;
        QString method;
        std::uint64_t window = 0;
        int x = 0, y = 0, width = 0, height = 0;
        QDBusMessage call;
    };

    bool handle(const QDBusMessage& message);
    void contract(const QDBusMessage& message);
    void fromScript(const QDBusMessage& message);

    void hello(const QDBusMessage& message, const std::string& json);
    void report(const std::string& json);
    void nextRequest(const QDBusMessage& message, const std::string& json);
    void answer(const std::string& json);
    void scriptGone();

    void queue(Request request);
    void hand();
    void finish(std::uint64_t number, bool done);

    // Applies the script's window description; false when it is not one.
    bool take(CompositorPicture& picture, const std::string& json);
    void settle(CompositorPicture after);
    void announce(const CompositorChange& change);
    QVariantMap valuesOf(const CompositorWindow& window) const;
    QList<QVariantMap> monitorValues() const;
    std::optional<std::uint64_t> idOf(const std::string& key) const;

    QDBusConnection bus_;
    Options options_;
    CompositorClients clients_;
    std::unique_ptr<Object> object_;

    std::function<void()> acquired_;
    QString script_; // the unique name of the script's connection; empty when none
    std::string compositor_;
    bool owning_ = false;
    CompositorPicture picture_;
    std::map<std::uint64_t, Extra> extras_;
    std::uint64_t nextWindow_ = 1;

    std::deque<Request> queued_;
    std::map<std::uint64_t, Request> handed_;
    std::optional<QDBusMessage> waiting_; // the script's call for the next request
    std::uint64_t waitingNumber_ = 0;
    std::uint64_t nextRequest_ = 1;
};

} // namespace ostrel
