/*
 * Validates a raw EDID when it is made and derives two things from its copied bytes: the monitor
 * name from the base block's display descriptors, and a hash identity over every byte. The
 * constructor's length check is what lets name() index the base block's fixed offsets with no
 * further bounds checks.
 */
#include "platform/linux/x11/Edid.hpp"

#include "core/foundation/Sha256.hpp"

#include <algorithm>
#include <array>
#include <numeric>

namespace ostrel {

namespace {

constexpr std::array<std::uint8_t, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The four 18-byte descriptors of the base block.
constexpr std::array<std::size_t, 4> descriptorOffsets{54, 72, 90, 108};
constexpr std::size_t descriptorSize = 18;
constexpr std::uint8_t nameTag = 0xFC;

} // namespace

Edid::Edid(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {
    if (bytes_.size() < blockSize) {
        throw EdidError("an EDID of " + std::to_string(bytes_.size()) + " bytes is shorter than its base block");
    }
    if (!std::equal(header.begin(), header.end(), bytes_.begin())) {
        throw EdidError("the EDID lacks its fixed header");
    }
    // The base block's bytes sum to 0 modulo 256.
    const unsigned sum = std::accumulate(bytes_.begin(), bytes_.begin() + blockSize, 0u);
    if (sum % 256 != 0) {
        throw EdidError("the EDID's base block fails its checksum");
    }
}

std::optional<std::string> Edid::name() const {
    for (const std::size_t offset : descriptorOffsets) {
        const std::uint8_t* descriptor = bytes_.data() + offset;
        // A display descriptor starts with a zero pixel clock (two zero bytes) and a zero byte;
        // its tag follows.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0 || descriptor[3] != nameTag) {
            continue;
        }
        std::string text;
        // Text starts at byte 5, after the four-byte descriptor head and one skipped byte, so it
        // holds at most 13 characters; a non-printable byte is dropped rather than ending the
        // text.
        for (std::size_t i = 5; i < descriptorSize; ++i) {
            const std::uint8_t c = descriptor[i];
            if (c == '\n') {
                break;
            }
            if (c >= 0x20 && c < 0x7F) {
                text.push_back(static_cast<char>(c));
            }
        }
        const auto first = text.find_first_not_of(' ');
        if (first == std::string::npos) {
            // A descriptor of only spaces, or of nothing printable, counts as none, and the search
            // goes on to the next descriptor.
            continue;
        }
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    return std::nullopt;
}

std::string Edid::uuid() const {
    const Sha256::Digest digest = Sha256::digest(std::span<const std::uint8_t>(bytes_));
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0F]);
    }
    return text;
}

} // namespace ostrel
