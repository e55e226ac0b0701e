// The KWin bridge's side of its talk with our KWin script, driven by the test as a stand-in for the
// script (a connection of ours that owns org.kde.KWin on a private bus): who may speak for the
// script, what the bridge makes of bad reports, requests the script never carries out, and the
// script leaving. What it serves to clients is the contract table's (CompositorContractTest.cpp),
// run there against real KWin.

#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/wayland/CompositorClients.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/KWinBridge.hpp"
#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// The well-known name the test takes on the script connection, so the bridge treats that
// connection as KWin's.
const QString kwin = QStringLiteral("org.kde.KWin");
// The error every call from any other connection gets when it poses as the script.
const QString notTheScript = QStringLiteral("org.ostrel.KWinBridge1.Error.NotTheScript");

// Each connection gets its own name from the counter. connectToBus with a name already in use
// hands back the existing connection, so without this two Connections would share one.
QString connectionName(const char* what) {
    static std::atomic<int> next{0};
    return QStringLiteral("kwin-bridge-%1-%2").arg(QString::fromLatin1(what)).arg(next++);
}

// One connection to the private bus, gone with this.
class Connection {
public:
    Connection(const std::string& address, const char* what)
        : name_(connectionName(what)), bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {}
    ~Connection() { close(); }

    QDBusConnection& bus() { return bus_; }
    // Leaves the bus, as KWin's connection does when KWin quits.
    void close() {
        // The member is replaced first so it holds no reference to the named connection when it is
        // disconnected. Qt keeps a connection open while any QDBusConnection still refers to it.
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name_);
    }

private:
    QString name_;
    QDBusConnection bus_;
};

// Blocks until the answer comes or test::busAnswerMs passes. Failures come back as error messages,
// not as exceptions.
QDBusMessage callOn(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                    const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, test::busAnswerMs);
}

// Builds one window report with fixed geometry (10,20 300x200), kind normal, not minimized or
// maximized. The strings are pasted in as they are, so they must hold no quote or backslash.
std::string windowJson(const std::string& key, const std::string& appID, int pid, const std::string& title, int stacking) {
    return R"({"key":")" + key + R"(","app_id":")" + appID + R"(","pid":)" + std::to_string(pid) + R"(,"title":")" + title +
           R"(","kind":"normal","transient":false,"x":10,"y":20,"width":300,"height":200,"monitor":0,)" +
           R"("minimized":false,"maximized":false,"stacking":)" + std::to_string(stacking) + R"(,"resizable":true,"closable":true})";
}

// Members are built in the order they are declared: the bus and thread exist before the three
// connections, and the bridge is made last, in the constructor.
class KWinBridgeTest : public ::testing::Test {
protected:
    // Writes the clients file listing Ostrel's own programs before the bridge starts, so the
    // client connection is served. The bridge is made and started on the BusThread and must report
    // serving. Only after that does the script connection take org.kde.KWin.
    KWinBridgeTest() {
        // The test program is Ostrel's here, as the installer lists it beside the script.
        EXPECT_EQ(CompositorClients::write(folder.path(), CompositorClients::ours()), std::nullopt);
        thread.run([&] {
            bridge = std::make_unique<KWinBridge>(bridgeConnection.bus(), KWinBridge::Options{300ms, 2000ms, folder / CompositorClients::fileName});
            started = bridge->start() == KWinBridge::Start::serving;
        });
        EXPECT_TRUE(started);
        EXPECT_TRUE(script.bus().registerService(kwin));
    }
    ~KWinBridgeTest() override {
        // The bridge is destroyed on the same BusThread it was made on, before the connections it
        // uses go away.
        thread.run([&] { bridge.reset(); });
    }

