/*
 * Runs a scripted HTTP/1.1 test server and the request-parsing helpers it shares with other fakes.
 * Each accepted connection reaches serve on a LoopbackServer thread. serve reads the head and a
 * Content-Length body, records the request and wakes waitForRequests, then acts on the reply that
 * replyFor picks. queues_, handlers_ and requests_ are shared between connection threads and the
 * test, always under lock_.
 */
#include "support/FakeHttpServer.hpp"

#include "core/foundation/Url.hpp"
#include "support/TestDeadline.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace ostrel::test {
namespace {

// Checked only between reads, so the buffer may pass this by up to one 16 KiB read before the
// connection is dropped.
constexpr std::size_t maxHead = 64 * 1024;
constexpr std::size_t maxBody = 64 * 1024 * 1024;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error return rather than a SIGPIPE that would end the test process. EINTR is retried.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return; // the peer went away; nothing to tell it
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

} // namespace

// For example, closingReplyHead(404, {}, 0) gives "HTTP/1.1 404 Not Found\r\nContent-Length:
// 0\r\nConnection: close\r\n\r\n". Callers must not pass their own Content-Length, or it is sent
// twice.
std::string closingReplyHead(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                             std::size_t length) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    text += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return text;
}

// With no '?', find gives npos and substr keeps the whole target: "/v1/x?a=1" gives "/v1/x", and
// "/v1/x" stays as it is.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::string RecordedRequest::query() const {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// A linear scan that lowercases both sides on each call; with repeated headers the first one sent
// wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (lower(key) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

// Splits on '&' and then at each item's first '='. An item without '=' maps to an empty value, and
// emplace keeps a key's first value: "a=1&b&a=3" gives {a: "1", b: ""}. A trailing '&' adds
// nothing, because remove_prefix empties the text.
std::map<std::string, std::string> formFields(std::string_view text) {
    std::map<std::string, std::string> result;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('&'), text.size());
        const std::string_view item = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t equals = item.find('=');
        result.emplace(percentDecode(item.substr(0, equals)),
                       equals == std::string_view::npos ? "" : percentDecode(item.substr(equals + 1)));
    }
    return result;
}

// The request line is split at its first two spaces, and the version after them is not checked.
// Each later line is split at its first colon, and lines without one are skipped. The head has no
// final CRLF, so the last line is found with lineEnd at npos, which also ends the loop.
std::optional<RecordedRequest> parseRequestHead(std::string_view head) {
    RecordedRequest request;
    auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) {
        return std::nullopt;
    }
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
    }
    return request;
}

FakeReply FakeReply::json(int status, std::string body) {
    return {Kind::answer, status, {{"Content-Type", "application/json"}}, std::move(body), 0};
}

FakeReply FakeReply::text(int status, std::string body) {
    return {Kind::answer, status, {{"Content-Type", "text/plain"}}, std::move(body), 0};
}

FakeReply FakeReply::redirect(int status, std::string location) {
    return {Kind::answer, status, {{"Location", std::move(location)}}, {}, 0};
}

FakeReply FakeReply::stall() { return {Kind::stall, 0, {}, {}, 0}; }

FakeReply FakeReply::hangUp() { return {Kind::hangUp, 0, {}, {}, 0}; }

FakeReply FakeReply::raw(std::string bytes) { return {Kind::raw, 0, {}, std::move(bytes), 0}; }

// A declared length no larger than the body would not be truncated at all, so it is refused here
// rather than served.
FakeReply FakeReply::truncated(int status, std::string partialBody, std::size_t declaredLength) {
    if (declaredLength <= partialBody.size()) {
        throw std::invalid_argument("a truncated reply announces more than it sends");
    }
    return {Kind::truncated, status, {{"Content-Type", "application/json"}}, std::move(partialBody), declaredLength};
}

