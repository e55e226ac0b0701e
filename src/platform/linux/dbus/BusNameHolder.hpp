#pragma once

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// The process that holds a well-known name on a bus, as the bus daemon and the kernel know it: for
// telling the student what keeps our helper from its name, never for deciding whom to trust (any
// program of the same user can hold a name, and could do worse).
struct BusNameHolder {
    int pid = 0;
    std::filesystem::path executable; // /proc/PID/exe; empty when the kernel does not say

    // The holder of name on bus; nothing when the name has no owner or the daemon does not say
    // within timeoutMs. Blocks on the daemon's answers.
    static std::optional<BusNameHolder> of(const QDBusConnection& bus, const QString& name, int timeoutMs);

    // Whether the holder runs one of these programs (by file name: "ostrel-kwin-bridge"), or the
    // very program asking.
    bool runs(std::initializer_list<const char*> programs) const;

    // "/usr/bin/foo (process 123)", for a sentence.
    std::string describe() const;
};

} // namespace ostrel
