/*
 * Builds a ScratchDesktop's folders and the name-lookup function that tests pass as an
 * AppInfo::Environment. It also provides helpers that place a named pipe, a symbolic link or a
 * sparse file with one long line. Each helper creates the parent folders first.
 */
#include "support/ScratchDesktop.hpp"

#include "core/foundation/FileDescriptor.hpp"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::test {

namespace fs = std::filesystem;

ScratchDesktop::ScratchDesktop() {
    // create_directories succeeds when the folder already exists.
    for (const fs::path& folder : {home(), config(), systemConfig(), data(), systemData()}) {
        fs::create_directories(folder);
    }
}

AppInfo::Environment ScratchDesktop::environment(std::map<std::string, std::string> more) const {
    // map::insert keeps keys already present, so a HOME or XDG variable passed in more overrides
    // the scratch value.
    more.insert({{"HOME", home().string()},
                 {"XDG_CONFIG_HOME", config().string()},
                 {"XDG_CONFIG_DIRS", systemConfig().string()},
                 {"XDG_DATA_HOME", data().string()},
                 {"XDG_DATA_DIRS", systemData().string()}});
    return environmentOf(std::move(more));
}

AppInfo::Environment environmentOf(std::map<std::string, std::string> variables) {
    // The map is moved into the lambda, so the environment owns its variables and outlives the
    // argument.
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

void makePipe(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // mkfifo fails, and this throws, when anything already exists at path.
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo failed for " + path.string());
    }
}

void makeLink(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    // The target need not exist, so a dangling link can be made.
    fs::create_symlink(target, link);
}

void writeWithLongLine(const fs::path& path, const std::string& before, std::size_t length, const std::string& after) {
    fs::create_directories(path.parent_path());
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // offset is where after begins: before "a\n" (2 bytes) with length 1000 puts it at 1002.
    const auto offset = static_cast<off_t>(before.size() + length);
    // ftruncate extends the file past the written bytes, and the gap reads back as zeros. pwrite
    // then places after at offset: 1002 + 3 = 1005 bytes for after "\nb\n".
    if (file.get() < 0 || ::write(file.get(), before.data(), before.size()) != static_cast<ssize_t>(before.size()) ||
        ::ftruncate(file.get(), offset + static_cast<off_t>(after.size())) != 0 ||
        ::pwrite(file.get(), after.data(), after.size(), offset) != static_cast<ssize_t>(after.size())) {
        throw std::runtime_error("could not write " + path.string());
    }
}

} // namespace ostrel::test
