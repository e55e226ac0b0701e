/*
 * Keeps the preferences in memory as a SettingsDictionary behind one mutex and mirrors them into
 * settings.json through a tagged JSON form. The constructor creates and opens the folder, then
 * readFile() loads the file and sends an unreadable one to moveAside(). set() and remove() change
 * a copy of the values, and replace() writes that copy with writeFile() before swapping it in, so
 * a failed write leaves values_ untouched. taggedAt() and untaggedAt() convert between
 * SettingsValue and JSON, each counting nesting depth so that neither direction goes past
 * json::maxDepth.
 */
#include "platform/Settings.hpp"

#include "core/foundation/RenameAside.hpp"
#include "core/foundation/UserFolders.hpp"
#include "platform/Logs.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

// Compares the variants, so two values are equal only when they hold the same alternative with
// equal contents.
bool operator==(const SettingsValue& left, const SettingsValue& right) {
    return left.value == right.value;
}

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

// The error code is passed in rather than read from errno, so callers capture it before anything
// else can change it.
[[noreturn]] void fail(SettingsError::Kind kind, const fs::path& path, const std::string& what, int error) {
    throw SettingsError(kind, path, "cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

// O_NOFOLLOW reports a final symbolic link as ELOOP, so that code becomes the symbolicLink kind;
// every other code is a fileSystem failure.
[[noreturn]] void failFile(const fs::path& path, const std::string& what, int error) {
    if (error == ELOOP) {
        throw SettingsError(SettingsError::Kind::symbolicLink, path,
                            path.string() + " is a symbolic link; settings are never reached through one");
    }
    fail(SettingsError::Kind::fileSystem, path, what, error);
}

// Carries no path: readFile() catches these and moves the file aside, and callers of untagged()
// receive them directly.
[[noreturn]] void invalidJSON(const std::string& message) {
    throw SettingsError(SettingsError::Kind::invalidJSON, {}, message);
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
    // Each 3 bytes, the last group padded, become 4 characters, plus one byte for the terminator
    // EVP_EncodeBlock writes. For 5 bytes: 4 * ((5 + 2) / 3) + 1 = 9, then resized to the 8
    // characters returned.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// Strict base64: the standard alphabet, padded to a multiple of four, "=" only at the end.
// (EVP_DecodeBlock alone would skip surrounding blanks and count padding as zero bytes.)
std::vector<std::uint8_t> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) {
        invalidJSON("\"$data\" is not base64: its length is not a multiple of 4");
    }
    std::size_t padding = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        // An "=" counts as padding only in the last two places. Any character after a counted "="
        // that is not itself in those places fails, since padding is then nonzero, and an "="
        // earlier fails as outside the alphabet. An empty string passes and decodes to no bytes.
        if (c == '=' && index + 2 >= text.size()) {
            ++padding;
        } else if (!alphabet || padding != 0) {
            invalidJSON("\"$data\" is not base64");
        }
    }
    // EVP_DecodeBlock writes 3 bytes for every 4 characters and decodes padding as zero bytes,
    // which are trimmed below: 12 characters ending in "==" decode to 9 bytes, less 2 for padding,
    // leaving 7.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) {
        invalidJSON("\"$data\" is not base64");
    }
    bytes.resize(static_cast<std::size_t>(decoded) - padding);
    return bytes;
}

// Refuses NaN and the infinities, which JSON text cannot hold.
double finite(double number, const char* what) {
    if (!std::isfinite(number)) {
        throw SettingsError(SettingsError::Kind::invalidValue, {}, std::string(what) + " is not finite");
    }
    return number;
}

// Both conversions recurse once a level. depth counts the arrays and objects around a value in the
// whole being built or read (the file, or the value alone): one opening at json::maxDepth would be
// a level too many, and is refused before anything under it is converted, however deep it goes.
void checkDepth(int depth, SettingsError::Kind kind, const char* whole) {
    // With json::maxDepth as D, a container at depth D - 1 is accepted, but a container among its
    // elements sits at D and is refused.
    if (depth >= json::maxDepth) {
        throw SettingsError(kind, {},
                            std::string(whole) + " nested deeper than " + std::to_string(json::maxDepth) +
                                " levels");
    }
}

