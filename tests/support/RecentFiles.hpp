#pragma once

#include <filesystem>
#include <glib.h>
#include <stdexcept>
#include <string>

namespace ostrel::test {

// Adds a recently used file to the xbel list at list through GLib's own bookmark file API, as GTK
// and the desktop do for an app that opened it: the app's name and its command ("mousepad %u",
// which GLib keeps quoted). The list is made when missing.
inline void addRecentFile(const std::filesystem::path& list, const std::filesystem::path& file,
                          const std::string& appName, const std::string& exec,
                          const std::string& mimeType = "text/plain") {
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    GError* error = nullptr;
    if (std::filesystem::exists(list) && !g_bookmark_file_load_from_file(bookmarks, list.c_str(), &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        g_bookmark_file_free(bookmarks);
        throw std::runtime_error("cannot load " + list.native() + ": " + message);
    }
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        g_bookmark_file_free(bookmarks);
        throw std::runtime_error("no URI for " + file.native());
    }
    g_bookmark_file_set_mime_type(bookmarks, uri, mimeType.c_str());
    g_bookmark_file_add_application(bookmarks, uri, appName.c_str(), exec.c_str());
    g_free(uri);
    std::filesystem::create_directories(list.parent_path());
    const bool saved = g_bookmark_file_to_file(bookmarks, list.c_str(), &error);
    const std::string message = error != nullptr ? error->message : "";
    g_clear_error(&error);
    g_bookmark_file_free(bookmarks);
    if (!saved) {
        throw std::runtime_error("cannot save " + list.native() + ": " + message);
    }
}

} // namespace ostrel::test
