/*
 * Keeps the clients list file and decides which bus connections may call the helper. parse and
 * text convert the list to and from one absolute path per line, read and write move it through a
 * file, and ours builds it from this executable and its siblings. allows asks the bus daemon for a
 * caller's user and process ID, reads /proc/PID/exe and checks it with listed. Each admitted
 * unique name is cached in admitted_ under lock_ until forget drops it.
 */
#include "platform/linux/wayland/CompositorClients.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/linux/dbus/BusCalls.hpp"

#include <QDBusMessage>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

const QString CompositorClients::accessDenied = QStringLiteral("org.ostrel.Compositor1.Error.AccessDenied");

CompositorClients::CompositorClients(Programs programs) : programs_(std::move(programs)) {}

std::vector<fs::path> CompositorClients::parse(const std::string& text) {
    std::vector<fs::path> programs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Trailing carriage returns, spaces and tabs are stripped, so CRLF files or stray blanks
        // still give exact paths; leading blanks are kept, so an indented line fails the slash
        // test and is skipped.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (line.starts_with('/')) {
            programs.emplace_back(line);
        }
    }
    return programs;
}

std::string CompositorClients::text(const std::vector<fs::path>& programs) {
    std::string text;
    for (const fs::path& program : programs) {
        // Every path ends in a newline, so parse reads back the same list; an empty list gives
        // empty text.
        text += program.string() + "\n";
    }
    return text;
}

std::vector<fs::path> CompositorClients::read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    // The whole file is read as bytes; a file that opens but is empty gives an empty list, the
    // same as one that cannot be opened.
    return parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::optional<std::string> CompositorClients::write(const fs::path& folder, const std::vector<fs::path>& programs) {
    try {
        // Failures arrive as exceptions and are turned into the returned message instead of
        // propagating to the installer.
        writeFileAtomically(folder / fileName, text(programs), 0644);
    } catch (const std::exception& failure) {
        return "couldn't list Ostrel's programs for the helper: " + std::string(failure.what());
    }
    return std::nullopt;
}

bool CompositorClients::listed(const std::string& executable, const std::vector<fs::path>& programs) {
    constexpr std::string_view replaced = " (deleted)";
    std::string path = executable;
    // A replaced binary reads as "/usr/bin/ostrel (deleted)"; trimming gives "/usr/bin/ostrel",
    // which can then match the list.
    if (path.ends_with(replaced)) {
        path.erase(path.size() - replaced.size());
    }
    // The kernel gives the path with every link resolved; a listed one may name a link.
    std::error_code error;
    // An empty path matches nothing. Each entry is compared both as written and with its links
    // resolved; a failed resolution yields an empty path, which never equals the non-empty one.
    return !path.empty() && std::ranges::any_of(programs, [&](const fs::path& program) {
               return program.string() == path || fs::weakly_canonical(program, error).string() == path;
           });
}

std::vector<fs::path> CompositorClients::ours(const fs::path& executable) {
    std::vector<fs::path> programs{executable};
    std::error_code error;
    for (const char* name : {"ostrel", "ostrel-dev"}) {
        const fs::path sibling = executable.parent_path() / name;
        // The executable itself is skipped so it is not listed twice; siblings are canonicalized
        // to match the kernel's resolved paths.
        if (sibling != executable && fs::is_regular_file(sibling, error)) {
            programs.push_back(fs::canonical(sibling, error));
        }
    }
    // A failed canonical returns an empty path, as does an empty executable argument; those
    // entries are dropped here.
    std::erase_if(programs, [](const fs::path& program) { return program.empty(); });
    return programs;
}

std::vector<fs::path> CompositorClients::ours() {
    std::error_code error;
    std::string self = fs::read_symlink("/proc/self/exe", error).string();
    // An update may have replaced the file since this program started: its path is still ours.
    constexpr std::string_view replaced = " (deleted)";
    if (self.ends_with(replaced)) {
        self.erase(self.size() - replaced.size());
    }
    return error || self.empty() ? std::vector<fs::path>{} : ours(self);
}

bool CompositorClients::allows(const QDBusConnection& bus, const QString& sender) {
    {
        std::lock_guard guard(lock_);
        // A cached name skips the blocking round trip; the lock is released before calling out so
        // other threads are not held for up to the 5000 ms timeout.
        if (admitted_.contains(sender)) {
            return true;
        }
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionCredentials"));
    ask.setArguments({sender});
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 5000);
    // An error reply or a timeout refuses without caching, so the same caller is asked about again
    // on its next call.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return false;
    }
    const QVariantMap credentials = busValues::dictionary(reply.arguments()[0]);
    const QVariant user = credentials.value(QStringLiteral("UnixUserID"));
    const QVariant pid = credentials.value(QStringLiteral("ProcessID"));
    // Both values must arrive as unsigned integers; another user's process, or a process ID of 0,
    // is refused.
    if (user.userType() != QMetaType::UInt || pid.userType() != QMetaType::UInt || user.toUInt() != ::getuid() || pid.toUInt() == 0) {
        return false;
    }
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/" + std::to_string(pid.toUInt()) + "/exe", error);
    // programs_ is called for each uncached caller, so a list rewritten since startup is seen.
    if (error || !listed(executable.string(), programs_())) {
        return false;
    }
    std::lock_guard guard(lock_);
    admitted_.insert(sender);
    return true;
}

void CompositorClients::forget(const QString& sender) {
    std::lock_guard guard(lock_);
    admitted_.erase(sender);
}

std::vector<QString> CompositorClients::admitted() const {
    std::lock_guard guard(lock_);
    return {admitted_.begin(), admitted_.end()};
}

} // namespace ostrel
