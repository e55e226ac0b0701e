#include "platform/linux/BrowserReports.hpp"

#include "core/foundation/Logger.hpp"
#include "platform/UnixSocket.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <vector>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

const Logger logger("browser");

constexpr std::string_view askStatusLine = R"({"ask":"status"})";

std::size_t indexOf(BrowserFamily family) { return family == BrowserFamily::firefox ? 1 : 0; }

// The folder, made owner-only; refused when someone else owns it (it would let them swap the socket).
void makePrivateFolder(const fs::path& folder) {
    fs::create_directories(folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw UnixSocketError("Not a folder: " + folder.string());
    }
    if (info.st_uid != ::geteuid()) {
        throw UnixSocketError("The folder " + folder.string() + " belongs to another user");
    }
    if (::chmod(folder.c_str(), 0700) != 0) {
        throw UnixSocketError("Couldn't make " + folder.string() + " private: " + std::strerror(errno));
    }
}

// The socket path in folder, refused when a live process listens there: replacing its file would
// cut the running application off from its browsers.
fs::path freeSocketIn(const fs::path& folder) {
    makePrivateFolder(folder);
    fs::path path = folder / BrowserReports::socketName;
    if (UnixSocket::connectTo(path)) {
        throw UnixSocketError("another process listens at " + path.string());
    }
    return path;
}

} // namespace

struct BrowserReports::Connection {
    FileDescriptor fd;
    std::string buffer;
    std::optional<BrowserFamily> family; // known from its first report
};

std::optional<fs::path> BrowserReports::folderFrom(const AppInfo::Environment& environment) {
    const auto runtime = AppInfo::nonEmpty(environment, "XDG_RUNTIME_DIR");
    if (!runtime) {
        return std::nullopt;
    }
    return fs::path(*runtime) / "ostrel";
}

BrowserReports::BrowserReports(fs::path folder, const Clock& clock)
    : path_(freeSocketIn(folder)), clock_(clock), listener_(UnixSocket::listenAt(path_)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
    if (wake_.get() < 0) {
        ::unlink(path_.c_str());
        throw UnixSocketError(std::string("Couldn't make an eventfd: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { serve(); });
}

BrowserReports::~BrowserReports() {
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
    ::unlink(path_.c_str());
}

std::optional<BrowserReports::Latest> BrowserReports::latest(BrowserFamily family) const {
    std::lock_guard guard(lock_);
    return latest_[indexOf(family)];
}

std::optional<Date> BrowserReports::lastContact(BrowserFamily family) const {
    std::lock_guard guard(lock_);
    if (open_[indexOf(family)] > 0) {
        return clock_.now();
    }
    return contact_[indexOf(family)];
}

json::Value BrowserReports::statusJSON() const {
    json::Value status = json::Value::object();
    for (const BrowserFamily family : {BrowserFamily::chromium, BrowserFamily::firefox}) {
        const std::optional<Latest> last = latest(family);
        const std::optional<Date> contact = lastContact(family);
        status[std::string(toString(family))] = json::Value{
            {"connected", connectedHosts(family) > 0},
            {"lastContact", contact ? json::Value(*contact) : json::Value(nullptr)},
            {"report", last ? json::parse(last->report.line()) : json::Value(nullptr)},
            {"receivedAt", last ? json::Value(last->receivedAt) : json::Value(nullptr)}};
    }
    return status;
}

std::optional<json::Value> BrowserReports::askStatus(const fs::path& socket, std::chrono::milliseconds limit) {
    const auto deadline = UnixSocket::Steady::now() + limit;
    const std::optional<FileDescriptor> fd = UnixSocket::connectTo(socket);
    if (!fd || !UnixSocket::sendAll(fd->get(), std::string(askStatusLine) + "\n", deadline)) {
        return std::nullopt;
    }
    const std::optional<std::string> line = UnixSocket::readLine(fd->get(), 4 * maxLine, deadline);
    if (!line) {
        return std::nullopt;
    }
    try {
        return json::parse(*line);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

int BrowserReports::connectedHosts(BrowserFamily family) const {
    std::lock_guard guard(lock_);
    return open_[indexOf(family)];
}

int BrowserReports::refusedPeers() const {
    std::lock_guard guard(lock_);
    return refused_;
}

void BrowserReports::serve() {
    std::list<Connection> connections;
    for (;;) {
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        for (const Connection& connection : connections) {
            fds.push_back({connection.fd.get(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            logger.error("the browser socket stopped: %{public}s", std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        std::size_t index = 2;
        for (auto it = connections.begin(); it != connections.end(); ++index) {
            if (fds[index].revents != 0 && !readFrom(*it)) {
                closed(*it);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            FileDescriptor fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (fd.get() < 0) {
                continue;
            }
            if (!UnixSocket::peerIsOwnUser(fd.get())) {
                logger.error("a connection to the browser socket from another user was closed");
                std::lock_guard guard(lock_);
                ++refused_;
                continue;
            }
            connections.push_back(Connection{std::move(fd), {}, std::nullopt});
        }
    }
}

// Reads what arrived and takes every whole line; false when the connection is to be closed.
bool BrowserReports::readFrom(Connection& connection) {
    char chunk[16 * 1024];
    const ssize_t got = ::recv(connection.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    connection.buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end = connection.buffer.find('\n'); end != std::string::npos;
         end = connection.buffer.find('\n', start)) {
        try {
            take(connection, std::string_view(connection.buffer).substr(start, end - start));
        } catch (const BrowserReportError& error) {
            logger.error("a browser host sent no report (%{public}s); its connection was closed", error.what());
            return false;
        }
        start = end + 1;
    }
    connection.buffer.erase(0, start);
    if (connection.buffer.size() > maxLine) {
        logger.error("a browser host sent a line over %zu bytes; its connection was closed", maxLine);
        return false;
    }
    return true;
}

void BrowserReports::take(Connection& connection, std::string_view line) {
    if (line == askStatusLine) {
        const std::string answer = json::encode(statusJSON()) + "\n";
        UnixSocket::sendAll(connection.fd.get(), answer, UnixSocket::Steady::now() + std::chrono::seconds(1));
        return;
    }
    BrowserReport report = BrowserReport::fromLine(line);
    const std::size_t index = indexOf(report.family);
    const Date now = clock_.now();
    std::lock_guard guard(lock_);
    if (connection.family != report.family) {
        if (connection.family) {
            --open_[indexOf(*connection.family)];
            contact_[indexOf(*connection.family)] = now;
        }
        connection.family = report.family;
        ++open_[index];
    }
    contact_[index] = now;
    latest_[index] = Latest{std::move(report), now};
}

void BrowserReports::closed(const Connection& connection) {
    if (!connection.family) {
        return;
    }
    std::lock_guard guard(lock_);
    --open_[indexOf(*connection.family)];
    contact_[indexOf(*connection.family)] = clock_.now();
}

} // namespace ostrel
