#include "platform/linux/browser/BrowserReport.hpp"

#include "core/browsing/WebPage.hpp"
#include "core/foundation/Json.hpp"

#include <algorithm>
#include <cctype>

namespace ostrel {

namespace {

json::Value parseObject(std::string_view text) {
    try {
        json::Value value = json::parse(text);
        if (value.is_object()) {
            return value;
        }
    } catch (const json::DecodingError& error) {
        throw BrowserReportError(std::string("not JSON: ") + error.what());
    }
    throw BrowserReportError("not a JSON object");
}

template <class T>
T field(const json::Value& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw BrowserReportError(std::string("no \"") + key + "\"");
    }
    if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) {
            throw BrowserReportError(std::string("\"") + key + "\" is not true or false");
        }
    } else {
        if (!found->is_string()) {
            throw BrowserReportError(std::string("\"") + key + "\" is not text");
        }
    }
    return found->get<T>();
}

bool saysTrue(const json::Value& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

bool saysPrivate(const json::Value& object) { return saysTrue(object, "private"); }

bool isSchemeText(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    return std::ranges::all_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// The URL without "user:password@". Browsers hand over the URLs they canonicalised, which our
// strict reader takes; a text it refuses still loses all before the last "@" of its authority, the
// way browsers split such a text, so that no credential passes whatever the text.
std::string withoutCredentials(std::string_view url) {
    if (auto strict = WebPage::withoutCredentials(url)) {
        return *std::move(strict);
    }
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos || !isSchemeText(url.substr(0, separator))) {
        return std::string(url);
    }
    const std::size_t start = separator + 3;
    const std::size_t end = std::min(url.find_first_of("/?#\\", start), url.size());
    const std::size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    return std::string(url.substr(0, start)).append(url.substr(start + at + 1));
}

// The fields of a report that is not private, read from object into report. Credentials in the
// tab's URL are dropped here, so nothing after the parse (the host's line, the application's record,
// the developer tool, a log) ever holds them.
void readTab(const json::Value& object, BrowserReport& report) {
    report.browser = field<std::string>(object, "browser");
    report.windowFocused = field<bool>(object, "windowFocused");
    report.url = withoutCredentials(field<std::string>(object, "url"));
    report.title = field<std::string>(object, "title");
}

} // namespace

std::string_view toString(BrowserFamily family) {
    return family == BrowserFamily::firefox ? "firefox" : "chromium";
}

std::optional<BrowserFamily> browserFamilyFrom(std::string_view text) {
    if (text == "chromium") {
        return BrowserFamily::chromium;
    }
    if (text == "firefox") {
        return BrowserFamily::firefox;
    }
    return std::nullopt;
}

BrowserReport BrowserReport::fromMessage(BrowserFamily family, std::string_view message) {
    const json::Value object = parseObject(message);
    BrowserReport report;
    report.family = family;
    // Whatever else a private window's message held, none of it is kept.
    if (saysPrivate(object) || (object.contains("incognito") && field<bool>(object, "incognito"))) {
        report.isPrivate = true;
        return report;
    }
    if (saysTrue(object, "hello")) {
        report.hello = true;
        report.browser = field<std::string>(object, "browser");
        return report;
    }
    (void)field<bool>(object, "incognito");
    readTab(object, report);
    return report;
}

std::string BrowserReport::browserKey() const {
    return desktopID.empty() ? std::string(toString(family)) : desktopID;
}

std::string BrowserReport::line() const {
    json::Value object{{"family", std::string(toString(family))}};
    if (!desktopID.empty()) {
        object["desktopId"] = desktopID;
    }
    if (isPrivate) {
        object["private"] = true;
    } else if (hello) {
        object["hello"] = true;
        object["browser"] = browser;
    } else {
        object["browser"] = browser;
        object["windowFocused"] = windowFocused;
        object["url"] = url;
        object["title"] = title;
    }
    return json::encode(object);
}

BrowserReport BrowserReport::fromLine(std::string_view line) {
    const json::Value object = parseObject(line);
    const std::optional<BrowserFamily> family = browserFamilyFrom(field<std::string>(object, "family"));
    if (!family) {
        throw BrowserReportError("no browser family of ours");
    }
    BrowserReport report;
    report.family = *family;
    if (object.contains("desktopId")) {
        report.desktopID = field<std::string>(object, "desktopId");
    }
    if (saysPrivate(object)) {
        report.isPrivate = true;
        return report;
    }
    if (saysTrue(object, "hello")) {
        report.hello = true;
        report.browser = field<std::string>(object, "browser");
        return report;
    }
    readTab(object, report);
    return report;
}

} // namespace ostrel
