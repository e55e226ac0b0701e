/*
 * Turns a desktop entry's Exec value into an argument vector and starts it without a shell. split
 * applies only the quoting rules. argv runs split, then expands field codes from an ExecFields,
 * with asPath deciding which targets %f and %F may pass. takesTargets first runs argv as a
 * validity check, then scans for target codes. spawnDetached takes a non-empty vector such as argv
 * returns, resolves its program with findProgram and its working folder with startFolder, then
 * starts it with posix_spawn; both lookups read PATH and HOME from the given environment, while
 * the child gets this process's own environ.
 */
#include "platform/linux/xdg/DesktopExec.hpp"

#include "platform/SpawnAttributes.hpp"

#include "core/foundation/Url.hpp"
#include "core/foundation/UserFolders.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The environment every child receives, whatever AppInfo::Environment the caller passes for the
// lookups.
extern char** environ;

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// The blanks that separate arguments outside quotes; a carriage return or other space character
// stays part of an argument.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The path a target names for %f and %F, or nothing for a URL of another scheme.
std::optional<std::string> asPath(const std::string& target) {
    constexpr std::string_view fileScheme = "file://";
    if (target.size() >= fileScheme.size() && strncasecmp(target.c_str(), fileScheme.data(), fileScheme.size()) == 0) {
        // "file://host/path": only the local host's files are ours to pass.
        return localFilePath(target);
    }
    // Anything else is a URL only when a ':' comes before any '/': "mailto:x" has another scheme
    // and is left out, while "/tmp/a:b" and "notes.txt" are kept as paths.
    const auto colon = target.find(':');
    const auto slash = target.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        return std::nullopt; // another scheme
    }
    return target;
}

} // namespace

std::vector<std::string> DesktopExec::split(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    // One pass over exec; inArgument tells an empty quoted argument, which "" yields as "", from a
    // run of blanks, which yields nothing. Example: foo "a b" c gives foo, a b and c.
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (i + 1 == exec.size() || std::string_view("\"`$\\").find(exec[i + 1]) == std::string_view::npos) {
                    throw DesktopExecError("The app's command line has a backslash that escapes nothing.");
                }
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else if (blank(c)) {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted) {
        throw DesktopExecError("The app's command line has a quote that is never closed.");
    }
    // The last argument has no blank after it to close it.
    if (inArgument) {
        arguments.push_back(std::move(current));
    }
    // A value made only of blanks ends here with nothing; "" does not, since a quote starts an
    // argument.
    if (arguments.empty()) {
        throw DesktopExecError("The app has no command to start.");
    }
    return arguments;
}

std::vector<std::string> DesktopExec::argv(std::string_view exec, const ExecFields& fields) {
    std::vector<std::string> paths;
    for (const std::string& target : fields.targets) {
        if (auto path = asPath(target)) {
            paths.push_back(std::move(*path));
        }
    }
    // Values for a list code standing as a whole argument; an empty list adds no argument at all.
    const auto listFor = [&](char code) -> std::vector<std::string> {
        switch (code) {
        case 'F':
            return paths;
        case 'U':
            return fields.targets;
        case 'i':
            if (fields.icon.empty()) {
                return {};
            }
            return {"--icon", fields.icon};
        default:
            return {};
        }
    };
    std::vector<std::string> result;
    for (const std::string& argument : split(exec)) {
        // Only a whole-argument %F, %U or %i expands to a list; %f, %u and every code inside a
        // longer argument go through the loop below and give one value.
        if (argument.size() == 2 && argument[0] == '%' && (argument[1] == 'F' || argument[1] == 'U' || argument[1] == 'i')) {
            const auto values = listFor(argument[1]);
            result.insert(result.end(), values.begin(), values.end());
            continue;
        }
        std::string expanded;
        // An argument made only of codes that expand to nothing (a lone %f with no file, a
        // deprecated code) is dropped rather than passed as "".
        bool onlyCodes = true;
        bool gaveValue = false;
        // onlyCodes stays true while every character belongs to a code other than %%; gaveValue
        // records whether any code produced text. Example with no files: "%f" is dropped,
        // "--file=%f" becomes "--file=" and "%%" stays "%".
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%') {
                expanded += argument[i];
                onlyCodes = false;
                continue;
            }
            if (i + 1 == argument.size()) {
                throw DesktopExecError("The app's command line ends in a lone '%'.");
            }
            const char code = argument[++i];
            std::string value;
            switch (code) {
            case '%':
                value = "%";
                onlyCodes = false;
                break;
            case 'f':
            case 'F':
                // Inside a longer argument a list code gives only its first item, and %i gives the
                // bare icon name without --icon.
                value = paths.empty() ? "" : paths.front();
                break;
            case 'u':
            case 'U':
                value = fields.targets.empty() ? "" : fields.targets.front();
                break;
            case 'i':
                value = fields.icon;
                break;
            case 'c':
                value = fields.name;
                break;
            case 'k':
                value = fields.desktopFile;
                break;
            // The deprecated codes expand to nothing.
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break;
            default:
                throw DesktopExecError(std::string("The app's command line has an unknown field code '%") + code + "'.");
            }
            gaveValue = gaveValue || !value.empty();
            expanded += value;
        }
        if (onlyCodes && !gaveValue) {
            continue;
        }
        result.push_back(std::move(expanded));
    }
    // A first word that was dropped or was "" leaves nothing to run, as with "%f" alone and no
    // file, or "" foo.
    if (result.empty() || result.front().empty()) {
        throw DesktopExecError("The app has no command to start.");
    }
    return result;
}

