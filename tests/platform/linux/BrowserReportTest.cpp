// What a report keeps of the extension's message: a tab's URL never carries the user information a
// page was opened with, whichever way the report is read (the host from the browser, the
// application from the host).

#include "core/foundation/Json.hpp"
#include "platform/linux/browser/BrowserReport.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace ostrel {
namespace {

struct UrlCase {
    const char* url;
    const char* kept;
};

void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << '"' << c.url << '"';
}

class BrowserReportCredentialsTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(BrowserReportCredentialsTest, TheUrlKeepsNoCredentials) {
    const UrlCase& c = GetParam();
    const json::Value message{{"browser", "chromium"}, {"windowFocused", true}, {"incognito", false},
                              {"url", c.url}, {"title", "A page"}};
    const BrowserReport fromBrowser = BrowserReport::fromMessage(BrowserFamily::chromium, json::encode(message));
    EXPECT_EQ(fromBrowser.url, c.kept);
    EXPECT_EQ(fromBrowser.title, "A page");

    // A line from a host that kept them (an older one) loses them all the same.
    json::Value line = message;
    line.erase("incognito");
    line["family"] = "firefox";
    const BrowserReport fromHost = BrowserReport::fromLine(json::encode(line));
    EXPECT_EQ(fromHost.url, c.kept);
    EXPECT_EQ(json::parse(fromHost.line())["url"], c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BrowserReportCredentialsTest,
    ::testing::Values(
        UrlCase{"https://student@example.org/a", "https://example.org/a"},
        UrlCase{"https://student:hunter2@example.org/a?b=c#d", "https://example.org/a?b=c#d"},
        UrlCase{"https://student:@example.org/", "https://example.org/"},
        UrlCase{"https://@example.org/", "https://example.org/"},
        UrlCase{"https://stu%40dent:hun%40ter2@example.org:8443/x", "https://example.org:8443/x"},
        UrlCase{"http://student:hunter2@[2001:db8::1]:8080/x", "http://[2001:db8::1]:8080/x"},
        UrlCase{"ftp://student:hunter2@files.example.org/notes.pdf", "ftp://files.example.org/notes.pdf"},
        // Not a URL our strict reader takes (a blank, a raw "@" in the user information): browsers
        // split at the last "@" of the authority, and so do we.
        UrlCase{"https://stu dent@home:hun@ter2@example.org/a b", "https://example.org/a b"},
        // Without credentials, nothing changes: an "@" after the authority is the page's own.
        UrlCase{"https://example.org/people/@student?mail=a@b.org#x@y", "https://example.org/people/@student?mail=a@b.org#x@y"},
        UrlCase{"https://[::1]:3000/", "https://[::1]:3000/"},
        UrlCase{"https://EXAMPLE.org/A%20b", "https://EXAMPLE.org/A%20b"},
        UrlCase{"mailto:student@example.org", "mailto:student@example.org"},
        UrlCase{"about:blank", "about:blank"},
        UrlCase{"chrome://extensions/", "chrome://extensions/"},
        UrlCase{"not a url @ all", "not a url @ all"},
        UrlCase{"", ""}));

} // namespace
} // namespace ostrel
