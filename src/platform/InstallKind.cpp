/*
 * Maps install kinds to their words, and reads the word from a resource file, falling back to
 * fromSource.
 */
#include "platform/InstallKind.hpp"

#include "platform/BoundedFile.hpp"

#include <string>

namespace ostrel {

std::string_view toString(InstallKind kind) {
    switch (kind) {
    case InstallKind::debianPackage:
        return "debian";
    case InstallKind::portable:
        return "portable";
    case InstallKind::fromSource:
        return "source";
    }
    // Reached only for a value outside the enum.
    return "source";
}

std::optional<InstallKind> installKindFromString(std::string_view text) {
    for (const InstallKind kind : {InstallKind::debianPackage, InstallKind::portable, InstallKind::fromSource}) {
        if (text == toString(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

InstallKind installKindOf(const std::filesystem::path& resourceFolder) {
    std::string text;
    try {
        text = BoundedFile::text(resourceFolder / installKindFile, BoundedFile::LongLines::refuse, 256);
    } catch (const BoundedFileError&) {
        return InstallKind::fromSource;
    }
    // Trailing newlines, carriage returns and spaces are removed, so "portable\r\n" reads as
    // portable; leading spaces stay, and the match is exact and case-sensitive.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return installKindFromString(text).value_or(InstallKind::fromSource);
}

} // namespace ostrel