// Converts a value to its tagged JSON form, where depth counts the containers already around it.
// Text, Booleans and numbers open no level, so they skip the check; a date or data tag is an
// object, so it counts as one.
json::Value taggedAt(const SettingsValue& value, int depth, const char* whole) {
    return std::visit(
        [depth, whole](const auto& kind) -> json::Value {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
                return kind;
            } else if constexpr (std::is_same_v<T, double>) {
                return finite(kind, "a number");
            } else if constexpr (std::is_same_v<T, SettingsDate>) {
                checkDepth(depth, SettingsError::Kind::invalidValue, whole);
                return json::Value{{"$date", finite(kind.seconds, "a date")}};
            } else if constexpr (std::is_same_v<T, SettingsData>) {
                checkDepth(depth, SettingsError::Kind::invalidValue, whole);
                return json::Value{{"$data", encodeBase64(kind.bytes)}};
            } else if constexpr (std::is_same_v<T, SettingsArray>) {
                checkDepth(depth, SettingsError::Kind::invalidValue, whole);
                json::Value array = json::Value::array();
                for (const SettingsValue& element : kind) {
                    array.push_back(taggedAt(element, depth + 1, whole));
                }
                return array;
            } else {
                checkDepth(depth, SettingsError::Kind::invalidValue, whole);
                // A dictionary with any key starting with "$" would read back as a tag or be
                // refused, so it is wrapped. An empty key has no first character and needs no
                // wrapping.
                const bool escaped = std::any_of(kind.begin(), kind.end(), [](const auto& member) {
                    return !member.first.empty() && member.first.front() == '$';
                });
                // The "$dictionary" wrapper is a level of its own.
                const int inner = escaped ? depth + 1 : depth;
                // Example: a dictionary at depth 3 with a "$x" key checks 3 for the wrapper and 4
                // for its own object, and its members are converted at depth 5.
                checkDepth(inner, SettingsError::Kind::invalidValue, whole);
                json::Value object = json::Value::object();
                for (const auto& [key, element] : kind) {
                    object[key] = taggedAt(element, inner + 1, whole);
                }
                return escaped ? json::Value{{"$dictionary", std::move(object)}} : object;
            }
        },
        value.value);
}

// Reads a tagged form back. Integer, unsigned and floating JSON numbers all become a double, so
// the stored type does not depend on how the number was written.
SettingsValue untaggedAt(const json::Value& value, int depth) {
    switch (value.type()) {
    case json::Value::value_t::string:
        return value.get<std::string>();
    case json::Value::value_t::boolean:
        return value.get<bool>();
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_float:
        return value.get<double>();
    case json::Value::value_t::array: {
        checkDepth(depth, SettingsError::Kind::invalidJSON, "the value is");
        SettingsArray array;
        array.reserve(value.size());
        for (const json::Value& element : value) {
            array.push_back(untaggedAt(element, depth + 1));
        }
        return array;
    }
    case json::Value::value_t::object: {
        checkDepth(depth, SettingsError::Kind::invalidJSON, "the value is");
        const json::Value* members = &value;
        int membersDepth = depth + 1;
        // Only an object with a single member whose key starts with "$" is a tag. A larger object
        // with such a key takes the else branch and is refused there, since taggedAt() always
        // wraps those dictionaries.
        if (value.size() == 1 && value.begin().key().starts_with("$")) {
            const std::string& tag = value.begin().key();
            const json::Value& inner = value.begin().value();
            if (tag == "$date") {
                if (!inner.is_number()) {
                    invalidJSON("\"$date\" expects a number");
                }
                return SettingsDate{inner.get<double>()};
            }
            if (tag == "$data") {
                if (!inner.is_string()) {
                    invalidJSON("\"$data\" expects a base64 string");
                }
                return SettingsData{decodeBase64(inner.get<std::string>())};
            }
            if (tag != "$dictionary" || !inner.is_object()) {
                invalidJSON("\"" + tag + "\" is not a tag (\"$date\", \"$data\" or \"$dictionary\" with an object)");
            }
            // The wrapper object is one level and its inner object another, so members start two
            // levels down, as taggedAt() counts them when it writes.
            checkDepth(depth + 1, SettingsError::Kind::invalidJSON, "the value is");
            members = &inner;
            membersDepth = depth + 2;
        } else {
            for (const auto& [key, element] : value.items()) {
                if (key.starts_with("$")) {
                    invalidJSON("a dictionary with the key \"" + key + "\" must be written as {\"$dictionary\": ...}");
                }
            }
        }
        SettingsDictionary dictionary;
        for (const auto& [key, element] : members->items()) {
            dictionary.emplace(key, untaggedAt(element, membersDepth));
        }
        return dictionary;
    }
    default:
        // Reached by null and any JSON type not listed above.
        invalidJSON("a settings value is text, a Boolean, a number, an array, an object or a tagged form, not " +
                    std::string(value.type_name()));
    }
}

