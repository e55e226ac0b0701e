#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ostrel {

class Settings;

// What the application knows about itself: its identifier, version, process and resources, and
// the few deployment values ("info" keys, such as the address scores are mailed to) that a release
// is packaged with. Holds no state of its own beyond what it is given; safe from any thread as long as
// the environment lookup is.
class AppInfo {
public:
    // The value of an environment variable, or nothing when it is not set.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // The process's environment (getenv).
    static Environment processEnvironment();
    // The value of name in environment, or nothing when it is unset or empty (as the desktop's
    // conventions read an empty variable).
    static std::optional<std::string> nonEmpty(const Environment& environment, const std::string& name);

    // version: the release's version text ("dev" when absent or empty); resourceFolder: where the
    // application's read-only resources are; settings: not owned, must outlive this object.
    AppInfo(std::optional<std::string> version, std::filesystem::path resourceFolder, const Settings& settings,
            Environment environment = processEnvironment());

    // Where the application's own files lie, relative to its executable. Installed (`cmake
    // --install`, the Debian package) and in the portable release folder, which has the same
    // layout, the program is bin/ostrel, its read-only files are in share/ostrel beside bin and its
    // helper programs in lib/ostrel. In a build folder none of that exists.
    //
    // share/ostrel beside the executable's bin folder, when that folder exists.
    static std::optional<std::filesystem::path> installedResourceFolder(const std::filesystem::path& executable);
    // Where this copy's resources are: the installed folder above when there is one, else
    // sourceResources, the source tree's folder a build folder's program reads them from.
    static std::filesystem::path resourceFolder(const std::optional<std::filesystem::path>& executable,
                                                const std::filesystem::path& sourceResources);
    // The helper program name: lib/ostrel/name of the installed layout when it is there, else name
    // beside the executable (a build folder builds both into one folder).
    static std::filesystem::path helperProgram(const std::filesystem::path& executable, std::string_view name);

    // The desktop-file id, also the application's id on the bus.
    static std::string_view applicationID() { return "org.ostrel.Ostrel"; }

    const std::string& version() const { return version_; }
    pid_t pid() const;
    const std::filesystem::path& resourceFolder() const { return resourceFolder_; }

    // The deployment value under key: the environment variable of that name when it is set and not
    // empty, else the text stored in Settings under key, else "".
    std::string info(const std::string& key) const;

private:
    std::string version_;
    std::filesystem::path resourceFolder_;
    const Settings& settings_;
    Environment environment_;
};

} // namespace ostrel
