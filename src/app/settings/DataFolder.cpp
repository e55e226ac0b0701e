/*
 * Chooses the app that shows Ostrel's data folder, refusing the desktop's web browser, and words
 * the message shown when no app qualifies.
 */
#include "app/settings/DataFolder.hpp"

namespace ostrel::DataFolder {

std::optional<std::string> handler(const Workspace& workspace, const std::string& folder) {
    std::optional<std::string> app = workspace.documentHandler(folder);
    if (!app) {
        return std::nullopt;
    }
    // Either scheme's default app matching is enough to refuse.
    for (const char* scheme : {"https", "http"}) {
        if (workspace.defaultHandler(scheme) == app) {
            return std::nullopt;
        }
    }
    return app;
}

std::string copiedText(const std::string& folder) {
    return "Ostrel keeps its data in " + folder + ". The path is copied, so you can paste it where you need it.";
}

} // namespace ostrel::DataFolder