// The tagged form of the whole dictionary, shared by writeFile() through encodeDocument() and by
// snapshot().
json::Value document(const SettingsDictionary& values) {
    json::Value object = json::Value::object();
    for (const auto& [key, value] : values) {
        // The file's own object is the first level.
        object[key] = taggedAt(value, 1, "the file would be");
    }
    return object;
}

// The file's text; throws SettingsError (invalidValue) for text that is not UTF-8, nesting deeper
// than the codec reads back or a file larger than readFile() takes: either would be moved aside,
// all the other values with it, at the next start.
std::string encodeDocument(const SettingsDictionary& values) {
    std::string text;
    try {
        // The trailing newline is included in the size checked below, so any text accepted here is
        // within the limit readFile() reads.
        text = json::encode(document(values)) + "\n";
    } catch (const json::EncodingError& error) {
        throw SettingsError(SettingsError::Kind::invalidValue, {}, std::string("cannot store: ") + error.what());
    }
    if (text.size() > Settings::maxFileSize) {
        throw SettingsError(SettingsError::Kind::invalidValue, {},
                            "cannot store: the preferences would take " + std::to_string(text.size()) +
                                " bytes, more than " + std::to_string(Settings::maxFileSize));
    }
    return text;
}

} // namespace

// A standalone value counts from depth 0, because no file object surrounds it.
json::Value Settings::tagged(const SettingsValue& value) {
    return taggedAt(value, 0, "the tagged form would be");
}

SettingsValue Settings::untagged(const json::Value& value) {
    return untaggedAt(value, 0);
}

// ---- The file -------------------------------------------------------------------------------

Settings::Settings(InMemory) {}

Settings::~Settings() = default;

