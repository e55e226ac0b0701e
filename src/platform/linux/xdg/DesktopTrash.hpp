#pragma once

#include "core/foundation/Date.hpp"
#include "platform/AppInfo.hpp"
#include "platform/OperationError.hpp"

#include <filesystem>

namespace ostrel {

// Something that could not be put into the trash; what() is a short sentence.
class TrashError : public OperationError {
public:
    using OperationError::OperationError;
};

// The user's trash in the freedesktop.org layout, which every desktop's file manager shows and can
// restore from: the item under `files/NAME` and, beside it,
// `info/NAME.trashinfo` saying where it came from and when. NAME is the item's own name, or that
// name with ".2", ".3", ... when the trash holds one of that name already; the info file is made
// first and exclusively, so two trashers never take the same name.
//
// An item on another file system than the trash is copied in and then removed, as the file managers
// do for the home trash; a failure on the way leaves the item where it was.
//
// Holds only the trash folder's path. Safe on any thread; two trashers at once get different names.
class DesktopTrash {
public:
    // $XDG_DATA_HOME/Trash when that is absolute, else $HOME/.local/share/Trash.
    static std::filesystem::path userFolder(const AppInfo::Environment& environment);

    explicit DesktopTrash(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // Moves item into the trash, recording originalPath (absolute) as where it was and `when` (local
    // time of this process) as its deletion date; originalPath is item itself unless the caller
    // moved it aside first. Returns the item's path inside the trash. Throws TrashError; the item
    // is then where it was, and no info file is left behind.
    std::filesystem::path put(const std::filesystem::path& item, const std::filesystem::path& originalPath,
                              Date when) const;

    // The info file's text for an item from originalPath trashed at `when`.
    static std::string infoText(const std::filesystem::path& originalPath, Date when);

private:
    std::filesystem::path folder_;
};

} // namespace ostrel
