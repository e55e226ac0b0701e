#include "core/browsing/WebPage.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Text = std::optional<std::string>;

TEST(WebPage, SiteIsTheLowerCasedWebHostWithoutOneLeadingWww) {
    const struct {
        const char* url;
        Text site;
    } cases[] = {
        {"https://WWW.Example.COM/Path?q#f", "example.com"},
        {"HTTPS://example.com", "example.com"},
        {"http://example.com:8080/", "example.com"},
        {"https://www.www.example.com/", "www.example.com"}, // dropped once
        {"https://www/", "www"},                             // the label alone, no dot
        {"https://wwwexample.com/", "wwwexample.com"},
        {"https://user:secret@example.com/", "example.com"},
        {"https://[2001:DB8::1]:8443/", "[2001:db8::1]"},
        {"https://gm%41il.com/", "gmail.com"}, // escapes decoded, then lower-cased
        {"https://ex%C3%84mple.com/", "ex\u00E4mple.com"},
        {"https://example.com./", "example.com."},
        // No site: other schemes, no scheme, no or an empty host, text that is no URL.
        {"file:///Users/ana/a.txt", std::nullopt},
        {"mailto:ana@example.com", std::nullopt},
        {"about:blank", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"chrome://settings", std::nullopt},
        {"example.com/path", std::nullopt},
        {"//example.com/path", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https:example.com", std::nullopt},
        {"https://www./", std::nullopt}, // nothing left to name
        {"https://%FF.com/", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebPage::site(c.url), c.site) << c.url;
    }
}

TEST(WebPage, AddressIsTheUrlWithoutQueryFragmentAndCredentials) {
    const struct {
        const char* url;
        Text address;
    } cases[] = {
        {"https://Example.com:8443/a/b/?q=1#frag", "https://Example.com:8443/a/b/"},
        {"HTTPS://WWW.Example.COM/Path", "HTTPS://WWW.Example.COM/Path"}, // nothing normalised
        {"https://example.com", "https://example.com"},
        {"https://example.com?q", "https://example.com"},
        {"https://example.com/#top", "https://example.com/"},
        {"https://example.com/a%20b;p=1", "https://example.com/a%20b;p=1"},
        {"https://user:secret@example.com/x?y", "https://example.com/x"},
        {"https://user@example.com:81/x", "https://example.com:81/x"},
        {"https://@example.com/", "https://example.com/"},
        {"file:///x", std::nullopt},
        {"mailto:x@example.com", std::nullopt},
        {"https://", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebPage::address(c.url), c.address) << c.url;
    }
}

TEST(WebPage, StablePageIsThePrefixMostVisitsAgreeOnCutToAnIdentifier) {
    const struct {
        std::vector<std::string> urls;
        Text page;
    } cases[] = {
        {{}, std::nullopt},
        {{"file:///a", "mailto:x@y.z", "about:blank"}, std::nullopt},
        {{"https://h.com/help/page-name?x=1#y"}, "https://h.com/help/page-name"},
        {{"https://h.com/a/b?x=1", "https://h.com/a/b#z", "https://h.com/a/b?q"}, "https://h.com/a/b"},
        {{"https://u:p@h.com/a/1", "https://h.com/a/1"}, "https://h.com/a/1"},
        // Scheme, host and port must be written alike.
        {{"https://h.com/a", "https://h.com/a", "https://other.com/a"}, std::nullopt},
        {{"http://h.com/a", "https://h.com/a"}, std::nullopt},
        {{"https://h.com/a", "https://h.com:443/a"}, std::nullopt},
        {{"https://H.com/a", "https://h.com/a"}, std::nullopt},
        // Agreement, then trimming back to an identifier-like segment.
        {{"https://lms.edu/courses/12345/assignments/1?x", "https://lms.edu/courses/12345/modules",
          "https://lms.edu/courses/12345/grades"},
         "https://lms.edu/courses/12345/"},
        {{"https://h.com/a/x", "https://h.com/a/y"}, "https://h.com/"},
        {{"https://h.com/courses/12345/assignments/1", "https://h.com/courses/12345/assignments/2"},
         "https://h.com/courses/12345/"},
        {{"https://h.com/d/1AbCdEfG/edit", "https://h.com/d/1AbCdEfG/view"}, "https://h.com/d/1AbCdEfG/"},
        {{"https://h.com/d/abc1def/edit", "https://h.com/d/abc1def/view"}, "https://h.com/"},
        {{"https://h.com/report/x", "https://h.com/report/y"}, "https://h.com/"},
        {{"https://h.com", "https://h.com/"}, "https://h.com/"},
        {{"https://h.com//a//1/", "https://h.com/a/1"}, "https://h.com/a/1/"},
        {{"about:blank", "https://h.com/a/12", "https://h.com/a/12?x", "https://h.com/b"},
         "https://h.com/a/12/"},
        {{"about:blank", "https://h.com/a b", "https://h.com/a/12?x", "https://h.com/a/12#y"},
         "https://h.com/a/12"},
        // Thresholds: 3 of 5, 3 of 4, 2 of 3.
        {{"https://h.com/a/1/x", "https://h.com/a/1/y", "https://h.com/a/1/z", "https://h.com/b",
          "https://h.com/c"},
         "https://h.com/a/1/"},
        {{"https://h.com/a/1", "https://h.com/a/1", "https://h.com/b", "https://h.com/c", "https://h.com/d"},
         "https://h.com/"},
        {{"https://h.com/a/1", "https://h.com/a/1", "https://h.com/a/1", "https://h.com/b"},
         "https://h.com/a/1/"},
        {{"https://h.com/a/1", "https://h.com/a/1", "https://h.com/b", "https://h.com/b"}, "https://h.com/"},
        {{"https://h.com/a/1/p", "https://h.com/a/1/q", "https://h.com/b"}, "https://h.com/a/1/"},
        // The result keeps the first visit's scheme, host and port as written, and no query.
        {{"HTTPS://Lms.Edu:8443/c/77/x?a=1#f", "HTTPS://Lms.Edu:8443/c/77/y"}, "HTTPS://Lms.Edu:8443/c/77/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebPage::stablePage(c.urls), c.page) << ::testing::PrintToString(c.urls);
    }
}

TEST(WebPage, IdentifierSegmentsCountUserPerceivedCharactersAndAnyNumerals) {
    const struct {
        const char* segment; // as written in the URL
        bool kept;
    } cases[] = {
        {"2024", true},
        {"%E2%85%AB", true},                              // Roman numeral twelve: all numeric
        {"%D9%A3%D9%A4", true},                           // Arabic-Indic digits
        {"chapter%C2%BD", true},                          // 8 characters, one a numeral
        {"%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A91", false}, // 7 characters, 13 bytes
        {"%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A91", true},
        {"e%CC%81e%CC%81e%CC%81e%CC%81e%CC%81e%CC%811", false}, // 7 characters, 13 scalars
        {"assignments", false},
        {"v2", false},
        {"%FF%FE%FD%FC%FB%FA%F9%F8", false}, // not UTF-8, and no digit
    };
    for (const auto& c : cases) {
        const std::string first = std::string("https://h.com/") + c.segment + "/x";
        const std::string second = std::string("https://h.com/") + c.segment + "/y";
        const Text expected =
            c.kept ? Text(std::string("https://h.com/") + c.segment + "/") : Text("https://h.com/");
        EXPECT_EQ(WebPage::stablePage({first, second}), expected) << c.segment;
    }
}

TEST(WebPage, PathsAgreeByTheirDecodedSegments) {
    // Escaped and plain spellings of one segment agree; the first agreeing visit's spelling is kept.
    EXPECT_EQ(WebPage::stablePage(
                  {"https://h.com/b/c%6Fde12345/x", "https://h.com/b/code12345/y", "https://h.com/other"}),
              "https://h.com/b/c%6Fde12345/");
}

} // namespace
} // namespace ostrel
