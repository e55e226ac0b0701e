#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// A message from our browser extension that is not a report (not JSON, a missing or mistyped field).
class BrowserReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The two kinds of browser our extension runs in: one extension source serves both, but each kind
// loads it, names it and starts our native messaging host its own way.
enum class BrowserFamily { chromium, firefox };

std::string_view toString(BrowserFamily family);
std::optional<BrowserFamily> browserFamilyFrom(std::string_view text);

// What the extension told of the focused window's active tab. A private (incognito) window tells
// nothing but that it is private: such a report holds no browser, address or title. A hello tells
// only that the extension runs in that browser (said when it starts, and by our host when it
// reaches the application again): it holds the browser's name and no tab.
struct BrowserReport {
    BrowserFamily family = BrowserFamily::chromium;
    bool isPrivate = false;
    std::string browser; // the browser's own name for itself ("chromium", "firefox")
    bool windowFocused = false;
    std::string url;
    std::string title;
    // The desktop id of the browser that sent it ("chromium", "google-chrome", "firefox-esr"), as
    // our host learnt it; the family's name when the host could not tell. A private window's
    // report keeps it: it says which browser is private, nothing of the window.
    std::string desktopID;
    bool hello = false;

    friend bool operator==(const BrowserReport&, const BrowserReport&) = default;

    // The extension's message {browser, windowFocused, incognito, url, title}, {"private": true} or
    // {"hello": true, browser}, from a browser of that family. An incognito message keeps nothing but its privacy; a URL loses
    // its "user:password@" here and in fromLine. Throws BrowserReportError for anything else.
    static BrowserReport fromMessage(BrowserFamily family, std::string_view message);

    // The browser the report is kept under: its desktop id, else its family's name.
    std::string browserKey() const;

    // The one line (compact JSON, no line feed) the host hands the application, and back.
    std::string line() const;
    static BrowserReport fromLine(std::string_view line);
};

} // namespace ostrel
