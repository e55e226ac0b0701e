#pragma once

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// Whom a compositor helper of ours serves: Ostrel's own programs only. The installer lists them
// (absolute paths, one a line) in the file `clients` beside the helper. A caller is admitted when
// the bus daemon's credentials of its connection (GetConnectionCredentials) give our user and a
// process whose executable, as the kernel has it (/proc/PID/exe, set at exec, not by the process),
// is listed: a program renaming itself does not get in. Admitted connections are kept by unique
// name (never reused on a bus) until they leave; signals go to them alone.
//
// Threading: allows() blocks on the daemon's answer the first time it meets a caller; every
// member is safe from any thread.
class CompositorClients {
public:
    static constexpr const char* fileName = "clients";
    // The refusal every method gives a caller that is not admitted.
    static const QString accessDenied;

    // The listed programs, read when a new caller comes (so that a copy installed since is let in).
    using Programs = std::function<std::vector<std::filesystem::path>()>;
    explicit CompositorClients(Programs programs);

    // The programs a clients file's text lists; lines that are no absolute path are passed over.
    static std::vector<std::filesystem::path> parse(const std::string& text);
    static std::string text(const std::vector<std::filesystem::path>& programs);
    // The programs a clients file lists; none when it cannot be read.
    static std::vector<std::filesystem::path> read(const std::filesystem::path& file);
    // Writes the clients file into folder; nothing when done, else why not.
    static std::optional<std::string> write(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& programs);
    // Whether an executable as /proc/PID/exe reads it (with " (deleted)" once an update replaced
    // the file) is one of programs.
    static bool listed(const std::string& executable, const std::vector<std::filesystem::path>& programs);
    // Ostrel's programs as seen from executable: itself, and ostrel and ostrel-dev beside it.
    static std::vector<std::filesystem::path> ours(const std::filesystem::path& executable);
    // The same for this process.
    static std::vector<std::filesystem::path> ours();

    // Whether the connection sender (a unique name) may call, asking bus's daemon the first time.
    bool allows(const QDBusConnection& bus, const QString& sender);
    // The connection left the bus.
    void forget(const QString& sender);
    // The admitted connections, for the signals.
    std::vector<QString> admitted() const;

private:
    Programs programs_;
    mutable std::mutex lock_;
    std::set<QString> admitted_;
};

} // namespace ostrel