    QDBusMessage toBridge(Connection& from, const char* method, const QVariantList& arguments = {}) {
        return callOn(from.bus(), KWinBridge::service, KWinBridge::path, KWinBridge::interface, QString::fromLatin1(method), arguments);
    }
    // The script's greeting with these windows (JSON objects, comma-separated) and focused key.
    QDBusMessage greet(Connection& from, const std::string& windows, const std::string& active = "") {
        // The compositor string in the greeting is what Describe later reports after
        // "ostrel-kwin-bridge on".
        const std::string greeting = R"({"compositor":"KWin 5.27.5","windows":[)" + windows + R"(],"active":")" + active + R"("})";
        return toBridge(from, "Hello", {QString::fromStdString(greeting)});
    }
    QDBusMessage contract(const char* method, const QVariantList& arguments = {}) {
        return callOn(client.bus(), CompositorLink::service, CompositorLink::path, CompositorLink::interface, QString::fromLatin1(method),
                      arguments);
    }
    // The contract is served once the bridge owns CompositorLink::service, checked here from the
    // client's side.
    bool served() { return client.bus().interface()->isServiceRegistered(CompositorLink::service).value(); }
    // The windows GetState lists, top first.
    std::vector<QVariantMap> windows() {
        std::vector<QVariantMap> found;
        const QDBusMessage state = contract("GetState");
        // GetState's second argument is the array of window maps. It is read map by map until the
        // array ends.
        const QDBusArgument listed = state.arguments().value(1).value<QDBusArgument>();
        listed.beginArray();
        while (!listed.atEnd()) {
            QVariantMap window;
            listed >> window;
            found.push_back(window);
        }
        listed.endArray();
        return found;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> found;
        for (const QVariantMap& window : windows()) {
            found.push_back(window.value(QStringLiteral("title")).toString().toStdString());
        }
        return found;
    }
    std::uint64_t firstWindow() {
        const auto listed = windows();
        // Gives 0 when nothing is listed, and the tests read 0 as no window.
        return listed.empty() ? 0 : listed.front().value(QStringLiteral("id")).toULongLong();
    }

    test::TempDir folder;
    test::PrivateBus privateBus;
    BusThread thread;
    Connection bridgeConnection{privateBus.address(), "bridge"};
    Connection script{privateBus.address(), "script"};
    Connection client{privateBus.address(), "client"};
    std::unique_ptr<KWinBridge> bridge;
    bool started = false;
};