// The server hands each accepted connection to serve, which gets only the raw descriptor; the
// FileDescriptor passed in keeps ownership for the length of the call.
FakeHttpServer::FakeHttpServer(int port) : server_(port) {
    server_.start([this](FileDescriptor connection) { serve(connection.get()); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

std::string FakeHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

void FakeHttpServer::enqueue(const std::string& method, const std::string& path, FakeReply reply) {
    std::lock_guard guard(lock_);
    queues_[{method, path}].push_back(std::move(reply));
}

void FakeHttpServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard guard(lock_);
    handlers_[{method, path}] = std::move(handler);
}

// Built on route, so replies queued for the same route are still used first. The reply is copied
// out on every request.
void FakeHttpServer::always(const std::string& method, const std::string& path, FakeReply reply) {
    route(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

// The predicate also counts requests recorded before the call and ignores spurious wakeups. The
// timeout is scaled by testDeadline.
bool FakeHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return recorded_.wait_for(guard, testDeadline(timeout), [&] { return requests_.size() >= count; });
}

std::size_t FakeHttpServer::unusedReplies() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& [route, queue] : queues_) {
        count += queue.size();
    }
    return count;
}

void FakeHttpServer::stop() { server_.stop(); }

// The route key leaves out the query. The handler is copied under the lock and run after it is
// released, so a handler that calls enqueue or route does not deadlock.
FakeReply FakeHttpServer::replyFor(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard guard(lock_);
        const std::pair key{request.method, request.path()};
        if (auto queue = queues_.find(key); queue != queues_.end() && !queue->second.empty()) {
            FakeReply reply = std::move(queue->second.front());
            queue->second.pop_front();
            return reply;
        }
        if (auto found = handlers_.find(key); found != handlers_.end()) {
            handler = found->second;
        }
    }
    if (!handler) {
        return FakeReply::text(404, "no route for " + request.method + " " + request.path());
    }
    try {
        return handler(request); // outside the lock: a handler may script the next reply
    } catch (const std::exception& error) {
        return FakeReply::text(500, std::string("fake handler threw: ") + error.what());
    }
}

void FakeHttpServer::serve(int connection) {
    // One deadline covers head and body together, so a slow sender is dropped even while bytes
    // keep arriving.
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(ioTimeout);
    std::string data;
    char buffer[16 * 1024];
    // False when the deadline passes, the server stops, or the peer closes or fails; in each case
    // serve returns without recording the request.
    auto readMore = [&] {
        if (!server_.waitFor(connection, POLLIN, deadline)) {
            return false;
        }
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        return true;
    };

    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > maxHead || !readMore()) {
            return;
        }
    }

    std::optional<RecordedRequest> parsed = parseRequestHead(std::string_view(data.data(), headEnd));
    if (!parsed) {
        sendAll(connection, closingReplyHead(400, {}, 0));
        return;
    }
    RecordedRequest& request = *parsed;

    // With no Content-Length the body is empty, and any bytes already read past the head are
    // ignored.
    std::size_t length = 0;
    if (auto declared = request.header("Content-Length")) {
        length = std::stoull(*declared);
        if (length > maxBody) {
            sendAll(connection, closingReplyHead(413, {}, 0));
            return;
        }
    }
    // Sent after the head is accepted but before the body is read, so a client waiting for it goes
    // on to send the body.
    if (auto expect = request.header("Expect"); expect && lower(*expect) == "100-continue") {
        sendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    const std::size_t bodyStart = headEnd + 4;
    // Counts the body bytes that arrived with the head. For example, with length 10 and 4 bytes
    // already in data, it reads until at least 6 more arrive; anything past length is dropped.
    while (data.size() - bodyStart < length) {
        if (!readMore()) {
            return;
        }
    }
    request.body = data.substr(bodyStart, length);

    {
        // Recorded before replyFor runs, so stalled, hung-up and delayed requests appear in
        // requests() too. The notify comes after the lock is released.
        std::lock_guard guard(lock_);
        requests_.push_back(request);
    }
    recorded_.notify_all();

    const FakeReply reply = replyFor(request);
    if (reply.delay.count() > 0) {
        // Nothing arrives on the connection while it waits for us, so only stop() or the peer
        // hanging up ends this before the delay does.
        if (server_.waitFor(connection, POLLIN, std::chrono::steady_clock::now() + reply.delay) || server_.isStopped()) {
            return;
        }
    }
    switch (reply.kind) {
    case FakeReply::Kind::answer:
        sendAll(connection, closingReplyHead(reply.status, reply.headers, reply.body.size()) + reply.body);
        break;
    // Reads and discards whatever the peer sends, so its writes never block. It ends on EOF or an
    // error, when stop() wakes waitFor, or when the scaled limit passes.
    case FakeReply::Kind::stall:
        // Until the peer closes (readable with end of file), the server stops, or the limit.
        for (const auto limit = std::chrono::steady_clock::now() + testDeadline(stallLimit);
             server_.waitFor(connection, POLLIN, limit);) {
            if (::recv(connection, buffer, sizeof buffer, 0) <= 0) {
                break;
            }
        }
        break;
    case FakeReply::Kind::hangUp:
        break;
    case FakeReply::Kind::raw:
        sendAll(connection, reply.body);
        break;
    // The head declares declaredLength bytes, but only the shorter body follows before the write
    // side closes, so the peer hits end of input early.
    case FakeReply::Kind::truncated:
        sendAll(connection, closingReplyHead(reply.status, reply.headers, reply.declaredLength) + reply.body);
        break;
    }
    // Say we are done sending before closing, so a peer still writing gets our bytes, not a reset.
    ::shutdown(connection, SHUT_WR);
}

} // namespace ostrel::test
