/*
 * Maps a window's owner (its stated ids, WM_CLASS class and instance, and executable) to an
 * installed desktop entry, trying in turn the stated ids, an exact StartupWMClass, the entry id
 * ignoring case, and last the executable the entry starts. Only entries of type Application that
 * are not hidden can match. The executable index is built lazily and once, under call_once, from
 * each entry's Exec, then shared by every later lookup. When nothing matches, the result has no id
 * and carries the WM class, instance or executable file name as its name.
 */
#include "platform/linux/AppIdentity.hpp"

#include "platform/linux/xdg/DesktopExec.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <strings.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

bool counts(const DesktopEntry& entry) {
    return entry.type == "Application" && !entry.hidden;
}

// Sizes are compared first, so strncasecmp never reads past the end of either view.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether an entry's id or StartupWMClass is like a WM_CLASS value: equal ignoring case, or, for
// a reverse-DNS id, its last part ("org.xfce.mousepad" and "Mousepad").
bool resembles(const DesktopEntry& entry, const std::string& value) {
    if (value.empty()) {
        return false;
    }
    // With no dot the last part is the whole id, so it is compared twice to no harm.
    const auto dot = entry.id.rfind('.');
    const std::string_view lastPart = dot == std::string::npos ? std::string_view(entry.id)
                                                               : std::string_view(entry.id).substr(dot + 1);
    return sameIgnoringCase(entry.id, value) || sameIgnoringCase(lastPart, value) ||
           sameIgnoringCase(entry.startupWMClass, value);
}

// A stated id as a desktop-file id: without the folder and the ".desktop" a toolkit may give.
std::string desktopID(std::string_view stated) {
    // For example "apps/org.example.Editor.desktop" becomes "org.example.Editor"; an id of only a
    // folder gives an empty string, which stated() skips.
    if (const auto slash = stated.rfind('/'); slash != std::string_view::npos) {
        stated.remove_prefix(slash + 1);
    }
    constexpr std::string_view suffix = ".desktop";
    if (stated.ends_with(suffix)) {
        stated.remove_suffix(suffix.size());
    }
    return std::string(stated);
}

// The path with its links resolved; the path itself when that fails (a file since removed).
std::string resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    // The fallback keeps the path comparable by dropping "." and ".." parts even when the file
    // cannot be reached.
    return error ? path.lexically_normal().string() : real.string();
}

} // namespace

// A null entries pointer is replaced by an empty set, so entries_ is never null and every lookup
// simply finds nothing.
AppIdentity::AppIdentity(std::shared_ptr<const DesktopEntries> entries, AppInfo::Environment environment)
    : entries_(entries ? std::move(entries) : std::make_shared<const DesktopEntries>()),
      environment_(std::move(environment)) {}

// The application is the text between the first and second slash: "a/b/c" gives "b"; fewer than
// two slashes or an empty middle gives nothing.
std::optional<std::string> AppIdentity::startupApplication(std::string_view startupID) {
    const auto first = startupID.find('/');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = startupID.find('/', first + 1);
    if (second == std::string_view::npos || second == first + 1) {
        return std::nullopt;
    }
    return std::string(startupID.substr(first + 1, second - first - 1));
}

IdentifiedApp AppIdentity::identify(const WindowOwner& owner) const {
    const auto named = [&](const DesktopEntry& entry) {
        return IdentifiedApp{entry.id, entry.shownName().empty() ? entry.id : entry.shownName(), entry.path.string()};
    };
    const auto firstWhere = [&](auto&& matches) -> const DesktopEntry* {
        // The class is tried against every entry before the instance is, and the first entry in
        // the entries' order wins.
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
    if (const auto* entry = stated(owner.statedIDs)) {
        return named(*entry);
    }
    if (const auto* entry = firstWhere([](const DesktopEntry& e, const std::string& v) { return e.startupWMClass == v; })) {
        return named(*entry);
    }
    if (const auto* entry = firstWhere([](const DesktopEntry& e, const std::string& v) { return sameIgnoringCase(e.id, v); })) {
        return named(*entry);
    }
    if (const auto* entry = byExecutable(owner)) {
        return named(*entry);
    }
    // The default id stays empty; the name falls back from the class to the instance to the
    // executable's file name.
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

const DesktopEntry* AppIdentity::stated(const std::vector<std::string>& ids) const {
    for (const std::string& stated : ids) {
        // Each stated id is tried exactly, then ignoring case, before the next id is looked at, so
        // an earlier id always wins.
        const std::string id = desktopID(stated);
        if (id.empty()) {
            continue;
        }
        if (const DesktopEntry* entry = entries_->find(id); entry != nullptr && counts(*entry)) {
            return entry;
        }
        for (const DesktopEntry& entry : entries_->entries()) {
            if (counts(entry) && sameIgnoringCase(entry.id, id)) {
                return &entry;
            }
        }
    }
    return nullptr;
}

const DesktopEntry* AppIdentity::byExecutable(const WindowOwner& owner) const {
    if (!owner.executable) {
        return nullptr;
    }
    std::call_once(resolved_, [this] {
        for (const DesktopEntry& entry : entries_->entries()) {
            if (!counts(entry) || entry.exec.empty()) {
                continue;
            }
            std::optional<fs::path> program;
            bool plain = false;
            try {
                // Only the Exec's first word is looked up on the environment's search path; plain
                // is true when expanding with no fields leaves that word alone.
                program = DesktopExec::findProgram(DesktopExec::split(entry.exec).front(), environment_);
                // Field codes with nothing to stand for drop out: what is left past the program
                // is what this entry asks of it.
                plain = DesktopExec::argv(entry.exec, ExecFields{}).size() == 1;
            } catch (const DesktopExecError&) {
                continue; // an Exec that cannot run names no program
            }
            if (program) {
                // Keys are resolved paths, so an Exec naming a link matches the real binary the
                // process runs; several entries may share one key.
                executables_[resolved(*program)].push_back({&entry, plain});
            }
        }
    });
    // The kernel's link reads " (deleted)" after a binary replaced by an update.
    std::string path = owner.executable->string();
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    const auto found = executables_.find(resolved(path));
    if (found == executables_.end()) {
        return nullptr;
    }
    // Each preference narrows the starters when any of them has it; one left is the app.
    std::vector<Starter> left = found->second;
    const std::initializer_list<std::function<bool(const Starter&)>> preferences = {
        [&](const Starter& s) { return resembles(*s.entry, owner.wmClass) || resembles(*s.entry, owner.wmInstance); },
        [](const Starter& s) { return s.plain; },
        [](const Starter& s) { return !s.entry->noDisplay; },
    };
    for (const auto& preferred : preferences) {
        if (left.size() == 1) {
            break;
        }
        std::vector<Starter> narrowed;
        std::ranges::copy_if(left, std::back_inserter(narrowed), preferred);
        if (!narrowed.empty()) {
            left = std::move(narrowed);
        }
    }
    // Starters still tied after every preference are ambiguous and identify nothing.
    return left.size() == 1 ? left.front().entry : nullptr;
}

} // namespace ostrel