// An impostor is refused both before and after the real script greets. Only the script
// connection's greeting decides what is served.
TEST_F(KWinBridgeTest, OnlyKWinsConnectionSpeaksForTheScript) {
    Connection impostor(privateBus.address(), "impostor");
    const std::string greeting = R"({"compositor":"KWin 5.27.5","windows":[)" + windowJson("{a}", "org.example.Made", 4242, "Made up", 1) +
                                 R"(],"active":""})";
    // Anyone else on the bus could make windows up: refused, and nothing is served.
    EXPECT_EQ(toBridge(impostor, "Hello", {QString::fromStdString(greeting)}).errorName(), notTheScript);
    EXPECT_FALSE(served());
    // Report is refused here even before any script has greeted.
    EXPECT_EQ(toBridge(impostor, "Report", {QStringLiteral("[]")}).errorName(), notTheScript) << "no script greeted yet";

    ASSERT_EQ(toBridge(script, "Hello", {QString::fromStdString(greeting)}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::waitUntil([&] { return served(); }));
    const QDBusMessage described = contract("Describe");
    EXPECT_EQ(described.arguments().value(1).toString(), QStringLiteral("ostrel-kwin-bridge on KWin 5.27.5"));
    // Once KWin's script greeted, only its connection reports.
    const std::string forged = "[{\"window\":" + windowJson("{b}", "org.example.Forged", 4343, "Forged", 2) + "}]";
    EXPECT_EQ(toBridge(impostor, "Report", {QString::fromStdString(forged)}).errorName(), notTheScript);
    EXPECT_EQ(toBridge(impostor, "NextRequest").errorName(), notTheScript);
    // Only the window from the script's own greeting is listed. The forged report added nothing.
    EXPECT_EQ(titles(), std::vector<std::string>{"Made up"});
}

TEST_F(KWinBridgeTest, ReportsWithoutWhatTheContractNeedsAreSkippedAndTheRestApplies) {
    ASSERT_EQ(toBridge(script, "Hello", {QStringLiteral(R"({"compositor":"KWin 6.0.1","windows":[],"active":""})")}).type(),
              QDBusMessage::ReplyMessage);
    // Events in order: a window with no app id; a window with a fractional x; a window that is a
    // string; an event that is a string; focus on an unknown key; two valid windows; focus on
    // {low}. The first five must be skipped one by one without dropping the rest.
    const std::string events = "[" + std::string(R"({"window":{"key":"{x}","pid":1,"x":0,"y":0,"width":10,"height":10}},)") + // no app id
                               R"({"window":{"key":"{y}","app_id":"org.example.Y","pid":1,"x":0.5,"y":0,"width":10,"height":10}},)" + // half a pixel
                               R"({"window":"not a window"},)" + R"("not an event",)" + R"({"focused":"{unknown}"},)" +
                               R"({"window":)" + windowJson("{low}", "org.example.Low", 7, "Below", 1) + "}," + R"({"window":)" +
                               windowJson("{high}", "org.example.High", 8, "Above", 5) + "}," + R"({"focused":"{low}"})" + "]";
    ASSERT_EQ(toBridge(script, "Report", {QString::fromStdString(events)}).type(), QDBusMessage::ReplyMessage);
    // Listing follows stacking, highest first: {high} has 5 and {low} has 1.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Above", "Below"})) << "top first, as KWin stacks them";
    // GetState's third argument is nonzero once the last event focused the known {low}.
    EXPECT_NE(contract("GetState").arguments().value(2).toULongLong(), 0U);
    // Not JSON at all changes nothing.
    ASSERT_EQ(toBridge(script, "Report", {QStringLiteral("{{{")}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(titles().size(), 2U);
}

TEST_F(KWinBridgeTest, RequestsGoToTheScriptAndOneItNeverCarriesOutIsNotDone) {
    ASSERT_EQ(greet(script, windowJson("{w}", "org.example.W", 99, "Work", 1), "{w}").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::waitUntil([&] { return served(); }));
    const std::uint64_t window = firstWindow();
    ASSERT_NE(window, 0U);

    // Taken by the script, carried out, answered: the caller hears what the script said.
    QDBusMessage move = QDBusMessage::createMethodCall(CompositorLink::service, CompositorLink::path, CompositorLink::interface,
                                                       QStringLiteral("MoveResize"));
    move.setArguments({QVariant::fromValue(qulonglong(window)), 40, 50, 640, 480});
    // The call is sent without waiting, because the answer depends on the test acting as the
    // script: it takes the request with NextRequest and then answers it.
    QDBusPendingCall moving = client.bus().asyncCall(move, test::busAnswerMs);
    const QDBusMessage asked = toBridge(script, "NextRequest");
    ASSERT_EQ(asked.type(), QDBusMessage::ReplyMessage) << asked.errorMessage().toStdString();
    const std::string request = asked.arguments().value(0).toString().toStdString();
    for (const char* part : {R"("method":"MoveResize")", R"("key":"{w}")", R"("x":40)", R"("y":50)", R"("width":640)", R"("height":480)"}) {
        EXPECT_NE(request.find(part), std::string::npos) << part << " in " << request;
    }
    // Takes the text after "request": (10 characters). stoull reads the leading digits and stops
    // at the next comma or brace, so ..."request":7,... gives 7.
    const auto number = request.substr(request.find(R"("request":)") + 10);
    // The script reports request 7 (say) done, and the waiting MoveResize caller then receives
    // true.
    ASSERT_EQ(toBridge(script, "Answer", {QString::fromStdString(R"({"request":)" + std::to_string(std::stoull(number)) + R"(,"done":true})")})
                  .type(),
              QDBusMessage::ReplyMessage);
    moving.waitForFinished();
    EXPECT_TRUE(QDBusPendingReply<bool>(moving).value());

    // A script that never takes it: the caller is told "not done" once the limit passed.
    const QDBusMessage minimized = contract("Minimize", {QVariant::fromValue(qulonglong(window))});
    ASSERT_EQ(minimized.type(), QDBusMessage::ReplyMessage) << minimized.errorMessage().toStdString();
    EXPECT_FALSE(minimized.arguments().value(0).toBool());
}

// Closing the script's connection must close each window, quit each app, and drop the contract
// name. A fresh script then starts over.
TEST_F(KWinBridgeTest, TheScriptLeavingQuitsEveryAppAndFreesTheName) {
    ASSERT_EQ(greet(script, windowJson("{w}", "org.example.W", 99, "Work", 1)).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::waitUntil([&] { return served(); }));
    const std::uint64_t window = firstWindow();
    std::mutex lock;
    std::vector<std::string> heard;
    // The callbacks run on the BusThread, so the heard list is guarded by the lock.
    std::vector<BusListener> listeners;
    for (const char* name : {"WindowClosed", "AppQuit"}) {
        listeners.push_back(thread.listen(client.bus(), QString(), CompositorLink::path, CompositorLink::interface, QString::fromLatin1(name),
                                          [&](const QDBusMessage& message) {
                                              std::lock_guard guard(lock);
                                              heard.push_back(message.member().toStdString() + " " +
                                                              message.arguments().value(0).toString().toStdString());
                                          }));
    }
    thread.run([] {}); // the listeners are in place

    // Its connection leaving the bus also releases org.kde.KWin, just as when KWin quits.
    script.close();
    EXPECT_TRUE(test::waitUntil([&] { return !served(); })) << "the name goes with the script";
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        // The WindowClosed signal carries the window id and comes before AppQuit, which carries
        // the app id.
        return heard == std::vector<std::string>{"WindowClosed " + std::to_string(window), "AppQuit org.example.W"};
    })) << "every app quit, its window first";
    listeners.clear();
    // A script loaded afresh greets again and is served from scratch, under new ids.
    Connection again(privateBus.address(), "script-again");
    // A new connection can only take org.kde.KWin because the old owner has left.
    ASSERT_TRUE(again.bus().registerService(kwin));
    ASSERT_EQ(greet(again, windowJson("{w}", "org.example.W", 99, "Work", 1)).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::waitUntil([&] { return served(); }));
    EXPECT_EQ(titles(), std::vector<std::string>{"Work"});
    EXPECT_NE(firstWindow(), window) << "ids are never reused while the bridge runs";
}

