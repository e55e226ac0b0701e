/*
 * Works out where this copy's resources and helper programs lie from the executable's path, and
 * answers deployment values from the environment first and Settings second. The static path
 * functions share one test: the executable's folder is named bin and has share/ostrel beside it.
 * helperProgram reuses that test before it looks in lib/ostrel. The environment is a function, so
 * a caller may pass any lookup in place of getenv.
 */
#include "platform/AppInfo.hpp"

#include "platform/Settings.hpp"

#include <cstdlib>
#include <unistd.h>

namespace ostrel {

AppInfo::Environment AppInfo::processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    };
}

std::optional<std::string> AppInfo::nonEmpty(const Environment& environment, const std::string& name) {
    auto value = environment(name);
    // An empty value counts as unset, so a variable set to "" falls through just like a missing
    // one.
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

AppInfo::AppInfo(std::optional<std::string> version, std::filesystem::path resourceFolder, const Settings& settings,
                 Environment environment)
    : version_(version && !version->empty() ? std::move(*version) : std::string("dev")),
      resourceFolder_(std::move(resourceFolder)), settings_(settings), environment_(std::move(environment)) {}

std::optional<std::filesystem::path> AppInfo::installedResourceFolder(const std::filesystem::path& executable) {
    // Example: /usr/bin/ostrel gives /usr/share/ostrel when that folder exists; build/ostrel has
    // no bin parent and gives nothing.
    if (executable.parent_path().filename() != "bin") {
        return std::nullopt;
    }
    const std::filesystem::path folder = executable.parent_path().parent_path() / "share" / "ostrel";
    // The error_code form keeps a permission or lookup failure from throwing; such a failure reads
    // as no folder.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

std::filesystem::path AppInfo::resourceFolder(const std::optional<std::filesystem::path>& executable,
                                              const std::filesystem::path& sourceResources) {
    if (executable) {
        if (auto installed = installedResourceFolder(*executable)) {
            return *installed;
        }
    }
    return sourceResources;
}

std::filesystem::path AppInfo::helperProgram(const std::filesystem::path& executable, std::string_view name) {
    if (installedResourceFolder(executable)) {
        const std::filesystem::path installed = executable.parent_path().parent_path() / "lib" / "ostrel" / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(installed, error)) {
            return installed;
        }
    }
    // This is also the answer when the installed layout exists but lib/ostrel has no such helper.
    return executable.parent_path() / name;
}

pid_t AppInfo::pid() const {
    return ::getpid();
}

std::string AppInfo::info(const std::string& key) const {
    // An empty std::function would throw bad_function_call if called, so it is skipped and
    // Settings answers.
    if (environment_) {
        if (auto value = environment_(key); value && !value->empty()) {
            return std::move(*value);
        }
    }
    return settings_.text(key).value_or("");
}

} // namespace ostrel
