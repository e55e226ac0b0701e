#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Whether the message buses at some addresses answer, asked without QtDBus and never waiting past
// a deadline. QtDBus connects synchronously: it authenticates and sends Hello with no time limit of
// ours, so a bus that accepts the connection but never answers (a stopped daemon, a policy that
// drops the reply) would hold the connecting thread for good, or make libdbus abort the process
// once Qt gives up on Hello. The probe does what a client does first (connects to the address's
// unix socket, authenticates as this user with EXTERNAL, sends Hello) on non-blocking sockets, all
// addresses at once, and reports which buses answered; only those are then handed to QtDBus.
//
// It speaks to unix sockets only (path= and abstract=, as the standard buses are reached);
// an address without one is reported unchecked. It keeps nothing: each probe connection is closed
// before ask() returns, so the bus only sees a client come and go.
//
// Threading: ask() may run on any thread, several at once; it blocks its caller until every bus
// answered or the deadline passed.
class BusProbe {
public:
    enum class Outcome {
        answered,  // it authenticated us and answered Hello
        missing,   // no socket of the address could be connected to
        silent,    // it took the connection but did not answer before the deadline
        refused,   // it turned us away: authentication or Hello refused, or the connection closed
        unchecked, // the address names no unix socket: not asked
    };

    struct Result {
        Outcome outcome = Outcome::unchecked;
        std::string detail; // for the log: what failed, or the socket that answered
    };

    // A unix socket an address names: a file path, or a name in the abstract namespace.
    struct Socket {
        bool abstract = false;
        std::string name;

        friend bool operator==(const Socket&, const Socket&) = default;
    };

    // What one probe found of the bus at an address, for whoever in the process would ask that
    // bus next: one probe then serves them all, and a silent bus costs one deadline.
    struct Answer {
        std::string address;
        Result result;
    };

    // Asks every address at once; one result per address, in the same order. The sockets of one
    // address are tried in turn until one takes the connection, as libdbus does.
    static std::vector<Result> ask(const std::vector<std::string>& addresses,
                                   std::chrono::steady_clock::time_point deadline);

    // The unix sockets of a D-Bus address ("unix:path=/run/dbus/system_bus_socket;tcp:..."), in
    // order, their %-escapes undone (a "%" without two hex digits stays as written). Entries of
    // other transports, listening-only keys (dir=, tmpdir=), runtime=yes and entries naming no
    // socket or two are left out.
    static std::vector<Socket> sockets(std::string_view address);
};

std::string_view toString(BusProbe::Outcome outcome);

} // namespace ostrel
