#pragma once

#include "Options.hpp"
#include "platform/Settings.hpp"

#include <memory>

namespace ostrel::dev {

// What a command does with the preferences in --config DIR.
enum class ConfigUse {
    // Stores there: DIR is created (0700) when missing and kept, so what the command stores, the
    // network salt among it, is there at the next run.
    keep,
    // Only reads: a missing DIR reads as the defaults and nothing is created.
    look,
};

// The preferences of a command: those in --config DIR as `use` says, or without the option
// preferences held in memory for this run only. A folder or file that cannot be used is the
// command's error. The one definition every command shares: two that differed once made one
// command keep nothing.
std::unique_ptr<Settings> commandSettings(const Options& options, ConfigUse use = ConfigUse::keep);

} // namespace ostrel::dev
