/*
 * Checks, without a D-Bus library, whether each of several bus addresses answers. For every
 * address, an Asking parses the unix sockets and connects to them in turn without blocking. On
 * connection it authenticates with EXTERNAL, sends BEGIN and a hand-built Hello, then waits for
 * the reply whose reply serial is 1. BusProbe::ask drives all the Askings from one poll loop until
 * each has finished or the deadline passes. It then returns one result per address, in order.
 */
#include "platform/linux/dbus/BusProbe.hpp"

#include "core/foundation/FileDescriptor.hpp"
#include "core/foundation/Url.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostrel {

namespace {

using Steady = std::chrono::steady_clock;

// A bus whose listen backlog is full refuses for a moment: try again this often.
constexpr std::chrono::milliseconds backlogRetry{10};
// Far more than an authentication line or the Hello reply (or the signal that may come first).
constexpr std::size_t largestAnswer = 64 * 1024;

// D-Bus message types and the header field holding the serial a reply answers.
constexpr std::uint8_t methodReturn = 2;
constexpr std::uint8_t errorReply = 3;
constexpr std::uint8_t replySerialField = 5;
// Hello is the only message sent, so the reply to serial 1 is the reply to Hello.
constexpr std::uint32_t helloSerial = 1;

// Empty pieces are kept: "a;;b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Least significant byte first, as in a little-endian message: 21 becomes 15 00 00 00.
void appendU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

// org.freedesktop.DBus.Hello as the first message of a connection (serial 1), little-endian, with
// no body: the fixed header, the header fields (path, destination, interface, member), padding.
std::string helloMessage() {
    std::string fields;
    const auto pad = [&fields](std::size_t to) {
        // The fields follow the 16-byte fixed header, so alignment is measured from the start of
        // the message: 30 bytes of fields sit at 46 and get two zero bytes to reach 48.
        while ((16 + fields.size()) % to != 0) {
            fields.push_back('\0');
        }
    };
    const auto field = [&](std::uint8_t code, char type, std::string_view text) {
        pad(8);
        fields.push_back(static_cast<char>(code));
        // The variant's signature is one type code long, and that code follows it.
        fields.push_back('\1'); // a signature of one type
        fields.push_back(type);
        fields.push_back('\0');
        appendU32(fields, static_cast<std::uint32_t>(text.size()));
        fields.append(text);
        // Strings end in a NUL that their length does not count.
        fields.push_back('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    std::string message{'l', '\1', '\0', '\1'}; // little-endian method call, no flags, version 1
    appendU32(message, 0);                      // body length
    appendU32(message, helloSerial);
    // The fields come to 110 bytes; the array length leaves out the padding after the last field.
    appendU32(message, static_cast<std::uint32_t>(fields.size()));
    message += fields;
    // Here the 126 bytes are padded to 128, which is the total MessageReader::firstLength computes
    // for this message.
    while (message.size() % 8 != 0) {
        message.push_back('\0'); // the body, even an empty one, starts on an 8-byte boundary
    }
    return message;
}

// Reads a bus's messages from the start of a buffer, enough to find the answer to Hello.
class MessageReader {
public:
    // The reader holds a view, so it must be remade after the buffer changes.
    explicit MessageReader(std::string_view bytes) : bytes_(bytes) {}

    // The whole first message's length; nothing while it is incomplete; 0 when it cannot be one.
    std::optional<std::size_t> firstLength() const {
        // The fixed header is 16 bytes: byte order, type, flags and version, then the body length
        // at 4, the serial at 8 and the field array length at 12.
        if (bytes_.size() < 16) {
            return std::nullopt;
        }
        // 'l' marks a little-endian message and 'B' a big-endian one; anything else is not a
        // message.
        if (bytes_[0] != 'l' && bytes_[0] != 'B') {
            return 0;
        }
        const std::size_t fields = u32(12);
        // The body starts at the next 8-byte boundary after the fields. For the Hello layout that
        // is 16 + 112 + 0 = 128.
        const std::size_t total = 16 + roundUp(fields, 8) + u32(4);
        // A claimed size past the cap is rejected rather than waited for.
        if (total > largestAnswer) {
            return 0;
        }
        if (bytes_.size() < total) {
            return std::nullopt;
        }
        return total;
    }

    // Byte 1 is the message type, compared with methodReturn and errorReply.
    std::uint8_t type() const { return static_cast<std::uint8_t>(bytes_[1]); }

    // The REPLY_SERIAL header field of the first (complete) message, if it has a readable one.
    std::optional<std::uint32_t> replySerial() const {
        // This may only run after firstLength gave a length, so every byte up to the end of the
        // fields is present.
        const std::size_t end = 16 + u32(12);
        std::size_t at = 16;
        while (at < end) {
            // Each header field is a struct, so each starts on an 8-byte boundary.
            at = roundUp(at, 8);
            if (at + 4 > end) {
                return std::nullopt;
            }
            const auto code = static_cast<std::uint8_t>(bytes_[at]);
            const auto signatureLength = static_cast<std::uint8_t>(bytes_[at + 1]);
            // Header field values have single-type signatures; anything longer is not read.
            if (signatureLength != 1) {
                return std::nullopt;
            }
            const char type = bytes_[at + 2];
            at += 4;
            switch (type) {
            case 'u':
            case 'i':
                at = roundUp(at, 4);
                if (at + 4 > end) {
                    return std::nullopt;
                }
                if (code == replySerialField) {
                    return u32(at);
                }
                at += 4;
                break;
            case 's':
            case 'o':
                at = roundUp(at, 4);
                if (at + 4 > end) {
                    return std::nullopt;
                }
                // The walk skips the length word, the text and its NUL. For example, ":1.5" takes
                // 4 + 4 + 1 bytes.
                at += 4 + u32(at) + 1;
                break;
            case 'g':
                if (at >= end) {
                    return std::nullopt;
                }
                // A signature has a one-byte length, no alignment and a trailing NUL.
                at += 1 + static_cast<std::uint8_t>(bytes_[at]) + 1;
                break;
            default:
                return std::nullopt; // no header field of another type is defined
            }
        }
        // The fields ended without a REPLY_SERIAL, as in a signal.
        return std::nullopt;
    }

private:
    // For example, roundUp(110, 8) is 112 and roundUp(16, 8) stays 16.
    static std::size_t roundUp(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

    std::uint32_t u32(std::size_t at) const {
        std::uint32_t value = 0;
        const bool little = bytes_[0] == 'l';
        for (int i = 0; i < 4; ++i) {
            // The most significant byte is taken first: at+3 in a little-endian message and at in
            // a big-endian one, so 6E 00 00 00 read little-endian gives 110.
            const auto byte = static_cast<std::uint8_t>(bytes_[at + (little ? 3 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    std::string_view bytes_;
};

// One address being asked: its sockets in turn, then authentication, then Hello.
class Asking {
public:
    // Sockets are tried in the order the address lists them.
    explicit Asking(const std::string& address) : sockets_(BusProbe::sockets(address)) {
        if (sockets_.empty()) {
            // An address with only other transports is reported as unchecked, not as missing.
            finish(BusProbe::Outcome::unchecked, "no unix socket in the address");
            return;
        }
        connectNext();
    }

    bool done() const { return done_; }
    const BusProbe::Result& result() const { return result_; }

    // What to wait for: the socket and its events, or none (retry connecting at retryAt()).
    std::optional<pollfd> wanted() const {
        // There is no socket while a backlog retry is pending; the time is then reported by
        // retryAt().
        if (done_ || !socket_) {
            return std::nullopt;
        }
        short events = POLLIN;
        // Completion of a non-blocking connect shows up as writability.
        if (connecting_ || !out_.empty()) {
            events = static_cast<short>(events | POLLOUT);
        }
        return pollfd{socket_->get(), events, 0};
    }
    std::optional<Steady::time_point> retryAt() const {
        return done_ || socket_ ? std::nullopt : std::optional<Steady::time_point>(retryAt_);
    }

    // Moves on after poll() said what happened (revents 0: nothing, or the retry time came).
    void advance(short revents) {
        if (done_) {
            return;
        }
        if (!socket_) {
            // advance() runs on every loop turn with revents 0, so the retry time must be checked
            // here.
            if (Steady::now() >= retryAt_ && !connectTo(sockets_[index_])) {
                connectNext();
            }
            return;
        }
        if (connecting_) {
            // The connect has not completed yet.
            if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
                return;
            }
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(socket_->get(), SOL_SOCKET, SO_ERROR, &error, &length);
            // SO_ERROR holds the result of the non-blocking connect.
            if (error != 0) {
                connectFailed(error);
                return;
            }
            // This queues the authentication line, which the flush below sends in the same turn.
            connected();
        }
        // Pending output is flushed even without POLLOUT, as just after connected().
        if ((revents & POLLOUT) != 0 || !out_.empty()) {
            flush();
        }
        // Errors and hang-ups also go to receive(), where recv reports the closure.
        if (!done_ && (revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            receive();
        }
    }

    void timeOut() {
        if (!done_) {
            // With a socket, nothing answered in time; without one, the last state was waiting out
            // a full backlog.
            finish(BusProbe::Outcome::silent, socket_ ? "no answer from " + shown() : "its listen queue stayed full");
        }
    }

private:
    std::string shown() const {
        const BusProbe::Socket& socket = sockets_[index_];
        // Abstract names are shown with a leading '@'.
        return socket.abstract ? "@" + socket.name : socket.name;
    }

    void connectNext() {
        // Every false return from connectTo moves index_ forward, so the loop ends.
        while (index_ < sockets_.size()) {
            if (connectTo(sockets_[index_])) {
                return;
            }
        }
        // The failure of the last socket tried becomes the detail.
        finish(BusProbe::Outcome::missing, lastFailure_);
    }

    // Starts connecting to socket; false when it failed at once (and index_ moved past it).
    bool connectTo(const BusProbe::Socket& socket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path needs its terminating NUL, an abstract name its leading one.
        const std::size_t room = sizeof address.sun_path - 1;
        // One byte of sun_path is kept for the NUL, so a name of exactly sizeof sun_path bytes is
        // refused.
        if (socket.name.empty() || socket.name.size() > room) {
            lastFailure_ = "the socket name does not fit: " + socket.name;
            ++index_;
            return false;
        }
        socklen_t length = 0;
        if (socket.abstract) {
            std::memcpy(address.sun_path + 1, socket.name.data(), socket.name.size());
            // An abstract name is length-delimited: a leading NUL and no trailing one, so the name
            // "x" gives offsetof + 2.
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket.name.size());
        } else {
            std::memcpy(address.sun_path, socket.name.data(), socket.name.size());
            // A path counts its terminating NUL, which the zero-initialised address already holds.
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.name.size() + 1);
        }
        // A non-blocking socket makes connect return EINPROGRESS instead of waiting.
        socket_.emplace(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket_->get() < 0) {
            const int error = errno;
            socket_.reset();
            lastFailure_ = std::string("no socket: ") + std::strerror(error);
            // Failing to make a socket has nothing to do with this address, so no further sockets
            // are tried.
            index_ = sockets_.size();
            return false;
        }
        int result = 0;
        do {
            result = ::connect(socket_->get(), reinterpret_cast<const sockaddr*>(&address), length);
        } while (result != 0 && errno == EINTR);
        // A unix socket can connect at once; authentication then starts right away.
        if (result == 0) {
            connected();
            return true;
        }
        const int error = errno;
        if (error == EINPROGRESS) {
            connecting_ = true;
            return true;
        }
        if (error == EAGAIN) {
            // The listener's backlog is full: a busy bus, or a stopped one. Try again shortly.
            socket_.reset();
            retryAt_ = Steady::now() + backlogRetry;
            // True keeps the same socket entry; advance() reconnects at retryAt_.
            return true;
        }
        // connectNext's loop moves on by itself, so connectFailed must not start the next socket
        // here.
        connectFailed(error, false);
        return false;
    }

    void connectFailed(int error, bool tryNext = true) {
        socket_.reset();
        connecting_ = false;
        lastFailure_ = shown() + ": " + std::strerror(error);
        ++index_;
        if (tryNext) {
            connectNext();
        }
    }

    void connected() {
        connecting_ = false;
        // EXTERNAL names the user by the decimal uid, hex-encoded; the bus checks it against the
        // credentials the kernel gives it.
        static constexpr char hex[] = "0123456789abcdef";
        std::string identity;
        // The uid's decimal digits are hex-encoded as bytes: uid 1000 becomes "31303030".
        for (const char digit : std::to_string(::geteuid())) {
            identity.push_back(hex[static_cast<unsigned char>(digit) >> 4]);
            identity.push_back(hex[static_cast<unsigned char>(digit) & 0xf]);
        }
        out_.assign(1, '\0'); // the credentials byte that opens every connection
        out_ += "AUTH EXTERNAL " + identity + "\r\n";
    }

    void flush() {
        while (!out_.empty()) {
            // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
            const ssize_t sent = ::send(socket_->get(), out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            // The rest stays in out_, and wanted() asks for POLLOUT until it is gone.
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            if (sent <= 0) {
                // EPIPE among others: the bus went away while we wrote.
                finish(BusProbe::Outcome::refused, shown() + " closed the connection: " + std::strerror(errno));
                return;
            }
            out_.erase(0, static_cast<std::size_t>(sent));
        }
    }

    void receive() {
        char buffer[4096];
        for (;;) {
            // The socket is drained until it would block, so one poll turn reads everything
            // available.
            const ssize_t got = ::recv(socket_->get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (got <= 0) {
                finish(BusProbe::Outcome::refused,
                       shown() + " closed the connection" + (got < 0 ? std::string(": ") + std::strerror(errno) : ""));
                return;
            }
            in_.append(buffer, static_cast<std::size_t>(got));
            // The cap stops a peer that keeps sending from growing in_ without limit; 128 KiB is
            // twice the largest answer.
            if (in_.size() > 2 * largestAnswer) {
                finish(BusProbe::Outcome::refused, shown() + " sent more than an answer");
                return;
            }
        }
        if (!authenticated_) {
            readAuthentication();
        }
        // The authentication line and the Hello reply may arrive in the same read.
        if (authenticated_ && !done_) {
            readMessages();
        }
    }

    void readAuthentication() {
        const std::size_t end = in_.find("\r\n");
        if (end == std::string::npos) {
            // More than 64 KiB without a line ending is not an authentication answer.
            if (in_.size() > largestAnswer) {
                finish(BusProbe::Outcome::refused, shown() + " sent no authentication line");
            }
            return;
        }
        const std::string line = in_.substr(0, end);
        // Bytes after the line are already binary messages and stay in in_.
        in_.erase(0, end + 2);
        // The bus answers "OK" and its guid; anything else, such as REJECTED, is a refusal, quoted
        // up to 80 characters.
        if (line.rfind("OK ", 0) != 0) {
            finish(BusProbe::Outcome::refused, shown() + " did not take us: " + line.substr(0, 80));
            return;
        }
        authenticated_ = true;
        // BEGIN ends authentication, and Hello must be the first message after it.
        out_ += "BEGIN\r\n" + helloMessage();
        flush();
    }

    void readMessages() {
        for (;;) {
            // The reader is rebuilt on each pass because erase changes in_.
            const MessageReader reader(in_);
            const auto length = reader.firstLength();
            if (!length) {
                return;
            }
            if (*length == 0) {
                finish(BusProbe::Outcome::refused, shown() + " sent something that is not a D-Bus message");
                return;
            }
            const auto serial = reader.replySerial();
            // A comparison with an empty optional is false, so messages without a reply serial
            // fall through.
            if (serial == helloSerial && reader.type() == methodReturn) {
                finish(BusProbe::Outcome::answered, shown());
                return;
            }
            if (serial == helloSerial && reader.type() == errorReply) {
                finish(BusProbe::Outcome::refused, shown() + " refused Hello");
                return;
            }
            in_.erase(0, *length); // a signal (NameAcquired may come first) or another message
        }
    }

    void finish(BusProbe::Outcome outcome, std::string detail) {
        done_ = true;
        // Dropping the socket makes wanted() and retryAt() give nothing, so the loop stops waiting
        // on this address.
        socket_.reset();
        result_ = {outcome, std::move(detail)};
    }

    std::vector<BusProbe::Socket> sockets_;
    std::size_t index_ = 0;
    std::optional<FileDescriptor> socket_;
    bool connecting_ = false;
    bool authenticated_ = false;
    Steady::time_point retryAt_{};
    std::string out_;
    std::string in_;
    std::string lastFailure_ = "no socket";
    bool done_ = false;
    BusProbe::Result result_;
};

} // namespace

// For example, "unix:path=/run/bus;tcp:host=x" gives one path socket, "/run/bus".
std::vector<BusProbe::Socket> BusProbe::sockets(std::string_view address) {
    std::vector<Socket> found;
    for (const std::string_view entry : split(address, ';')) {
        const std::size_t colon = entry.find(':');
        // Only the unix transport is probed.
        if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") {
            continue;
        }
        std::optional<Socket> socket;
        bool malformed = false;
        for (const std::string_view pair : split(entry.substr(colon + 1), ',')) {
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) {
                // An empty pair, as after a trailing comma, is tolerated; a bare word marks the
                // entry malformed.
                malformed = !pair.empty();
                continue;
            }
            const std::string_view key = pair.substr(0, equals);
            // Other keys, such as guid, are ignored.
            if (key != "path" && key != "abstract") {
                continue;
            }
            const std::string value = percentDecode(pair.substr(equals + 1));
            // An entry that names a second socket, or gives an empty value, is dropped as
            // malformed.
            if (value.empty() || socket) {
                malformed = true;
                continue;
            }
            socket = Socket{key == "abstract", value};
        }
        if (socket && !malformed) {
            found.push_back(std::move(*socket));
        }
    }
    return found;
}

std::vector<BusProbe::Result> BusProbe::ask(const std::vector<std::string>& addresses, Steady::time_point deadline) {
    std::vector<Asking> asking;
    asking.reserve(addresses.size());
    for (const std::string& address : addresses) {
        // Each Asking starts connecting in its constructor; an address without a unix socket is
        // already finished.
        asking.emplace_back(address);
    }
    for (;;) {
        std::vector<pollfd> waits;
        std::vector<std::size_t> owners;
        std::optional<Steady::time_point> wake;
        for (std::size_t i = 0; i < asking.size(); ++i) {
            // owners[k] is the Asking whose pollfd sits at waits[k].
            if (const auto wait = asking[i].wanted()) {
                waits.push_back(*wait);
                owners.push_back(i);
            } else if (const auto retry = asking[i].retryAt()) {
                wake = wake ? std::min(*wake, *retry) : *retry;
            }
        }
        // Nothing is waiting on a socket or a retry, so every Asking has finished.
        if (waits.empty() && !wake) {
            break;
        }
        const Steady::time_point now = Steady::now();
        if (now >= deadline) {
            for (Asking& one : asking) {
                // timeOut() leaves the finished ones as they are.
                one.timeOut();
            }
            break;
        }
        const Steady::time_point until = wake ? std::min(*wake, deadline) : deadline;
        // Rounding up keeps poll from waking just before a retry or the deadline and spinning: 0.3
        // ms becomes 1.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, Steady::duration::zero()));
        const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(wait.count()));
        // EINTR falls through with every event zero, and the loop simply goes round again.
        if (ready < 0 && errno != EINTR) {
            for (Asking& one : asking) {
                one.timeOut();
            }
            break;
        }
        std::vector<short> events(asking.size(), 0);
        for (std::size_t k = 0; k < waits.size(); ++k) {
            // revents are only read when poll reported something ready.
            events[owners[k]] = ready > 0 ? waits[k].revents : 0;
        }
        for (std::size_t i = 0; i < asking.size(); ++i) {
            // Every Asking advances, even with no events, which is how backlog retries fire.
            asking[i].advance(events[i]);
        }
    }
    std::vector<Result> results;
    results.reserve(asking.size());
    for (const Asking& one : asking) {
        // Results come back in the same order as addresses.
        results.push_back(one.result());
    }
    return results;
}

std::string_view toString(BusProbe::Outcome outcome) {
    switch (outcome) {
    case BusProbe::Outcome::answered:
        return "answered";
    case BusProbe::Outcome::missing:
        return "missing";
    case BusProbe::Outcome::silent:
        return "silent";
    case BusProbe::Outcome::refused:
        return "refused";
    case BusProbe::Outcome::unchecked:
        return "unchecked";
    }
    // This is reached only for a value outside the enum.
    return "unchecked";
}

} // namespace ostrel
