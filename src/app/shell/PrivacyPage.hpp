#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ostrel {

// Our privacy page, shipped with the application ("Privacy/privacy.html" in its resources) and
// opened in the user's browser from the chat's "What I see" link and from Settings. Shipped rather
// than hosted so that it says what this very copy does, also offline.
//
// Threading: any thread; it only looks at the disk.
namespace PrivacyPage {

// The page is not where the resources should hold it (a broken install).
struct Missing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The page's file URL under resourceFolder. Throws Missing when the file is not there, so a
// caller never hands the browser an address that shows an error page.
std::string url(const std::filesystem::path& resourceFolder);

} // namespace PrivacyPage

} // namespace ostrel
