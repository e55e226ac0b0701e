#include "core/browsing/TabPayload.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Tab = std::optional<TabPayload>;
constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t trigger = 1'700'000'000'000;

Tab make(std::string_view url, std::int64_t at, std::optional<std::int64_t> lastTrigger) {
    return TabPayload::make(url, at, lastTrigger, SiteExclusionList::defaultList());
}

TEST(TabPayload, KeepsTheAddressOnlyWithinEightMinutesOfTheLastTrigger) {
    const std::string url = "https://Docs.Example.com/d/1AbC/edit?usp=sharing#h";
    const TabPayload siteOnly{"docs.example.com", std::nullopt, std::nullopt};
    const TabPayload withAddress{"docs.example.com", "https://Docs.Example.com/d/1AbC/edit", std::nullopt};
    const struct {
        std::int64_t at;
        std::optional<std::int64_t> lastTrigger;
        TabPayload expected;
    } cases[] = {
        {trigger, std::nullopt, siteOnly},
        {trigger, trigger, withAddress},
        {trigger + 480'000, trigger, withAddress},
        {trigger + 480'001, trigger, siteOnly},
        {trigger - 60'000, trigger, withAddress}, // read before the trigger
        {maximum, minimum, siteOnly},             // the difference does not fit 64 bits
        {minimum, maximum, withAddress},
        {maximum, maximum - 480'000, withAddress},
        {minimum + 480'001, minimum, siteOnly},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make(url, c.at, c.lastTrigger), c.expected) << c.at << " " << c.lastTrigger.value_or(0);
    }
}

TEST(TabPayload, ExcludedSitesLeaveOnlyTheFlag) {
    const TabPayload excluded{std::nullopt, std::nullopt, true};
    for (const char* url : {"https://mail.google.com/mail/u/0/#inbox", "https://www.chase.com/",
                            "https://secure.chase.com/web/auth", "HTTPS://WWW.CHASE.COM/",
                            "https://mychart.hospital.org/MyChart/Billing", "https://mail.google.com./"}) {
        EXPECT_EQ(make(url, trigger, trigger), excluded) << url;
    }
    EXPECT_EQ(json::encodeRecord(excluded), R"({"excluded":true})");
}

TEST(TabPayload, GivesNothingWithoutASite) {
    for (const char* url :
         {"file:///Users/ana/a.html", "about:blank", "chrome://settings", "https://", "not a url"}) {
        EXPECT_EQ(make(url, trigger, trigger), std::nullopt) << url;
    }
}

TEST(TabPayload, StoresNoQueryFragmentOrCredentials) {
    const auto tab = make("https://ana:hunter2@WWW.Example.com:8443/Path/?token=abc#x", trigger, trigger);
    ASSERT_TRUE(tab);
    EXPECT_EQ(json::encodeRecord(*tab),
              R"({"site":"example.com","url":"https://WWW.Example.com:8443/Path/"})");
    // Tabs differing only in their query make equal payloads, so the change filter keeps one.
    EXPECT_EQ(make("https://example.com/a?page=1", trigger, trigger),
              make("https://example.com/a?page=2", trigger, trigger));
    EXPECT_EQ(json::encodeRecord(*make("https://example.com/a", trigger + 480'001, trigger)),
              R"({"site":"example.com"})");
}

TEST(TabPayload, DecodesAnyOfItsKeysMissing) {
    const struct {
        const char* text;
        Tab expected;
    } cases[] = {
        {"{}", TabPayload{}},
        {R"({"excluded":true})", TabPayload{std::nullopt, std::nullopt, true}},
        {R"({"site":"a.com","url":"https://a.com/x","title":"ignored"})",
         TabPayload{"a.com", "https://a.com/x", std::nullopt}},
        {R"({"site":"a.com","url":null})", TabPayload{"a.com", std::nullopt, std::nullopt}},
        {R"({"site":1})", std::nullopt},
        {R"({"url":["x"]})", std::nullopt},
        {R"({"excluded":"true"})", std::nullopt},
        {R"({"excluded":1})", std::nullopt},
        {R"("a.com")", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::tryDecodeRecord<TabPayload>(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace ostrel
