// The pieces of the browser sign-in: random values and the PKCE challenge, the authorisation URL,
// reading the browser's redirect, and the page and response bytes it is answered with.

#include "app/google/GoogleSignIn.hpp"

#include "app/google/GoogleCalendar.hpp"
#include "platform/AppInfo.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "support/TempDir.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include <set>

namespace ostrel {
namespace {

// A fixed verifier and its known challenge, compared byte for byte, so any change to the hashing
// or the encoding shows here.
TEST(GoogleSignInTest, TheChallengeIsTheRfc7636Transformation) {
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleSignIn::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Twenty draws, each of 43 characters from the base64url alphabet without padding.
TEST(GoogleSignInTest, RandomStringsAre43UrlSafeCharactersAndDiffer) {
    SecureRandom random;
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string text = GoogleSignIn::randomString(random);
        ASSERT_EQ(text.size(), 43u) << text;
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << text;
        seen.insert(text);
    }
    // A repeated string would leave fewer than 20 in the set.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(GoogleSignInTest, TheAuthorisationUrlCarriesItsItemsInOrderEncoded) {
    // The "+" of the client id and the colons and slashes of the redirect and the scope are
    // percent-encoded. The scope is built from the endpoints' base, and the base's trailing slash
    // does not double the slash in the auth path.
    const std::string url = GoogleSignIn::authorizationURL(GoogleEndpoints::local("http://127.0.0.1:9/"), "id+1",
                                                           "http://127.0.0.1:5000", "CH", "ST");
    EXPECT_EQ(url, "http://127.0.0.1:9/o/oauth2/v2/auth?client_id=id%2B1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000"
                   "&response_type=code&scope=http%3A%2F%2F127.0.0.1%3A9%2Fauth%2Fcalendar.readonly"
                   "&code_challenge=CH&code_challenge_method=S256&access_type=offline&prompt=consent&state=ST");
    // Production endpoints start at the public accounts host.
    EXPECT_EQ(GoogleSignIn::authorizationURL(GoogleEndpoints::production(), "i", "r", "c", "s")
                  .rfind("https://accounts.google.com/o/oauth2/v2/auth?", 0),
              0u);
}

TEST(GoogleSignInTest, RedirectsAreReadFromTheRequestLineOnly) {
    using Items = GoogleSignIn::QueryItems;
    struct Case {
        std::string request;
        Items items;
    };
    // Items come only from the request-line target, which ends at the next space. They are
    // percent-decoded and kept in order, and extra spaces are tolerated. "&&" adds no empty item,
    // and a pair without "=" gets an empty value. A bad escape, or a tab inside the target, yields
    // no items at all.
    const std::vector<Case> cases = {
        {"GET /?state=S&code=4%2F0Ab HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {{"state", "S"}, {"code", "4/0Ab"}}},
        {"GET  /?code=c&&state=S  HTTP/1.1", {{"code", "c"}, {"state", "S"}}},
        {"GET /?error=access_denied&state=S HTTP/1.1", {{"error", "access_denied"}, {"state", "S"}}},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", {}},
        {"GET /? HTTP/1.1", {}},
        {"GET", {}},
        {"", {}},
        {"GET /?a b HTTP/1.1", {{"a", ""}}},
        {"GET /?x=%zz HTTP/1.1", {}}, // not a URL
        {"GET /?state=S\tcode=c HTTP/1.1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GoogleSignIn::redirectItems(c.request), c.items) << c.request;
    }
}

TEST(GoogleSignInTest, OnlyTheExpectedStateWithACodeGivesTheCode) {
    using Items = GoogleSignIn::QueryItems;
    struct Case {
        Items items;
        std::optional<std::string> code;
    };
    // code() gives the code only when the first state equals the expected one and the code is not
    // empty. An error item never gives a code, and an empty state never matches.
    const std::vector<Case> cases = {
        {{{"state", "S"}, {"code", "c"}}, "c"},
        {{{"code", "c"}, {"state", "S"}, {"state", "T"}}, "c"},
        {{{"code", "c"}, {"state", "T"}, {"state", "S"}}, std::nullopt}, // the first state counts
        {{{"state", "T"}, {"code", "c"}}, std::nullopt},
        {{{"code", "c"}}, std::nullopt},
        {{{"state", "S"}}, std::nullopt},
        {{{"state", "S"}, {"code", ""}}, std::nullopt},
        {{{"state", "S"}, {"error", "access_denied"}}, std::nullopt},
        {{{"state", ""}, {"code", "c"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GoogleSignIn::code(c.items, "S"), c.code);
    }
}

TEST(GoogleSignInTest, TheResponseCountsBytesOfTheBody) {
    const std::string body = "<h1>You\u2019re connected.</h1>";
    // Content-Length counts bytes, not characters: the curly apostrophe takes three bytes in
    // UTF-8, so the 26-character body is 28 bytes.
    EXPECT_EQ(GoogleSignIn::response("200 OK", body),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 28\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n" +
                  body);
    EXPECT_EQ(GoogleSignIn::response("404 Not Found", ""),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
}

TEST(GoogleSignInTest, WithoutATemplateThePageIsTheInlineOne) {
    const test::TempDir empty;
    // Neither an empty path nor an empty folder holds connected.html, so both give the inline
    // page.
    for (const std::filesystem::path& folder : {std::filesystem::path(), empty.path()}) {
        const std::string connected = GoogleSignIn::page(true, 1'796'806'096.0, folder);
        EXPECT_EQ(connected,
                  "<!doctype html><meta charset=\"utf-8\"><title>Ostrel</title><body style=\"font:18px "
                  "-apple-system,sans-serif;text-align:center;padding-top:30vh\"><h1>You\u2019re connected.</h1>"
                  "<p>Ostrel can see your Google Calendar now. From your next class on, it gets your "
                  "computer ready before it starts.</p>");
        // The failure page has its own heading.
        EXPECT_NE(GoogleSignIn::page(false, 0, folder).find("<h1>Sign-in didn\u2019t finish.</h1>"),
                  std::string::npos);
    }
}

TEST(GoogleSignInTest, TheTemplateGetsItsTextsAndEmbedsItsImagesAndFonts) {
    const test::TempDir folder;
    // {{title}} appears twice, and both are filled. Files referenced with a lowercase image or
    // font extension are embedded as data URLs. cloud.PNG stays as it is, and so does notes.txt,
    // which is not an image or a font.
    folder.write("connected.html",
                 "<html class=\"{{state}}\"><h1>{{title}}</h1><p>{{text}}</p><b>{{month}} {{day}}</b>"
                 "<img src=\"cloud.png\"><img src=\"cloud.PNG\"><style>@font-face{src:url(f.woff2)}"
                 "body{background:url(sky.webp)} .x{content:\"notes.txt\"}</style>{{title}}</html>");
    folder.write("cloud.png", "PNG!");
    folder.write("sky.webp", "ab");
    folder.write("f.woff2", "fo");
    folder.write("notes.txt", "no");

    // 9 December 2026, 08:48 UTC (the tests run with TZ=UTC).
    const std::string page = GoogleSignIn::page(false, 1'796'806'096.0, folder.path());
    EXPECT_EQ(page, "<html class=\"failed\"><h1>Sign-in didn\u2019t finish.</h1><p>Nothing was connected. Go back "
                    "to Ostrel and click Connect to try again.</p><b>DEC 9</b>"
                    "<img src=\"data:image/png;base64,UE5HIQ==\"><img src=\"cloud.PNG\"><style>@font-face{src:url("
                    "data:font/woff2;base64,Zm8=)}body{background:url(data:image/webp;base64,YWI=)} "
                    ".x{content:\"notes.txt\"}</style>Sign-in didn\u2019t finish.</html>");
    // The connected page fills {{state}} with "connected", where a failed sign-in gives "failed".
    EXPECT_NE(GoogleSignIn::page(true, 1'796'806'096.0, folder.path()).find("class=\"connected\""),
              std::string::npos);
}

// The page the application ships: every placeholder filled, and its picture inside the page, since
// the listener serves nothing after it.
TEST(GoogleSignInTest, TheShippedPageNeedsNoFurtherRequest) {
    // OSTREL_SOURCE_ROOT locates the resources folder in the source tree.
    const std::filesystem::path shipped = std::filesystem::path(OSTREL_SOURCE_ROOT) / "resources/Connected";
    ASSERT_TRUE(std::filesystem::exists(shipped / "connected.html")) << shipped;
    for (const bool connected : {true, false}) {
        const std::string page = GoogleSignIn::page(connected, 1'796'806'096.0, shipped);
        EXPECT_EQ(page.find("{{"), std::string::npos) << page;
        EXPECT_EQ(page.find("cloud.png"), std::string::npos) << "the picture is embedded";
        EXPECT_NE(page.find("url(data:image/png;base64,"), std::string::npos);
        EXPECT_NE(page.find(connected ? "You\u2019re connected." : "Sign-in didn\u2019t finish."), std::string::npos);
        // The month of the fixed timestamp must be the whole text of an element.
        EXPECT_NE(page.find(">DEC<"), std::string::npos);
    }
    const Settings settings{Settings::inMemory};
    // The resources folder is given as the app's resource root, with an environment that supplies
    // only a client id.
    const AppInfo info(std::nullopt, shipped.parent_path(), settings, [](const std::string& name) {
        return name == "OstrelGoogleClientID" ? std::optional<std::string>("id-1") : std::nullopt;
    });
    const GoogleCalendar::Configuration configuration = GoogleCalendar::Configuration::of(info, settings);
    EXPECT_EQ(configuration.clientID, "id-1");
    EXPECT_EQ(configuration.clientSecret, "") << "a missing secret is sent empty";
    // The page folder is derived as the resource root's Connected folder.
    EXPECT_EQ(std::filesystem::path(configuration.pageFolder), shipped);
    // Without other endpoints the configuration uses the production API.
    EXPECT_EQ(configuration.endpoints.api, GoogleEndpoints::production().api);
}

} // namespace
} // namespace ostrel
