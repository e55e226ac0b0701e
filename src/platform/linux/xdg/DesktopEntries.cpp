#include "platform/linux/xdg/DesktopEntries.hpp"

#include "core/foundation/Utf8.hpp"
#include "platform/BoundedFile.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view suffix = ".desktop";
constexpr std::string_view mainGroup = "Desktop Entry";

// By hand: find_first_not_of with a set searches the set once per character, which showed in
// the scan's profile.
std::string_view trimmed(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) {
        ++first;
    }
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) {
        --last;
    }
    return text.substr(first, last - first);
}

bool holdsBracket(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '[' || c == ']'; });
}

// The string escapes of a value. A backslash before any other character, or at the end, stays as
// written: the rules leave it undefined, and keeping it loses nothing.
std::string unescaped(std::string_view value) {
    if (value.find('\\') == std::string_view::npos) {
        return std::string(value);
    }
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            out += value[i + 1];
            break;
        }
        ++i;
    }
    return out;
}

// "true" and "false"; the older "1" and "0" too. Anything else is not set.
bool boolean(std::string_view value) {
    return value == "true" || value == "1";
}

// The rank of a key's locale among the wanted ones (0 best), ignoring its encoding part:
// "de_DE.UTF-8@euro" counts as "de_DE@euro". wanted.size() when it is none of them.
std::size_t rankOf(std::string_view locale, const std::vector<std::string>& wanted) {
    std::string bare;
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) {
        const auto at = locale.find('@', dot);
        bare = std::string(locale.substr(0, dot));
        if (at != std::string_view::npos) {
            bare += locale.substr(at);
        }
        locale = bare;
    }
    std::size_t rank = 0;
    while (rank < wanted.size() && wanted[rank] != locale) {
        ++rank;
    }
    return rank;
}

// The Name[...] keys to try for a locale, most specific first. ICU ids ("de_DE", "sr_Latn_RS",
// "de-DE", "de_DE@calendar=gregorian") read as lang, country (the last part) and no modifier,
// since ICU keywords are not POSIX modifiers.
std::vector<std::string> candidates(std::string_view locale) {
    std::string_view modifier;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
        if (modifier.find('=') != std::string_view::npos) {
            modifier = {};
        }
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) {
        locale = locale.substr(0, dot);
    }
    const auto firstSeparator = locale.find_first_of("_-");
    const std::string_view lang = locale.substr(0, firstSeparator);
    std::string_view country;
    if (firstSeparator != std::string_view::npos) {
        country = locale.substr(locale.find_last_of("_-") + 1);
    }
    std::vector<std::string> keys;
    if (lang.empty() || lang == "C" || lang == "POSIX") {
        return keys;
    }
    const std::string at = modifier.empty() ? std::string() : "@" + std::string(modifier);
    if (!country.empty() && !at.empty()) {
        keys.push_back(std::string(lang) + "_" + std::string(country) + at);
    }
    if (!country.empty()) {
        keys.push_back(std::string(lang) + "_" + std::string(country));
    }
    if (!at.empty()) {
        keys.push_back(std::string(lang) + at);
    }
    keys.push_back(std::string(lang));
    return keys;
}

// The line from start to the next line break, without a carriage return before the break and
// without the blanks around it; start moves past the break.
std::string_view nextEntryLine(std::string_view text, std::size_t& start) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return trimmed(line);
}

// A key as its base and the locale in brackets after it (empty when none); false when it is not
// of that form.
bool splitEntryKey(std::string_view key, std::string_view& base, std::string_view& locale) {
    const auto bracket = key.find('[');
    base = key.substr(0, bracket);
    if (base.empty() || base.find(']') != std::string_view::npos) {
        return false;
    }
    locale = {};
    if (bracket != std::string_view::npos) {
        locale = key.substr(bracket + 1);
        if (!locale.ends_with(']') || locale.size() < 2 || holdsBracket(locale.substr(0, locale.size() - 1))) {
            return false;
        }
        locale.remove_suffix(1);
    }
    return true;
}

// Only the values kept are checked for UTF-8, as the common readers check a value when it is
// read: a stray byte in some other key's translation loses no app. False when it is not UTF-8.
bool keepEntryValue(std::string& field, std::string_view value, bool escapes) {
    if (!isValidUtf8(value)) {
        return false;
    }
    field = escapes ? unescaped(value) : std::string(value);
    return true;
}