// Parents are created with default permissions, and the folder itself with mkdir so it gets 0700.
// A folder that already exists is accepted, and fchmod below resets its mode.
Settings::Settings(fs::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    if (folder_.has_parent_path()) {
        fs::create_directories(folder_.parent_path(), error);
        if (error) {
            fail(SettingsError::Kind::fileSystem, folder_.parent_path(), "create the folder", error.value());
        }
    }
    if (::mkdir(folder_.c_str(), folderMode) != 0 && errno != EEXIST) {
        fail(SettingsError::Kind::fileSystem, folder_, "create the folder", errno);
    }
    // The folder stays open so that every later openat, renameat and unlinkat works through this
    // descriptor rather than by resolving the path again.
    directory_ = std::make_unique<FileDescriptor>(
        ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory_->get() < 0) {
        // A link to a folder fails O_NOFOLLOW with ENOTDIR when combined with O_DIRECTORY.
        const int code = errno;
        // open's code is saved first because lstat may change errno. lstat then tells a link apart
        // from other failures, reporting it as the symbolicLink kind through ELOOP.
        struct stat status {};
        if (::lstat(folder_.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            failFile(folder_, "open the folder", ELOOP);
        }
        failFile(folder_, "open the folder", code);
    }
    if (::fchmod(directory_->get(), folderMode) != 0) {
        failFile(folder_, "set the permissions of", errno);
    }
    readFile();
}

void Settings::readFile() {
    const fs::path path = folder_ / fileName;
    // O_NONBLOCK keeps opening a FIFO from blocking, and the S_ISREG check below then refuses it.
    // A missing file is not an error: the values stay empty.
    const FileDescriptor file(::openat(directory_->get(), fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return;
        }
        failFile(path, "open", errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        failFile(path, "read", errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw SettingsError(SettingsError::Kind::fileSystem, path, path.string() + " is not a regular file");
    }
    // Read one byte past the cap, so that a larger file is known without reading all of it.
    std::string text;
    char buffer[65536];
    while (text.size() <= maxFileSize) {
        // Example: with maxFileSize 1,048,576 and 1,015,808 bytes already read, wanted is
        // min(65536, 32,769) = 32,769, so at most maxFileSize + 1 bytes are ever held.
        const std::size_t wanted = std::min(sizeof buffer, maxFileSize + 1 - text.size());
        const ssize_t count = ::read(file.get(), buffer, wanted);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failFile(path, "read", errno);
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    // The mode is reset to 0600 on every open, even for a file that is then moved aside.
    if (::fchmod(file.get(), fileMode) != 0) {
        failFile(path, "set the permissions of", errno);
    }
    if (text.size() > maxFileSize) {
        moveAside("larger than " + std::to_string(maxFileSize) + " bytes");
        return;
    }
    try {
        // A parse error or a bad tagged value throws, and the catches below move the file aside.
        // values_ is assigned only after every member has converted, so on failure it stays empty.
        const json::Value root = json::parse(text);
        if (!root.is_object()) {
            throw SettingsError(SettingsError::Kind::invalidJSON, path, "the file is not a JSON object");
        }
        SettingsDictionary values;
        for (const auto& [key, value] : root.items()) {
            values.emplace(key, untagged(value));
        }
        values_ = std::move(values);
    } catch (const json::DecodingError& error) {
        moveAside(error.what());
    } catch (const SettingsError& error) {
        moveAside(error.what());
    }
}

// Keeps the unreadable file for whoever wants to look at it; the values start empty.
void Settings::moveAside(const std::string& reason) {
    // renameAside returns the name it chose, or nothing when it fails. In that case errno is
    // reported and the throw ends construction, with the file still in place.
    const auto name = renameAside(directory_->get(), fileName, ".corrupt");
    if (!name) {
        failFile(folder_ / fileName, "move aside", errno);
    }
    // The reason may quote the file's text and the path names the user: both stay private.
    settingsLog().error("settings.json in %s did not read (%s); moved it aside to %{public}s", folder_.string(), reason,
                   *name);
    movedAside_ = MovedAside{reason, *name};
}

// Writes a temporary file in the same folder, flushes it to the disk and renames it over the file,
// so a reader or a crash finds either the old file or the new one, never a part.
void Settings::writeFile(const SettingsDictionary& values) const {
    // Encoding runs before the in-memory check, so an in-memory object refuses exactly the values
    // a file-backed one would.
    const std::string text = encodeDocument(values);
    if (!directory_) {
        return;
    }
    const fs::path path = folder_ / fileName;
    // Unique to this write, so that two objects over the same folder never share a temporary file.
    static std::atomic<std::uint64_t> writes{0};
    const std::string temporaryName = "." + std::string(fileName) + "." + std::to_string(::getpid()) + "-" +
                                      std::to_string(++writes) + ".tmp";
    const fs::path temporaryPath = folder_ / temporaryName;
    const int folder = directory_->get();
    bool written = false;
    try {
        const FileDescriptor file(::openat(folder, temporaryName.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode));
        if (file.get() < 0) {
            failFile(temporaryPath, "create", errno);
        }
        // Set only once this call has created the file, so the catch removes the temporary file on
        // any later failure but never a file it did not make.
        written = true;
        if (::fchmod(file.get(), fileMode) != 0) {
            failFile(temporaryPath, "set the permissions of", errno);
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t count = ::write(file.get(), text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                failFile(temporaryPath, "write", errno);
            }
            done += static_cast<std::size_t>(count);
        }
        // Flushed before the rename so that, after a crash, the new name never points at data that
        // was still only in memory.
        if (::fsync(file.get()) != 0) {
            failFile(temporaryPath, "flush", errno);
        }
        if (::renameat(folder, temporaryName.c_str(), folder, fileName) != 0) {
            failFile(path, "replace", errno);
        }
    } catch (...) {
        if (written) {
            ::unlinkat(folder, temporaryName.c_str(), 0);
        }
        throw;
    }
    // The rename is durable once the folder is; the new file is in place either way.
    ::fsync(folder);
}

void Settings::replace(SettingsDictionary values) {
    // Callers hold lock_, so other threads see the write and the swap as one step; values_ changes
    // only if writeFile returns.
    writeFile(values);
    values_ = std::move(values);
}

// ---- Values ---------------------------------------------------------------------------------

fs::path Settings::defaultFolder() {
    return defaultFolder(UserFolders::environment("XDG_CONFIG_HOME"), UserFolders::home());
}

fs::path Settings::defaultFolder(const std::optional<std::string>& xdgConfigHome,
                                 const std::optional<std::string>& home) {
    return UserFolders::base(xdgConfigHome, home, ".config") / "Ostrel";
}

std::optional<SettingsValue> Settings::get(std::string_view key) const {
    // Returns a copy, so the value stays valid after the lock is released and later changes do not
    // touch it.
    const std::lock_guard guard(lock_);
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace {

template <class T>
std::optional<T> typed(const std::optional<SettingsValue>& value) {
    // A missing key gives nothing, and so does a null result from as<T>().
    if (value) {
        if (const T* found = value->as<T>()) {
            return *found;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> Settings::text(std::string_view key) const {
    return typed<std::string>(get(key));
}

std::optional<bool> Settings::boolean(std::string_view key) const {
    return typed<bool>(get(key));
}

std::optional<double> Settings::number(std::string_view key) const {
    return typed<double>(get(key));
}

std::optional<Date> Settings::date(std::string_view key) const {
    const auto found = typed<SettingsDate>(get(key));
    return found ? std::optional<Date>(found->seconds) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Settings::data(std::string_view key) const {
    auto found = typed<SettingsData>(get(key));
    // The bytes are moved out of the local copy rather than copied a second time.
    return found ? std::optional(std::move(found->bytes)) : std::nullopt;
}

void Settings::set(std::string_view key, SettingsValue value) {
    const std::lock_guard guard(lock_);
    // Changes a copy, so a failed write leaves values_ as it was.
    SettingsDictionary values = values_;
    values.insert_or_assign(std::string(key), std::move(value));
    replace(std::move(values));
}

void Settings::remove(std::string_view key) {
    const std::lock_guard guard(lock_);
    const auto found = values_.find(key);
    // A missing key writes nothing, so removing it cannot fail.
    if (found == values_.end()) {
        return;
    }
    SettingsDictionary values = values_;
    values.erase(std::string(key));
    replace(std::move(values));
}

std::vector<std::string> Settings::keys() const {
    const std::lock_guard guard(lock_);
    std::vector<std::string> result;
    result.reserve(values_.size());
    for (const auto& [key, value] : values_) {
        result.push_back(key);
    }
    return result;
}

json::Value Settings::snapshot() const {
    const std::lock_guard guard(lock_);
    // Built under the lock, so the snapshot reflects a single state of values_ even while other
    // threads call set().
    return document(values_);
}

} // namespace ostrel
