// ostrel-extension-pack, which packs our browser extension while the application builds: the same
// sources give the same bytes whenever and wherever they are packed, the CRX file names the id our
// host manifests allow, and both files hold the same zip of the extension.

#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::uint32_t littleEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value * 256 + static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

test::ProgramResult pack(const fs::path& folder, const fs::path& key, const fs::path& out) {
    return test::runProgram(OSTREL_EXTENSION_PACK,
                            {folder.string(), key.string(), (out / "ostrel.crx").string(), (out / "ostrel.xpi").string()});
}

TEST(ExtensionPackTest, TheSameSourcesGiveTheSameBytesNamingOurExtensionsId) {
    test::TempDir temp;
    // A copy with other file times, made at another moment in another folder.
    fs::copy(OSTREL_BROWSER_EXTENSION, temp / "copy", fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(temp / "copy")) {
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(240));
    }
    ASSERT_EQ(pack(OSTREL_BROWSER_EXTENSION, OSTREL_EXTENSION_KEY, temp / "one").status, 0);
    const auto again = pack(temp / "copy", OSTREL_EXTENSION_KEY, temp / "two");
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string crx = bytesOf(temp / "one/ostrel.crx");
    const std::string xpi = bytesOf(temp / "one/ostrel.xpi");
    EXPECT_EQ(crx, bytesOf(temp / "two/ostrel.crx"));
    EXPECT_EQ(xpi, bytesOf(temp / "two/ostrel.xpi"));
    // What the build installed is these very bytes.
    EXPECT_EQ(crx, bytesOf(OSTREL_EXTENSION_CRX));

    // CRX3: magic, version, header length, header, then the same zip as the add-on file.
    ASSERT_GT(crx.size(), 12u);
    EXPECT_EQ(crx.substr(0, 4), "Cr24");
    EXPECT_EQ(littleEndian(crx, 4), 3u);
    const std::size_t headerEnd = 12 + littleEndian(crx, 8);
    ASSERT_LT(headerEnd, crx.size());
    EXPECT_EQ(crx.substr(headerEnd), xpi);
    EXPECT_EQ(xpi.substr(0, 4), std::string("PK\x03\x04", 4));
    // The signed data closes the header: field 1, the id's 16 bytes, which Chromium writes as
    // letters a to p.
    const std::string signedId = crx.substr(headerEnd - 16, 16);
    std::string id;
    for (const char byte : signedId) {
        id.push_back(static_cast<char>('a' + (static_cast<unsigned char>(byte) >> 4)));
        id.push_back(static_cast<char>('a' + (static_cast<unsigned char>(byte) & 0xf)));
    }
    EXPECT_EQ(id, BrowserHostManifests::chromiumExtensionID);
}

TEST(ExtensionPackTest, AMissingKeyWritesNothingAndSaysWhy) {
    test::TempDir temp;
    const auto result = pack(OSTREL_BROWSER_EXTENSION, temp / "no-key.pem", temp / "out");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no-key.pem"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(temp / "out/ostrel.crx"));
    EXPECT_FALSE(fs::exists(temp / "out/ostrel.xpi"));
}

} // namespace
} // namespace ostrel