// One desktop file read line by line: its groups checked, the keys of its main group kept.
class EntryReader {
public:
    explicit EntryReader(const std::vector<std::string>& locales) : locales_(locales), bestRank_(locales.size()) {}

    // False when the line makes the file malformed.
    bool take(std::string_view line) {
        if (line.empty() || line.front() == '#') {
            return true;
        }
        if (line.front() == '[') {
            return group(line);
        }
        return seenGroup_ && keyLine(line);
    }

    // The entry once every line is taken; nothing when the file had no group.
    std::optional<DesktopEntry> finish() {
        if (!seenGroup_) {
            return std::nullopt;
        }
        return std::move(entry_);
    }

private:
    bool group(std::string_view line) {
        if (line.back() != ']' || line.size() < 3) {
            return false;
        }
        const std::string_view name = line.substr(1, line.size() - 2);
        if (holdsBracket(name)) {
            return false;
        }
        if (!seenGroup_ && name != mainGroup) {
            return false;
        }
        if (seenGroup_ && name == mainGroup) {
            return false;
        }
        inMain_ = !seenGroup_;
        seenGroup_ = true;
        return true;
    }

    // Every group's keys are checked for their form; only the main group's are kept.
    bool keyLine(std::string_view line) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        std::string_view base;
        std::string_view locale;
        if (!splitEntryKey(trimmed(line.substr(0, equals)), base, locale)) {
            return false;
        }
        if (!inMain_) {
            return true;
        }
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (!locale.empty()) {
            return keepLocalized(base, locale, value);
        }
        return keep(base, value);
    }

    bool keepLocalized(std::string_view base, std::string_view locale, std::string_view value) {
        if (base == "Name" && !value.empty()) {
            if (const std::size_t rank = rankOf(locale, locales_); rank < bestRank_) {
                bestRank_ = rank;
                return keepEntryValue(entry_.localizedName, value, true);
            }
        }
        return true;
    }

    // A key written twice keeps its last value, as the common readers do.
    bool keep(std::string_view base, std::string_view value) {
        if (base == "Type") {
            return keepEntryValue(entry_.type, value, true);
        }
        if (base == "Name") {
            return keepEntryValue(entry_.name, value, true);
        }
        if (base == "Exec") {
            return keepEntryValue(entry_.exec, value, true);
        }
        if (base == "TryExec") {
            return keepEntryValue(entry_.tryExec, value, true);
        }
        if (base == "Icon") {
            return keepEntryValue(entry_.icon, value, true);
        }
        if (base == "StartupWMClass") {
            return keepEntryValue(entry_.startupWMClass, value, true);
        }
        // The lists as written, their escapes intact.
        if (base == "OnlyShowIn") {
            return keepEntryValue(entry_.onlyShowIn, value, false);
        }
        if (base == "NotShowIn") {
            return keepEntryValue(entry_.notShowIn, value, false);
        }
        if (base == "MimeType") {
            return keepEntryValue(entry_.mimeType, value, false);
        }
        if (base == "NoDisplay") {
            entry_.noDisplay = boolean(value);
        } else if (base == "Hidden") {
            entry_.hidden = boolean(value);
        }
        return true;
    }

    const std::vector<std::string>& locales_;
    DesktopEntry entry_;
    std::size_t bestRank_;
    bool inMain_ = false;
    bool seenGroup_ = false;
};

// parse, with the locale's Name keys worked out once for the whole scan.
std::optional<DesktopEntry> parseFor(std::string_view text, const std::vector<std::string>& locales) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    EntryReader reader(locales);
    std::size_t start = 0;
    while (start < text.size()) {
        if (!reader.take(nextEntryLine(text, start))) {
            return std::nullopt;
        }
    }
    return reader.finish();
}

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

class Scanner {
public:
    Scanner(std::vector<DesktopEntry>& entries, std::unordered_map<std::string, std::size_t>& byID,
            std::vector<std::string> locales, std::vector<fs::path> trees, const DesktopEntries::Skipped& skipped)
        : entries_(entries), byID_(byID), locales_(std::move(locales)), trees_(std::move(trees)), skipped_(skipped) {}

