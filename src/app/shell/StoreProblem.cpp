#include "app/shell/StoreProblem.hpp"

#include "core/store/SQLiteError.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/WriteFailure.hpp"

#include <cerrno>
#include <system_error>

namespace ostrel {

namespace {

std::filesystem::path folderOf(const std::filesystem::path& url) {
    return url.parent_path().empty() ? std::filesystem::path(".") : url.parent_path();
}

// The store's folder, or the nearest folder above it that exists: the one whose disk it is on.
std::filesystem::path nearestFolder(const std::filesystem::path& url) {
    std::filesystem::path folder = folderOf(url);
    std::error_code error;
    while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

StoreProblem::Kind kindOfSystemError(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return StoreProblem::Kind::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
        return StoreProblem::Kind::unusableFolder;
    default:
        return StoreProblem::Kind::other;
    }
}

} // namespace

StoreProblem StoreProblem::of(const std::exception& failure, const std::filesystem::path& url) {
    using Kind = StoreProblem::Kind;
    if (const auto* store = dynamic_cast<const StoreError*>(&failure)) {
        switch (store->kind()) {
        case StoreError::Kind::damaged:
            return {Kind::damaged, store->path()};
        case StoreError::Kind::unsupportedVersion:
            // A negative version, which only a file made by hand has, reads the same: no release
            // of this version can open it.
            return {Kind::newerVersion, url};
        case StoreError::Kind::symbolicLink:
        case StoreError::Kind::foreignSchema:
            return {Kind::unusableFolder, folderOf(url)};
        case StoreError::Kind::fileSystem: {
            const Kind kind = kindOfSystemError(store->systemError());
            return {kind, kind == Kind::unusableFolder ? folderOf(url) : url};
        }
        }
        return {Kind::other, url};
    }
    if (const auto* sqlite = dynamic_cast<const SQLiteError*>(&failure)) {
        switch (sqlite->condition()) {
        case SQLiteError::Condition::diskFull:
            return {Kind::diskFull, url};
        case SQLiteError::Condition::noAccess:
            return {Kind::unusableFolder, folderOf(url)};
        case SQLiteError::Condition::notADatabase:
            break;
        case SQLiteError::Condition::other:
            // A journal that cannot grow on a full disk is "disk I/O error" to SQLite.
            if (WriteFailure::of(failure, nearestFolder(url)).kind == WriteFailure::Kind::diskFull) {
                return {Kind::diskFull, url};
            }
            break;
        }
    }
    return {Kind::other, url};
}

} // namespace ostrel
