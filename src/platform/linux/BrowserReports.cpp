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
    std::optional<std::string> browser; // known from its first report
};

std::optional<fs::path> BrowserReports::folderFrom(const AppInfo::Environment& environment) {
    const auto runtime = AppInfo::nonEmpty(environment, "XDG_RUNTIME_DIR");
    if (!runtime) {
        return std::nullopt;
    }
    return fs::path(*runtime) / "ostrel";
}

BrowserReports::BrowserReports(fs::path folder, const Clock& clock, Heard heard)
    : path_(freeSocketIn(folder)), clock_(clock), listener_(UnixSocket::listenAt(path_)),
      wake_(::eventfd(0, EFD_CLOEXEC)), heard_(std::move(heard)) {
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

BrowserReports::Match BrowserReports::ofFamily(BrowserFamily family) {
    return [family](const std::string&, const Browser& browser) { return browser.family == family; };
}

BrowserReports::Match BrowserReports::named(std::string_view name) {
    return [name = std::string(name)](const std::string& key, const Browser&) { return key == name; };
}

std::optional<BrowserReports::Latest> BrowserReports::newest(const Match& match) const {
    std::lock_guard guard(lock_);
    const Browser* newest = nullptr;
    for (const auto& [key, browser] : browsers_) {
        if (match(key, browser) && browser.latest && (newest == nullptr || browser.order > newest->order)) {
            newest = &browser;
        }
    }
    return newest != nullptr ? newest->latest : std::nullopt;
}

std::optional<Date> BrowserReports::contactOf(const Match& match) const {
    if (openOf(match) > 0) {
        return clock_.now();
    }
    std::lock_guard guard(lock_);
    std::optional<Date> last;
    for (const auto& [key, browser] : browsers_) {
        if (match(key, browser) && browser.contact && (!last || *browser.contact > *last)) {
            last = browser.contact;
        }
    }
    return last;
}

int BrowserReports::openOf(const Match& match) const {
    std::lock_guard guard(lock_);
    int open = 0;
    for (const auto& [key, browser] : browsers_) {
        open += match(key, browser) ? browser.open : 0;
    }
    return open;
}

json::Value BrowserReports::stateOf(const Match& match) const {
    const std::optional<Latest> last = newest(match);
    const std::optional<Date> contact = contactOf(match);
    return json::Value{{"connected", openOf(match) > 0},
                       {"lastContact", contact ? json::Value(*contact) : json::Value(nullptr)},
                       {"report", last ? json::parse(last->report.line()) : json::Value(nullptr)},
                       {"receivedAt", last ? json::Value(last->receivedAt) : json::Value(nullptr)}};
}

std::optional<BrowserReports::Latest> BrowserReports::latest(BrowserFamily family) const {
    return newest(ofFamily(family));
}

std::optional<BrowserReports::Latest> BrowserReports::latest(std::string_view browser) const {
    return newest(named(browser));
}

std::optional<Date> BrowserReports::lastContact(BrowserFamily family) const { return contactOf(ofFamily(family)); }

std::optional<Date> BrowserReports::lastContact(std::string_view browser) const { return contactOf(named(browser)); }

int BrowserReports::connectedHosts(BrowserFamily family) const { return openOf(ofFamily(family)); }

int BrowserReports::connectedHosts(std::string_view browser) const { return openOf(named(browser)); }

json::Value BrowserReports::statusJSON() const {
    json::Value status = json::Value::object();
    for (const BrowserFamily family : {BrowserFamily::chromium, BrowserFamily::firefox}) {
        std::vector<std::string> names;
        {
            std::lock_guard guard(lock_);
            for (const auto& [key, browser] : browsers_) {
                if (browser.family == family) {
                    names.push_back(key);
                }
            }
        }
        json::Value state = stateOf(ofFamily(family));
        json::Value browsers = json::Value::object();
        for (const std::string& name : names) {
            browsers[name] = stateOf(named(name));
        }
        state["browsers"] = std::move(browsers);
        status[std::string(toString(family))] = std::move(state);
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
    const std::string key = report.browserKey();
    const Date now = clock_.now();
    {
        std::lock_guard guard(lock_);
        if (connection.browser != key) {
            if (connection.browser) {
                Browser& before = browsers_[*connection.browser];
                --before.open;
                before.contact = now;
            }
            connection.browser = key;
            ++browsers_[key].open;
        }
        Browser& browser = browsers_[key];
        browser.family = report.family;
        browser.contact = now;
        browser.order = ++reports_;
        browser.latest = Latest{report, now};
    }
    if (heard_) {
        heard_(report);
    }
}

void BrowserReports::closed(const Connection& connection) {
    if (!connection.browser) {
        return;
    }
    std::lock_guard guard(lock_);
    Browser& browser = browsers_[*connection.browser];
    --browser.open;
    browser.contact = clock_.now();
}

} // namespace ostrel
