#pragma once

#include <optional>
#include <string>

namespace ostrel {

// Renames the entry `name` of the folder open as `directory` to name + tag + "-N", with the first N
// from 1 that no entry of the folder has, and gives the new name. Nothing is ever replaced: a name
// taken meanwhile moves on to the next N. Gives nothing, with errno set, when the rename fails for
// another reason (the entry is gone, the folder cannot be written).
//
// For a file that cannot be read: renamed rather than deleted, it is kept for whoever wants to look
// at it, and the next start begins afresh.
std::optional<std::string> renameAside(int directory, const std::string& name, const std::string& tag);

} // namespace ostrel
