/*
 * Copies a folder tree entry by entry and checks a copy against its original. copy walks the
 * source without following links, makes each folder, copies each regular file and recreates each
 * link under the destination, and stops once a deadline passes; folder permissions are held back
 * and applied only after the walk. checkSame uses entriesOf to gather both trees into maps keyed
 * by relative path, then compares kind, permission bits, file sizes and link targets, and finally
 * looks for extra entries in the copy. Each failure becomes a FolderCopyError whose text names the
 * path.
 */
#include "platform/FolderCopy.hpp"

#include <map>
#include <utility>
#include <vector>
#include <system_error>

namespace ostrel::FolderCopy {

namespace fs = std::filesystem;

namespace {

// Builds the one-sentence error text: the action, then the path, then the system's message, then a
// closing full stop.
std::string failure(const std::string& what, const fs::path& path, const std::error_code& error) {
    return what + " " + path.string() + ": " + error.message() + ".";
}

// Every entry below root, by its path relative to root, with its status (links not followed).
std::map<fs::path, fs::file_status> entriesOf(const fs::path& root) {
    std::map<fs::path, fs::file_status> entries;
    std::error_code error;
    // No follow option is given, so links to folders are not entered; an unreadable root throws
    // here, before any entry is read.
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    if (error) {
        throw FolderCopyError(failure("Could not read", root, error));
    }
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::file_status status = walk->symlink_status(error);
        if (error) {
            throw FolderCopyError(failure("Could not read", walk->path(), error));
        }
        // Keys are relative so that the two trees' maps line up: /orig/a/b under the root /orig
        // becomes a/b.
        entries.emplace(walk->path().lexically_relative(root), status);
    }
    // Reports an increment that ended the walk with an error, so a partial map is never returned
    // as if it were whole.
    if (error) {
        throw FolderCopyError(failure("Could not read", root, error));
    }
    return entries;
}

} // namespace

void copy(const fs::path& from, const fs::path& to, Deadline deadline) {
    std::error_code error;
    // symlink_status is used, so a link that points to a folder is refused as a source.
    if (!fs::is_directory(fs::symlink_status(from, error))) {
        throw FolderCopyError("There is no folder " + from.string() + " to copy.");
    }
    // When the name already exists, create_directory returns false without setting an error, so
    // that case is turned into file_exists: the destination must be new.
    if (!fs::create_directory(to, error) || error) {
        throw FolderCopyError(failure("Could not make", to, error ? error : std::make_error_code(std::errc::file_exists)));
    }
    // A folder's own permissions are set once its entries are in: a read-only folder of the
    // original must still take them.
    std::vector<std::pair<fs::path, fs::perms>> folders{{to, fs::status(from).permissions()}};
    fs::recursive_directory_iterator walk(from, fs::directory_options::none, error);
    if (error) {
        throw FolderCopyError(failure("Could not read", from, error));
    }
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw FolderCopyError("The copy took too long and was stopped.");
        }
        const fs::path source = walk->path();
        // Places the entry under the destination: with from /r, the entry /r/a/b becomes to/a/b.
        const fs::path target = to / source.lexically_relative(from);
        const fs::file_status status = walk->symlink_status(error);
        if (error) {
            throw FolderCopyError(failure("Could not read", source, error));
        }
        switch (status.type()) {
        case fs::file_type::directory:
            // The folder is made with default permissions so its entries can still be written into
            // it; its own bits are applied after the walk.
            fs::create_directory(target, error);
            folders.emplace_back(target, status.permissions());
            break;
        case fs::file_type::regular:
            // copy_options::none fails when the target already exists, so nothing already under
            // the destination is overwritten.
            fs::copy_file(source, target, fs::copy_options::none, error);
            break;
        case fs::file_type::symlink:
            fs::copy_symlink(source, target, error);
            break;
        default:
            throw FolderCopyError("Cannot copy " + source.string() + ": it is no file, folder or link.");
        }
        if (error) {
            throw FolderCopyError(failure("Could not copy", source, error));
        }
    }
    if (error) {
        throw FolderCopyError(failure("Could not read", from, error));
    }
    // Each folder was recorded after its parent, so the reverse order sets the deepest folders
    // first and the destination root last; a parent made read-only earlier could block changes to
    // its children.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        fs::permissions(folder->first, folder->second, error);
        if (error) {
            throw FolderCopyError(failure("Could not set the permissions of", folder->first, error));
        }
    }
}

void checkSame(const fs::path& original, const fs::path& copy) {
    const auto expected = entriesOf(original);
    const auto found = entriesOf(copy);
    for (const auto& [relative, status] : expected) {
        const auto other = found.find(relative);
        if (other == found.end()) {
            throw FolderCopyError("The copy lacks " + relative.string() + ".");
        }
        if (other->second.type() != status.type() || other->second.permissions() != status.permissions()) {
            throw FolderCopyError("The copy of " + relative.string() + " differs in kind or permissions.");
        }
        std::error_code error;
        if (status.type() == fs::file_type::regular) {
            const auto size = fs::file_size(original / relative, error);
            // The error code is shared: a failed size read on the copy sets it, and the final test
            // catches that case.
            if (error || fs::file_size(copy / relative, error) != size || error) {
                throw FolderCopyError("The copy of " + relative.string() + " differs in size.");
            }
        } else if (status.type() == fs::file_type::symlink) {
            const fs::path target = fs::read_symlink(original / relative, error);
            if (error || fs::read_symlink(copy / relative, error) != target || error) {
                throw FolderCopyError("The copy of the link " + relative.string() + " points elsewhere.");
            }
        }
    }
    // This second pass finds entries that are only in the copy; the first pass only finds entries
    // missing from it.
    for (const auto& [relative, status] : found) {
        if (!expected.contains(relative)) {
            throw FolderCopyError("The copy holds " + relative.string() + ", which the original does not.");
        }
    }
}

} // namespace ostrel::FolderCopy