bool DesktopExec::takesTargets(std::string_view exec) {
    try {
        // Run with empty fields only so that whatever argv refuses throws here; its result is
        // unused.
        argv(exec, ExecFields{});
        for (const std::string& argument : split(exec)) {
            // The bound i + 1 < size leaves a trailing '%' unread, and ++i steps over each code,
            // so "%%f" reads as %% then f, never as %f.
            for (std::size_t i = 0; i + 1 < argument.size(); ++i) {
                if (argument[i] != '%') {
                    continue;
                }
                const char code = argument[++i];
                if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                    return true;
                }
            }
        }
    } catch (const DesktopExecError&) {
    }
    return false;
}

std::optional<fs::path> DesktopExec::findProgram(const std::string& program, const AppInfo::Environment& environment) {
    if (program.empty()) {
        return std::nullopt;
    }
    // stat follows symbolic links, so a link to an executable regular file counts; access checks
    // execute permission for the real user and group.
    const auto runnable = [](const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    // A name holding a '/', relative or absolute, is checked as given with no PATH search; a
    // relative one resolves against the current folder.
    if (program.find('/') != std::string::npos) {
        return runnable(program) ? std::optional<fs::path>(program) : std::nullopt;
    }
    // An unset PATH and an empty one both fall back to the built-in list.
    std::string search = environment("PATH").value_or("");
    if (search.empty()) {
        search = "/usr/local/bin:/usr/bin:/bin";
    }
    std::size_t start = 0;
    // start <= size lets a trailing ':' give a final empty entry; "/usr/bin::/bin" yields
    // "/usr/bin", "" and "/bin", and the empty one is skipped below.
    while (start <= search.size()) {
        const auto end = std::min(search.find(':', start), search.size());
        const fs::path folder = search.substr(start, end - start);
        start = end + 1;
        // An empty or relative entry would run whatever sits in the current folder.
        if (!folder.is_absolute()) {
            continue;
        }
        if (fs::path candidate = folder / program; runnable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

fs::path DesktopExec::startFolder(const AppInfo::Environment& environment) {
    // HOME is tried before the account's home; each must name an existing folder by an absolute
    // path, and a check that fails counts as not a folder.
    for (const std::optional<std::string>& home : {environment("HOME"), UserFolders::accountHome()}) {
        std::error_code error;
        if (home && fs::path(*home).is_absolute() && fs::is_directory(*home, error)) {
            return *home;
        }
    }
    return "/";
}

pid_t DesktopExec::spawnDetached(const std::vector<std::string>& argv, const AppInfo::Environment& environment,
                                 Reaping reaping) {
    // Also refuses vectors that did not come from argv, whose checks these repeat.
    if (argv.empty() || argv.front().empty()) {
        throw DesktopExecError("The app has no command to start.");
    }
    const auto program = findProgram(argv.front(), environment);
    if (!program) {
        throw DesktopExecError("The program " + argv.front() + " is not installed.");
    }
    SpawnActions actions;
    SpawnAttributes attributes;
    // An empty mask and a full default set: with POSIX_SPAWN_SETSIGMASK and POSIX_SPAWN_SETSIGDEF
    // below, the child blocks no signal and has every signal at its default action.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // Threads of ours block signals and Qt installs handlers; the child must start clean.
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    // POSIX_SPAWN_SETSID puts the child in a new session and process group, apart from this
    // process's terminal.
    posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The file actions run in the child in this order before the program starts, replacing
    // descriptors 0 to 2 with /dev/null.
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string folder = startFolder(environment).string();
    // addchdir_np is a glibc extension; folder is a local, so its string lives until posix_spawn
    // has returned.
    posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());

    // The pointers borrow argv's strings and are only read until posix_spawn returns; the trailing
    // nullptr ends the list.
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(error).
    const int error = ::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(),
                                    arguments.data(), environ);
    if (error != 0) {
        throw DesktopExecError("Could not start " + argv.front() + ": " + std::strerror(error) + ".");
    }
    // With background reaping a detached thread waits for the child, retrying only on EINTR, so
    // the caller must not wait for this pid itself; with byCaller the caller must.
    if (reaping == Reaping::background) {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return pid;
}

} // namespace ostrel
