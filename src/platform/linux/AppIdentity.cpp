#include "platform/linux/AppIdentity.hpp"

#include "platform/linux/DesktopExec.hpp"

#include <strings.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

bool counts(const DesktopEntry& entry) {
    return entry.type == "Application" && !entry.hidden;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The path with its links resolved; the path itself when that fails (a file since removed).
std::string resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? path.lexically_normal().string() : real.string();
}

} // namespace

AppIdentity::AppIdentity(std::shared_ptr<const DesktopEntries> entries, AppInfo::Environment environment)
    : entries_(entries ? std::move(entries) : std::make_shared<const DesktopEntries>()),
      environment_(std::move(environment)) {}

IdentifiedApp AppIdentity::identify(const WindowOwner& owner) const {
    const auto named = [&](const DesktopEntry& entry) {
        return IdentifiedApp{entry.id, entry.shownName().empty() ? entry.id : entry.shownName(), entry.path.string()};
    };
    const auto firstWhere = [&](auto&& matches) -> const DesktopEntry* {
        for (const std::string* value : {&owner.wmClass, &owner.wmInstance}) {
            if (value->empty()) {
                continue;
            }
            for (const DesktopEntry& entry : entries_->entries()) {
                if (counts(entry) && matches(entry, *value)) {
                    return &entry;
                }
            }
        }
        return nullptr;
    };
    if (const auto* entry = firstWhere([](const DesktopEntry& e, const std::string& v) { return e.startupWMClass == v; })) {
        return named(*entry);
    }
    if (const auto* entry = firstWhere([](const DesktopEntry& e, const std::string& v) { return sameIgnoringCase(e.id, v); })) {
        return named(*entry);
    }
    if (owner.executable) {
        if (const auto* entry = byExecutable(*owner.executable)) {
            return named(*entry);
        }
    }
    IdentifiedApp none;
    none.name = owner.wmClass.empty() ? owner.wmInstance : owner.wmClass;
    if (owner.executable) {
        none.path = owner.executable->string();
        if (none.name.empty()) {
            none.name = owner.executable->filename().string();
        }
    }
    return none;
}

const DesktopEntry* AppIdentity::byExecutable(const fs::path& executable) const {
    std::call_once(resolved_, [this] {
        for (const DesktopEntry& entry : entries_->entries()) {
            if (!counts(entry) || entry.exec.empty()) {
                continue;
            }
            std::optional<fs::path> program;
            try {
                program = DesktopExec::findProgram(DesktopExec::split(entry.exec).front(), environment_);
            } catch (const DesktopExecError&) {
                continue; // an Exec that cannot run names no program
            }
            if (!program) {
                continue;
            }
            const auto [at, inserted] = executables_.emplace(resolved(*program), &entry);
            if (!inserted && at->second != &entry) {
                at->second = nullptr;
            }
        }
    });
    // The kernel's link reads " (deleted)" after a binary replaced by an update.
    std::string path = executable.string();
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    const auto found = executables_.find(resolved(path));
    return found == executables_.end() ? nullptr : found->second;
}

} // namespace ostrel
