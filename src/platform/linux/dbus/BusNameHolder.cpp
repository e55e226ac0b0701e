/*
 * Identifies the process holding a bus name so that it can be described to the user. of() asks the
 * bus daemon for the name owner's pid with a blocking call, then reads the kernel's /proc link to
 * find its executable. runs() matches that executable against the running program or against a
 * list of file names, and describe() turns it into text.
 */
#include "platform/linux/dbus/BusNameHolder.hpp"

#include <QDBusMessage>

#include <system_error>

namespace ostrel {

std::optional<BusNameHolder> BusNameHolder::of(const QDBusConnection& bus, const QString& name, int timeoutMs) {
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    ask.setArguments({name});
    // The call blocks this thread for up to timeoutMs.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    BusNameHolder holder;
    // The daemon answers with a uint32 pid.
    holder.pid = static_cast<int>(reply.arguments()[0].toUInt());
    std::error_code error;
    // The error_code overload does not throw; on failure it leaves executable empty.
    holder.executable = std::filesystem::read_symlink("/proc/" + std::to_string(holder.pid) + "/exe", error);
    std::string path = holder.executable.string();
    constexpr std::string_view replaced = " (deleted)"; // an update replaced the file it runs
    // The kernel marks a replaced executable this way; for example "/usr/bin/foo (deleted)"
    // becomes "/usr/bin/foo".
    if (path.ends_with(replaced)) {
        holder.executable = path.substr(0, path.size() - replaced.size());
    }
    return holder;
}

bool BusNameHolder::runs(std::initializer_list<const char*> programs) const {
    std::error_code error;
    // The emptiness check keeps an unknown holder from matching when reading our own link fails as
    // well (empty equals empty).
    if (!executable.empty() && executable == std::filesystem::read_symlink("/proc/self/exe", error)) {
        return true;
    }
    const std::string name = executable.filename().string();
    for (const char* program : programs) {
        if (name == program) {
            return true;
        }
    }
    return false;
}

std::string BusNameHolder::describe() const {
    const std::string process = "process " + std::to_string(pid);
    // The result is "process 123" alone when the executable is unknown.
    return executable.empty() ? process : executable.string() + " (" + process + ")";
}

} // namespace ostrel
