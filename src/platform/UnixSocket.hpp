#pragma once

#include "core/foundation/FileDescriptor.hpp"

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// A Unix socket could not be made or bound (a path too long for one, no permission).
class UnixSocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The few steps every local stream socket of ours takes: an owner-only listener, a connection, a
// peer's credentials judged, and reads and writes bounded by a deadline. Plain functions over file
// descriptors; they keep no state and may be called from any thread.
namespace UnixSocket {

using Steady = std::chrono::steady_clock;

// Listens at path with a non-blocking socket made owner-only (0600) before anything can connect; a
// file at path is replaced. Throws UnixSocketError.
FileDescriptor listenAt(const std::filesystem::path& path);

// A blocking connection to the socket at path; nothing when nobody listens there.
std::optional<FileDescriptor> connectTo(const std::filesystem::path& path);
// The same, giving up at the deadline when the listener takes no connection (its backlog is full).
std::optional<FileDescriptor> connectTo(const std::filesystem::path& path, Steady::time_point deadline);

// Whether a peer with these credentials may talk to a process running as ownUid: only the same user.
bool acceptsPeer(const ucred& peer, uid_t ownUid);

// Whether the peer of connection runs as this process's effective user (SO_PEERCRED).
bool peerIsOwnUser(int connection);

// Waits until fd is ready for events or the deadline passes.
bool waitFor(int fd, short events, Steady::time_point deadline);

// Whether the peer of a connection is still there, asked without waiting: a peer that closed its
// end (a listener that went) shows as hung up, which a write would learn only a report later.
bool isOpen(int fd);

// Sends all of bytes before the deadline; false when the peer went or time ran out.
bool sendAll(int fd, std::string_view bytes, Steady::time_point deadline);

// Reads one line (without its line feed) of at most maxLine bytes before the deadline.
std::optional<std::string> readLine(int fd, std::size_t maxLine, Steady::time_point deadline);

} // namespace UnixSocket

} // namespace ostrel