// Outputs KWin adds or resizes reach clients as MonitorsChanged, and GetMonitors serves the latest;
// a monitor without what the contract needs is skipped, and the first is primary when none is.
TEST_F(KWinBridgeTest, MonitorsTheScriptReportsAreServedAndChangesAreSignalled) {
    // No monitor here claims primary, and the only one must still be served as primary.
    const std::string one = R"({"id":0,"x":0,"y":0,"width":1280,"height":800,"work_x":0,"work_y":0,"work_width":1280,"work_height":760,"primary":false})";
    ASSERT_EQ(toBridge(script, "Hello", {QString::fromStdString(R"({"compositor":"KWin 5.27.5","windows":[],"active":"","monitors":[)" + one + "]}")}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::waitUntil([&] { return served(); }));
    std::vector<CompositorMonitor> monitors = CompositorLink::monitorsFrom(contract("GetMonitors").arguments().value(0));
    ASSERT_EQ(monitors.size(), 1U);
    EXPECT_EQ(monitors[0].workArea, (Rect{0, 0, 1280, 760}));
    EXPECT_TRUE(monitors[0].primary) << "the only one is primary";
    // GetMonitors takes no arguments, and calling it with one gives the standard InvalidArgs
    // error.
    EXPECT_EQ(contract("GetMonitors", {1}).errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));

    std::mutex lock;
    std::vector<std::vector<CompositorMonitor>> heard;
    BusListener listener = thread.listen(client.bus(), QString(), CompositorLink::path, CompositorLink::interface, QStringLiteral("MonitorsChanged"),
                                         [&](const QDBusMessage& message) {
                                             std::lock_guard guard(lock);
                                             heard.push_back(CompositorLink::monitorsFrom(message.arguments().value(0)));
                                         });
    thread.run([] {}); // the listener is in place
    const std::string two = R"({"id":1,"x":1280,"y":0,"width":1920,"height":1080,"work_x":1280,"work_y":30,"work_width":1920,"work_height":1050,"primary":false})";
    // Width 0 and no primary field, so this monitor lacks what the contract needs and must be
    // dropped. That leaves two.
    const std::string broken = R"({"id":2,"x":0,"y":0,"width":0,"height":1080,"work_x":0,"work_y":0,"work_width":10,"work_height":10})";
    const std::string report = R"([{"monitors":[)" + one + "," + two + "," + broken + "]}]";
    ASSERT_EQ(toBridge(script, "Report", {QString::fromStdString(report)}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        // One report gives exactly one MonitorsChanged signal, even though it lists three
        // monitors.
        return heard.size() == 1;
    }));
    monitors = CompositorLink::monitorsFrom(contract("GetMonitors").arguments().value(0));
    ASSERT_EQ(monitors.size(), 2U);
    EXPECT_EQ(monitors[1].frame, (Rect{1280, 0, 1920, 1080}));
    EXPECT_EQ(monitors[1].workArea, (Rect{1280, 30, 1920, 1050}));
    std::lock_guard guard(lock);
    // The signal carries the same list that GetMonitors then serves.
    EXPECT_EQ(heard.front(), monitors);
}

