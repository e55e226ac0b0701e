#include "core/assistant/NuvoContext.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

NuvoContext physicsMorning() {
    NuvoContext context;
    context.now = "Monday 8 September 2025 at 09:55";
    context.frontApp = "firefox-esr";
    context.openApps = {{"Firefox ESR", "firefox-esr", "Physics notes", false},
                        {"Calculator", "org.gnome.Calculator", std::nullopt, true}};
    context.browserTab = "Physics notes \u2014 https://example.edu/a/b";
    context.events = {{"Physics", "today at 10:00"}};
    context.routines = {{"event:physics", "Physics", {"app:firefox-esr", "page:https://example.edu/physics?x=1"}}};
    context.installedApps = {"firefox-esr", "org.gnome.Calculator"};
    return context;
}

TEST(NuvoContext, PromptTextIsPrettySortedAndKeepsSlashesBare) {
    // Keys come out alphabetically at every level whatever the order of the fields, absent texts
    // leave their keys out, hidden is always there, and a URL keeps its slashes.
    EXPECT_EQ(physicsMorning().promptText(), R"({
  "browserTab" : "Physics notes — https://example.edu/a/b",
  "events" : [
    {
      "title" : "Physics",
      "when" : "today at 10:00"
    }
  ],
  "frontApp" : "firefox-esr",
  "installedApps" : [
    "firefox-esr",
    "org.gnome.Calculator"
  ],
  "now" : "Monday 8 September 2025 at 09:55",
  "openApps" : [
    {
      "bundleID" : "firefox-esr",
      "hidden" : false,
      "name" : "Firefox ESR",
      "window" : "Physics notes"
    },
    {
      "bundleID" : "org.gnome.Calculator",
      "hidden" : true,
      "name" : "Calculator"
    }
  ],
  "routines" : [
    {
      "id" : "event:physics",
      "items" : [
        "app:firefox-esr",
        "page:https://example.edu/physics?x=1"
      ],
      "name" : "Physics"
    }
  ],
  "screenshotAttached" : false
})");
}

TEST(NuvoContext, EmptyListsAreWrittenAndAbsentTextsLeftOut) {
    NuvoContext context;
    context.now = "now";
    context.screenshotAttached = true;
    EXPECT_EQ(context.promptText(), R"({
  "events" : [],
  "installedApps" : [],
  "now" : "now",
  "openApps" : [],
  "routines" : [],
  "screenshotAttached" : true
})");
}

TEST(NuvoContext, TextsThatAreNotUtf8AreRepairedNotLost) {
    NuvoContext context = physicsMorning();
    context.openApps[0].window = "Notes \xFF draft";
    context.browserTab = "tab \xC3";
    const json::Value encoded = json::parse(context.promptText());
    EXPECT_EQ(encoded["openApps"][0]["window"], "Notes \uFFFD draft");
    EXPECT_EQ(encoded["browserTab"], "tab \uFFFD");
    EXPECT_EQ(encoded["routines"][0]["id"], "event:physics");
}

TEST(NuvoContext, ReadsBackWhatItWrites) {
    const NuvoContext context = physicsMorning();
    EXPECT_EQ(NuvoContext::fromJSON(context.toJSON()).promptText(), context.promptText());

    // A hand-written file may leave out the lists and the flag, but not the time.
    const NuvoContext bare = NuvoContext::fromJSON(json::parse(R"({"now": "later"})"));
    EXPECT_EQ(bare.now, "later");
    EXPECT_TRUE(bare.openApps.empty());
    EXPECT_FALSE(bare.screenshotAttached);
    EXPECT_THROW(NuvoContext::fromJSON(json::parse(R"({"events": []})")), json::DecodingError);
    EXPECT_THROW(NuvoContext::fromJSON(json::parse(R"({"now": "x", "openApps": [{"name": "A"}]})")),
                 json::DecodingError);
}

} // namespace
} // namespace ostrel
