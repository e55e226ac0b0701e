#pragma once

#include "platform/OperationError.hpp"

#include <chrono>
#include <filesystem>

namespace ostrel {

// A copy that could not be made or checked; what() is a short sentence that names the file.
class FolderCopyError : public OperationError {
public:
    using OperationError::OperationError;
};

// Copying a folder of ours (an application's release folder) whole: folders, regular files with
// their permission bits, and symbolic links as links (never followed, so a link cannot pull a file
// from outside into the copy). Anything else (a pipe, a socket, a device) is refused: it is no part
// of a release and copying it could block or read without end.
//
// It only writes below the destination, which must not exist yet; on a failure what was written
// stays for the caller to remove (it made the destination's name, it knows what to take away).
//
// Plain functions; no state. Safe on any thread for different destinations.
namespace FolderCopy {

using Deadline = std::chrono::steady_clock::time_point;

// Copies the folder `from` to `to` (made by this call). Checks the deadline before every entry and
// stops with FolderCopyError once it has passed. Throws FolderCopyError for an entry it refuses or
// cannot copy.
void copy(const std::filesystem::path& from, const std::filesystem::path& to, Deadline deadline);

// Whether the two folders hold the same entries: the same names, each of the same kind, regular
// files of the same size and permission bits, links with the same target. Throws FolderCopyError
// naming the first difference, so a failed check says what was wrong.
void checkSame(const std::filesystem::path& original, const std::filesystem::path& copy);

} // namespace FolderCopy

} // namespace ostrel
