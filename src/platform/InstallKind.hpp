#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel {

// How this copy of the application came onto the computer, which decides how it is updated: the
// Debian package (a newer package, or the package manager where a repository offers one), the
// portable archive (a newer archive), or a build of the sources (a newer build).
//
// Each package says what it is in one line of the file "install-kind" among its resources
// (share/ostrel, written when CPack makes it); a build folder, or `cmake --install` of one, has none.
enum class InstallKind { debianPackage, portable, fromSource };

// The file's name in the resource folder, and its words.
inline constexpr std::string_view installKindFile = "install-kind";
std::string_view toString(InstallKind kind);
std::optional<InstallKind> installKindFromString(std::string_view text);

// The kind the resources in resourceFolder declare; fromSource when the file is missing, unreadable
// or says something else. Any thread: it only reads a small file.
InstallKind installKindOf(const std::filesystem::path& resourceFolder);

} // namespace ostrel
