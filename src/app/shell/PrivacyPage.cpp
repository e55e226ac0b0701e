/*
 * Finds the shipped privacy page under the resource folder and turns its absolute, normalised path
 * into a file URL. The error_code check makes an unreadable path count as missing rather than
 * throw.
 */
#include "app/shell/PrivacyPage.hpp"

#include "core/foundation/Url.hpp"

#include <system_error>

namespace ostrel::PrivacyPage {

std::string url(const std::filesystem::path& resourceFolder) {
    const std::filesystem::path page = std::filesystem::absolute(resourceFolder / "Privacy" / "privacy.html");
    std::error_code error;
    if (!std::filesystem::is_regular_file(page, error)) {
        throw Missing("The privacy page is missing from " + resourceFolder.string() + ".");
    }
    return fileURL(page.lexically_normal().string());
}

} // namespace ostrel::PrivacyPage
