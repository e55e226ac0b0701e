/*
 * Reads each window's document again, compares it with what is stored under that window's id, and
 * stores the new value, collecting the ids that differ.
 */
#include "platform/linux/ShownDocuments.hpp"

namespace ostrel {

std::vector<std::uint64_t> ShownDocuments::changed(const std::vector<WindowElement>& windows, const Read& read) {
    std::vector<std::uint64_t> changed;
    for (const WindowElement& window : windows) {
        std::optional<std::string> document = read(window);
        std::lock_guard guard(lock_);
        const auto known = documents_.find(window.id);
        // A window seen for the first time counts only if it shows a document. A known window
        // counts on any difference, including gaining or losing one.
        if (known == documents_.end() ? document.has_value() : known->second != document) {
            changed.push_back(window.id);
        }
        documents_[window.id] = std::move(document);
    }
    return changed;
}

} // namespace ostrel
