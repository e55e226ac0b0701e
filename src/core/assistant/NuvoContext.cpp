#include "core/assistant/NuvoContext.hpp"

#include "core/foundation/Utf8.hpp"

#include <algorithm>

namespace ostrel {

namespace {

std::string repaired(const std::string& text) {
    return repairUtf8(text);
}

std::optional<std::string> repaired(const std::optional<std::string>& text) {
    return text ? std::optional<std::string>(repairUtf8(*text)) : std::nullopt;
}

std::vector<std::string> repaired(const std::vector<std::string>& texts) {
    std::vector<std::string> result;
    result.reserve(texts.size());
    std::transform(texts.begin(), texts.end(), std::back_inserter(result),
                   [](const std::string& text) { return repairUtf8(text); });
    return result;
}

template <class T>
std::vector<T> listAt(const json::ObjectReader& reader, std::string_view key) {
    return reader.value<std::vector<T>>(key, {});
}

} // namespace

json::Value NuvoContext::App::toJSON() const {
    return json::ObjectWriter()
        .set("name", repaired(name))
        .set("bundleID", repaired(bundleID))
        .set("window", repaired(window))
        .set("hidden", hidden)
        .done();
}

NuvoContext::App NuvoContext::App::fromJSON(const json::Value& value) {
    const json::ObjectReader reader(value);
    return {reader.required<std::string>("name"), reader.required<std::string>("bundleID"),
            reader.optional<std::string>("window"), reader.value<bool>("hidden", false)};
}

json::Value NuvoContext::Event::toJSON() const {
    return json::ObjectWriter().set("title", repaired(title)).set("when", repaired(when)).done();
}

NuvoContext::Event NuvoContext::Event::fromJSON(const json::Value& value) {
    const json::ObjectReader reader(value);
    return {reader.required<std::string>("title"), reader.required<std::string>("when")};
}

json::Value NuvoContext::RoutineSummary::toJSON() const {
    return json::ObjectWriter()
        .set("id", repaired(id))
        .set("name", repaired(name))
        .set("items", repaired(items))
        .done();
}

NuvoContext::RoutineSummary NuvoContext::RoutineSummary::fromJSON(const json::Value& value) {
    const json::ObjectReader reader(value);
    return {reader.required<std::string>("id"), reader.required<std::string>("name"),
            listAt<std::string>(reader, "items")};
}

json::Value NuvoContext::toJSON() const {
    return json::ObjectWriter()
        .set("now", repaired(now))
        .set("frontApp", repaired(frontApp))
        .set("openApps", openApps)
        .set("browserTab", repaired(browserTab))
        .set("events", events)
        .set("routines", routines)
        .set("installedApps", repaired(installedApps))
        .set("screenshotAttached", screenshotAttached)
        .done();
}

std::string NuvoContext::promptText() const {
    try {
        return json::encode(toJSON(), {.pretty = true, .escapeSlashes = false});
    } catch (const std::exception&) {
        // Nothing in the record can fail to encode once its texts are repaired; should that ever
        // change, the request still goes out, only without the context.
        return "{}";
    }
}

NuvoContext NuvoContext::fromJSON(const json::Value& value) {
    const json::ObjectReader reader(value);
    NuvoContext context;
    context.now = reader.required<std::string>("now");
    context.frontApp = reader.optional<std::string>("frontApp");
    context.openApps = listAt<App>(reader, "openApps");
    context.browserTab = reader.optional<std::string>("browserTab");
    context.events = listAt<Event>(reader, "events");
    context.routines = listAt<RoutineSummary>(reader, "routines");
    context.installedApps = listAt<std::string>(reader, "installedApps");
    context.screenshotAttached = reader.value<bool>("screenshotAttached", false);
    return context;
}

} // namespace ostrel
