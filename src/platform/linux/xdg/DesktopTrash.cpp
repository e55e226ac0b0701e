/*
 * Moves files into the freedesktop.org trash. userFolder chooses the trash folder, and infoText
 * builds the .trashinfo text from escapedPath and localTimestamp. put claims a free name by
 * creating its info file exclusively, writes that file, and only then renames or copies the item
 * under files/. Each failing step after the claim removes the info file again before throwing.
 */
#include "platform/linux/xdg/DesktopTrash.hpp"

#include "core/foundation/FileDescriptor.hpp"
#include "platform/FolderCopy.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// A path as the Path key wants it: bytes outside the unreserved set and '/' percent-encoded.
std::string escapedPath(const std::string& path) {
    // Example: a space becomes %20; reading bytes as unsigned char keeps c >> 4 within 0 to 15 for
    // bytes above 127.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
        }
    }
    return escaped;
}

// The deletion date in local time without a zone, as the trash format writes it.
std::string localTimestamp(Date when) {
    // The Date is taken as seconds since the epoch for localtime_r; floor drops the fraction,
    // rounding down before the epoch as well.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(when));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[80]; // room for any int in each field, so nothing can be cut
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace

fs::path DesktopTrash::userFolder(const AppInfo::Environment& environment) {
    // A relative XDG_DATA_HOME is ignored; with no HOME either, the trash is /.local/share/Trash.
    if (auto data = AppInfo::nonEmpty(environment, "XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
        return fs::path(*data) / "Trash";
    }
    return fs::path(AppInfo::nonEmpty(environment, "HOME").value_or("/")) / ".local/share/Trash";
}

std::string DesktopTrash::infoText(const fs::path& originalPath, Date when) {
    // lexically_normal drops "." and ".." steps without touching the disk, so the recorded path
    // need not exist.
    return "[Trash Info]\nPath=" + escapedPath(originalPath.lexically_normal().string()) +
           "\nDeletionDate=" + localTimestamp(when) + "\n";
}

fs::path DesktopTrash::put(const fs::path& item, const fs::path& originalPath, Date when) const {
    std::error_code error;
    // symlink_status does not follow links, so a dangling symbolic link still counts and the link
    // itself is trashed.
    if (!fs::exists(fs::symlink_status(item, error))) {
        throw TrashError("There is nothing at " + item.string() + " to put in the trash.");
    }
    const fs::path files = folder_ / "files";
    const fs::path info = folder_ / "info";
    fs::create_directories(files, error);
    if (!error) {
        fs::create_directories(info, error);
    }
    if (error) {
        throw TrashError("Could not make the trash at " + folder_.string() + ": " + error.message() + ".");
    }
    // The info file claims the name: made exclusively, so a name another trasher holds is skipped.
    const std::string base = originalPath.filename().string();
    std::string name;
    fs::path infoPath;
    FileDescriptor infoFile(-1);
    // Names tried are base, base.2, base.3 and so on up to base.9999; only EEXIST moves on to the
    // next, and any other error stops at once.
    for (int attempt = 1; attempt < 10'000; ++attempt) {
        name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        infoPath = info / (name + ".trashinfo");
        // Mode 0600 makes the record readable and writable only by its owner.
        infoFile = FileDescriptor(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (infoFile.get() >= 0) {
            break;
        }
        if (errno != EEXIST) {
            throw TrashError("Could not write to the trash at " + folder_.string() + ": " + std::strerror(errno) + ".");
        }
    }
    if (infoFile.get() < 0) {
        throw TrashError("The trash holds too many items named " + base + ".");
    }
    // forget closes the info file and then removes it, undoing the claim on every failure path
    // below.
    const auto forget = [&] {
        infoFile = FileDescriptor(-1);
        std::error_code ignored;
        fs::remove(infoPath, ignored);
    };
    const std::string text = infoText(originalPath, when);
    // A single write call; a short write is treated as a failure, the same as an error.
    if (::write(infoFile.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        forget();
        throw TrashError("Could not write to the trash at " + folder_.string() + ".");
    }
    // The info file is closed before the item moves.
    infoFile = FileDescriptor(-1);
    const fs::path trashed = files / name;
    fs::rename(item, trashed, error);
    // rename fails with a cross-device error across file systems; the item is then copied,
    // compared with checkSame, and removed only once the copy matches.
    if (error == std::errc::cross_device_link) {
        try {
            FolderCopy::copy(item, trashed, FolderCopy::Deadline::max());
            FolderCopy::checkSame(item, trashed);
        } catch (const FolderCopyError& failure) {
            std::error_code ignored;
            // A partial copy is removed along with the info file, so the trash keeps nothing of
            // the failed item.
            fs::remove_all(trashed, ignored);
            forget();
            throw TrashError(std::string("Could not copy into the trash: ") + failure.what());
        }
        fs::remove_all(item, error);
    }
    if (error) {
        forget();
        throw TrashError("Could not put " + item.string() + " in the trash: " + error.message() + ".");
    }
    return trashed;
}

} // namespace ostrel
