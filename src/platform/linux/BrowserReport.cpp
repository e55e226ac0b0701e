#include "platform/linux/BrowserReport.hpp"

#include "core/foundation/Json.hpp"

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

bool saysPrivate(const json::Value& object) {
    const auto found = object.find("private");
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The fields of a report that is not private, read from object into report.
void readTab(const json::Value& object, BrowserReport& report) {
    report.browser = field<std::string>(object, "browser");
    report.windowFocused = field<bool>(object, "windowFocused");
    report.url = field<std::string>(object, "url");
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
    readTab(object, report);
    return report;
}

} // namespace ostrel