// A program the clients file does not list is refused every method before anything is read or
// done; once a copy of Ostrel that lists it installed the script, its next call is served.
TEST_F(KWinBridgeTest, ServesOnlyTheProgramsTheClientsFileLists) {
    // The window's title is the kind of thing a program not on the list must never read.
    ASSERT_EQ(greet(script, windowJson("{w}", "org.example.Vault", 99, "Vault: bank passwords", 1)).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::waitUntil([&] { return served(); }));
    // Rewrites the clients file with other paths, so the test program is no longer listed. The
    // bridge keeps running.
    ASSERT_EQ(CompositorClients::write(folder.path(), {"/usr/bin/ostrel", "/usr/bin/ostrel-dev"}), std::nullopt);
    Connection stranger(privateBus.address(), "stranger");
    const auto ask = [&](const char* method, const QVariantList& arguments = {}) {
        return callOn(stranger.bus(), CompositorLink::service, CompositorLink::path, CompositorLink::interface, QString::fromLatin1(method),
                      arguments);
    };
    const QVariant id = QVariant::fromValue(qulonglong(1));
    const QString denied = QStringLiteral("org.ostrel.Compositor1.Error.AccessDenied");
    // Every contract method is tried, each with arguments shaped as it expects, so that refusal
    // comes before any argument is looked at.
    const std::vector<std::pair<const char*, QVariantList>> calls{
        {"Describe", {}},    {"GetState", {}},   {"GetMonitors", {}}, {"GetWindow", {id}}, {"Activate", {id}},
        {"Minimize", {id}},  {"Unminimize", {id}}, {"Close", {id}},   {"MoveResize", {id, 0, 0, 100, 100}}};
    for (const auto& [method, arguments] : calls) {
        EXPECT_EQ(ask(method, arguments).errorName(), denied) << method;
    }
    // Ostrel's roles over a refused connection say why they see no windows.
    {
        // A CompositorLink over the refused connection must report the refusal as its reason for
        // no windows.
        CompositorLink link(thread, stranger.bus(), test::busAnswerMs);
        link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        EXPECT_FALSE(link.availability().available);
        EXPECT_NE(link.availability().reason.find("serves another copy of Ostrel"), std::string::npos) << link.availability().reason;
    }
    // Nothing was handed to the script.
    QDBusMessage next = QDBusMessage::createMethodCall(KWinBridge::service, KWinBridge::path, KWinBridge::interface, QStringLiteral("NextRequest"));
    const QDBusMessage handed = script.bus().call(next, QDBus::Block, test::busAnswerMs);
    // The script's next ask gets a reply with no method, only request 0, so no refused call was
    // passed to it.
    EXPECT_EQ(handed.arguments().value(0).toString(), QStringLiteral("{\"request\":0}"));

    // Listing Ostrel's own programs again lets the same stranger connection be served on its very
    // next call.
    ASSERT_EQ(CompositorClients::write(folder.path(), CompositorClients::ours()), std::nullopt);
    const QDBusMessage state = ask("GetState");
    ASSERT_EQ(state.type(), QDBusMessage::ReplyMessage) << state.errorMessage().toStdString();
}

TEST(KWinBridgeProgram, EndsWithItsSessionBus) {
    test::TempDir home;
    auto bus = std::make_unique<test::PrivateBus>();
    // The bridge program runs with the private bus as its session bus and a temporary home, and
    // owns its well-known name there.
    test::StartedProgram bridge(OSTREL_KWIN_BRIDGE, {},
                                {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + home.path().string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus->address()},
                                std::string());
    {
        // The probe lives in its own scope so its connection is closed before the bus is torn
        // down.
        Connection probe(bus->address(), "probe");
        ASSERT_TRUE(test::waitUntil([&] {
            return probe.bus().interface()->isServiceRegistered(KWinBridge::service).value() || bridge.hasExited();
        }));
        ASSERT_FALSE(bridge.hasExited()) << bridge.finish().err;
    }
    // Destroying the private bus must make the bridge exit by itself, with status 0.
    bus.reset();
    const bool ended = test::waitUntil([&] { return bridge.hasExited(); });
    const auto result = bridge.finish();
    EXPECT_TRUE(ended) << "a bridge outliving its session: " << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
}

} // namespace
} // namespace ostrel