    void folder(const fs::path& root) {
        visited_.clear();
        const int fd = ::open(root.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NONBLOCK);
        if (fd >= 0) {
            walk(fd, root, "");
        }
    }

private:
    // Takes fd over. prefix is the id's start for this folder's files ("kde4-").
    void walk(int fd, const fs::path& folder, const std::string& prefix) {
        const Listing listing(::fdopendir(fd));
        if (!listing) {
            ::close(fd);
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !visited_.insert({info.st_dev, info.st_ino}).second) {
            return; // a link back to a folder already walked
        }
        struct Name {
            std::string text;
            unsigned char type;
        };
        std::vector<Name> names;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back({std::string(name), entry->d_type});
            }
        }
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.text < b.text; });
        const int dir = ::dirfd(listing.get());
        for (const Name& name : names) {
            bool link = name.type == DT_LNK;
            if (name.type == DT_UNKNOWN) {
                struct stat own {};
                link = ::fstatat(dir, name.text.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
            }
            if (name.type == DT_DIR || name.type == DT_UNKNOWN || link) {
                const int sub = ::openat(dir, name.text.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NONBLOCK);
                if (sub >= 0) {
                    if (link && !DesktopEntries::followsLink(folder / name.text, trees_)) {
                        ::close(sub);
                        continue;
                    }
                    walk(sub, folder / name.text, prefix + name.text + "-");
                    continue;
                }
            }
            if (name.text.size() <= suffix.size() || !name.text.ends_with(suffix)) {
                continue;
            }
            std::string id = prefix + name.text.substr(0, name.text.size() - suffix.size());
            if (byID_.contains(id)) {
                continue;
            }
            std::string_view text;
            try {
                text = reader_.readAt(dir, name.text.c_str(), folder / name.text);
            } catch (const BoundedFileError&) {
                if (skipped_) {
                    skipped_(folder / name.text, "unreadable");
                }
                continue;
            }
            auto entry = parseFor(text, locales_);
            if (!entry) {
                if (skipped_) {
                    skipped_(folder / name.text, "malformed");
                }
                continue;
            }
            entry->id = std::move(id);
            entry->path = folder / name.text;
            byID_.emplace(entry->id, entries_.size());
            entries_.push_back(std::move(*entry));
        }
    }

    std::vector<DesktopEntry>& entries_;
    std::unordered_map<std::string, std::size_t>& byID_;
    std::vector<std::string> locales_;
    std::vector<fs::path> trees_;
    const DesktopEntries::Skipped& skipped_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    // An entry is read whole or not at all: one that lost a line could lose the key that matters.
    BoundedFile reader_{BoundedFile::LongLines::refuse};
};

} // namespace

std::optional<DesktopEntry> DesktopEntries::parse(std::string_view text, std::string_view locale) {
    return parseFor(text, candidates(locale));
}

std::optional<std::string> DesktopEntries::fileID(const fs::path& relative) {
    const std::string name = relative.filename().string();
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string id;
    for (const fs::path& part : relative.parent_path()) {
        const std::string text = part.string();
        if (text.empty() || text == "." || text == "/") {
            continue;
        }
        id += text;
        id += '-';
    }
    id += name.substr(0, name.size() - suffix.size());
    return id;
}

DesktopEntries DesktopEntries::scan(const std::vector<fs::path>& folders, std::string_view locale) {
    return scan(folders, locale, Skipped());
}

DesktopEntries DesktopEntries::scan(const std::vector<fs::path>& folders, std::string_view locale,
                                    const Skipped& skipped) {
    DesktopEntries index;
    Scanner scanner(index.entries_, index.byID_, candidates(locale), trees(folders), skipped);
    for (const fs::path& folder : folders) {
        scanner.folder(folder);
    }
    return index;
}

std::vector<fs::path> DesktopEntries::trees(const std::vector<fs::path>& folders) {
    std::vector<fs::path> real;
    for (const fs::path& folder : folders) {
        std::error_code error;
        fs::path resolved = fs::canonical(folder, error);
        if (!error && std::find(real.begin(), real.end(), resolved) == real.end()) {
            real.push_back(std::move(resolved));
        }
    }
    return real;
}

bool DesktopEntries::followsLink(const fs::path& link, const std::vector<fs::path>& trees) {
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    if (error) {
        return false;
    }
    return std::any_of(trees.begin(), trees.end(), [&](const fs::path& tree) {
        return std::mismatch(tree.begin(), tree.end(), target.begin(), target.end()).first == tree.end();
    });
}

const DesktopEntry* DesktopEntries::find(std::string_view id) const {
    const auto found = byID_.find(std::string(id));
    return found == byID_.end() ? nullptr : &entries_[found->second];
}

} // namespace ostrel
