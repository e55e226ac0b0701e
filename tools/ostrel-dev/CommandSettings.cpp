/*
 * Chooses where a command's preferences live: in memory when --config is absent, or when it is
 * absent on disk and only looked at. Otherwise Settings is opened on that folder, and any failure
 * there becomes the command's usage error.
 */
#include "CommandSettings.hpp"

#include <exception>
#include <filesystem>
#include <string>

namespace ostrel::dev {

std::unique_ptr<Settings> commandSettings(const Options& options, ConfigUse use) {
    const auto folder = options.text("--config");
    if (!folder || (use == ConfigUse::look && !std::filesystem::exists(std::filesystem::symlink_status(*folder)))) {
        return std::make_unique<Settings>(Settings::inMemory);
    }
    try {
        return std::make_unique<Settings>(std::filesystem::path(*folder));
    } catch (const std::exception& failure) {
        throw options.error(std::string("--config: ") + failure.what());
    }
}

} // namespace ostrel::dev
