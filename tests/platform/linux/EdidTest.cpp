/*
 * Checks Edid against blocks made by edidBlob. It covers the monitor name read from its descriptor
 * with padding and line feed dropped, and the refusal of anything that is not a 128-byte base
 * block with the fixed header and a byte sum that is a multiple of 256. It also covers uuid as the
 * first 16 bytes of the SHA-256 of every byte given, written in upper case in 8-4-4-4-12 groups.
 */
#include "platform/linux/x11/Edid.hpp"
#include "core/foundation/Sha256.hpp"
#include "platform/linux/EdidBlob.hpp"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Edid, ReadsTheNameDescriptorAsMonitorsWriteIt) {
    struct Case {
        const char* label;
        std::vector<std::uint8_t> blob;
        std::optional<std::string> name;
    };
    std::vector<std::uint8_t> padded = test::edidBlob("  LG HDR 4K");
    std::vector<std::uint8_t> withExtension = test::edidBlob("Studio");
    withExtension.resize(256, 0x55); // an extension block is not checked
    const Case cases[] = {
        {"line feed and padding", test::edidBlob("DELL U2720Q"), "DELL U2720Q"},
        {"leading spaces", padded, "LG HDR 4K"},
        {"thirteen characters, no line feed", test::edidBlob("ABCDEFGHIJKLM"), "ABCDEFGHIJKLM"},
        {"no name descriptor", test::edidBlob(std::nullopt), std::nullopt},
        {"only spaces", test::edidBlob("    "), std::nullopt},
        {"with an extension block", withExtension, "Studio"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Edid(c.blob).name(), c.name) << c.label;
    }
}

TEST(Edid, RefusesWhatIsNoBaseBlock) {
    std::vector<std::uint8_t> badChecksum = test::edidBlob("Panel");
    badChecksum[20] ^= 0x01;
    std::vector<std::uint8_t> badHeader = test::edidBlob("Panel");
    badHeader[0] = 0x01;
    // Changing byte 0 from 0x00 to 0x01 raises the sum by one, so lowering the checksum byte by
    // one keeps the total a multiple of 256, and only the header can be faulted.
    badHeader[127] = static_cast<std::uint8_t>(badHeader[127] - 1); // checksum still right
    std::vector<std::uint8_t> shortBlob = test::edidBlob("Panel");
    shortBlob.resize(127);
    for (const auto& blob : {badChecksum, badHeader, shortBlob, std::vector<std::uint8_t>{}}) {
        EXPECT_THROW(Edid{blob}, EdidError) << blob.size();
    }
}

TEST(Edid, UuidIsTheHashOfEveryByteInUuidShape) {
    const std::vector<std::uint8_t> blob = test::edidBlob("Panel", 7);
    const std::string uuid = Edid(blob).uuid();
    ASSERT_EQ(uuid.size(), 36U) << uuid;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(dash ? uuid[i] == '-' : std::isxdigit(static_cast<unsigned char>(uuid[i])) && !std::islower(uuid[i]))
            << uuid;
    }
    std::string digits = uuid;
    std::erase(digits, '-');
    // The 32 hex digits are the first 16 bytes of the digest.
    std::string hash = lowercaseHex(Sha256::digest(std::span<const std::uint8_t>(blob))).substr(0, 32);
    std::ranges::transform(hash, hash.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(digits, hash);

    EXPECT_EQ(Edid(test::edidBlob("Panel", 7)).uuid(), uuid) << "the same monitor, the same text";
    EXPECT_NE(Edid(test::edidBlob("Panel", 8)).uuid(), uuid) << "another unit of the model";
    std::vector<std::uint8_t> extended = blob;
    extended.resize(256, 0);
    EXPECT_NE(Edid(extended).uuid(), uuid) << "extension blocks count";
}

} // namespace
} // namespace ostrel
