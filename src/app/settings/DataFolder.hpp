#pragma once

#include "platform/Workspace.hpp"

#include <optional>
#include <string>

// How Ostrel's data folder is shown when no file manager answers on the session bus. A desktop
// without a file manager often lists its web browser as the app for folders, and the desktop's
// opener hands a folder it has no app for to the browser as well: the folder came up as a page of
// the browser. Only an app that opens folders and is not the browser shows it; otherwise the
// student is told where it is (and its path is copied for them).
namespace ostrel::DataFolder {

// The id of the app that shows the existing folder at path: the desktop's app for it, unless that
// is the default app of web pages ("https" or "http"). None when nothing else opens folders.
std::optional<std::string> handler(const Workspace& workspace, const std::string& folder);

// What the student is told when nothing shows the folder: the first line, and the second with the
// folder's path.
inline constexpr std::string_view noFileManager = "There's no file manager on this computer to show it";
std::string copiedText(const std::string& folder);

} // namespace ostrel::DataFolder
