// Our shipped privacy page: found under the resources, addressed as a file URL the browser opens
// (also from a folder whose name needs escaping), and refused when an install lost it.

#include "app/shell/PrivacyPage.hpp"

#include "support/TempDir.hpp"

#include <fstream>
#include <iterator>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(PrivacyPageTest, TheShippedPageIsFoundAndSpeaksOfThisComputer) {
    const std::filesystem::path resources = std::filesystem::path(OSTREL_SOURCE_ROOT) / "resources";
    const std::string url = PrivacyPage::url(resources);
    EXPECT_EQ(url, "file://" + (resources / "Privacy/privacy.html").lexically_normal().string());

    std::ifstream in(resources / "Privacy/privacy.html");
    const std::string page{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(page.empty());
    // The chat's link and Settings land on these sections.
    for (const char* section : {"id=\"sees\"", "id=\"keeps\"", "id=\"nuvo\"", "id=\"never\""}) {
        EXPECT_NE(page.find(section), std::string::npos) << section;
    }
    // The page speaks of "the computer": no word "Mac" anywhere.
    for (std::size_t at = page.find("Mac"); at != std::string::npos; at = page.find("Mac", at + 1)) {
        const bool wordStart = at == 0 || std::isalpha(static_cast<unsigned char>(page[at - 1])) == 0;
        const bool wordEnd = at + 3 == page.size() || std::isalpha(static_cast<unsigned char>(page[at + 3])) == 0;
        EXPECT_FALSE(wordStart && wordEnd) << page.substr(at, 40);
    }
    // The page's picture ships beside it.
    EXPECT_TRUE(std::filesystem::is_regular_file(resources / "Privacy/cloud.svg"));
}

TEST(PrivacyPageTest, ThePageSaysOpeningTheChatSendsTheSameAsAMessage) {
    // Opening the chat asks the agent for suggestions with the apps, titles, tab, classes,
    // routines and screenshot: the page may not say only a message sends anything.
    std::ifstream in(std::filesystem::path(OSTREL_SOURCE_ROOT) / "resources/Privacy/privacy.html");
    std::string page{std::istreambuf_iterator<char>(in), {}};
    for (char& c : page) {
        if (c == '\n') c = ' ';
    }
    std::string words;
    for (const char c : page) {
        if (c != ' ' || words.empty() || words.back() != ' ') words += c;
    }
    EXPECT_EQ(words.find("Only when you send Nuvo a message"), std::string::npos);
    EXPECT_EQ(words.find("stays silent until you talk to it"), std::string::npos);
    for (const char* said : {"each time you open Nuvo's chat, before you type anything",
                             "and each time you send Nuvo a message", "the apps on your screen and their window titles",
                             "a screenshot of the display the chat is on"}) {
        EXPECT_NE(words.find(said), std::string::npos) << said;
    }
}

TEST(PrivacyPageTest, AFolderNeedingEscapesGivesAnAbsoluteEscapedUrl) {
    test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "my res#1";
    std::filesystem::create_directories(folder / "Privacy");
    std::ofstream(folder / "Privacy/privacy.html") << "<!doctype html>";

    const std::string url = PrivacyPage::url(folder);
    EXPECT_EQ(url.rfind("file:///", 0), 0U) << url;
    EXPECT_NE(url.find("/my%20res%231/Privacy/privacy.html"), std::string::npos) << url;
}

TEST(PrivacyPageTest, AMissingPageIsRefusedRatherThanOpened) {
    test::TempDir dir;
    EXPECT_THROW(PrivacyPage::url(dir.path()), PrivacyPage::Missing);
    std::filesystem::create_directories(dir.path() / "Privacy/privacy.html"); // a folder is no page
    EXPECT_THROW(PrivacyPage::url(dir.path()), PrivacyPage::Missing);
}

} // namespace
} // namespace ostrel
