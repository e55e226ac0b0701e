#pragma once

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// A valid 128-byte EDID base block: a monitor name descriptor when name is given (written as
// monitors do, ended by a line feed and padded with spaces, at most 13 characters), and the
// serial number in the product block so that two units of one model differ.
inline std::vector<std::uint8_t> edidBlob(const std::optional<std::string>& name, std::uint32_t serial = 1) {
    std::vector<std::uint8_t> bytes(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    bytes[8] = 0x3E; // a made-up vendor code
    bytes[9] = 0xAC;
    for (int i = 0; i < 4; ++i) {
        bytes[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    }
    bytes[18] = 1; // version 1.4
    bytes[19] = 4;
    // Every descriptor a dummy one (tag 0x10) unless it is the name.
    for (std::size_t offset : {54u, 72u, 90u, 108u}) {
        bytes[offset + 3] = 0x10;
    }
    if (name) {
        const std::size_t offset = 72; // not the first: the name is found wherever it is
        bytes[offset + 3] = 0xFC;
        std::string text = name->substr(0, 13);
        if (text.size() < 13) {
            text.push_back('\n');
        }
        text.resize(13, ' ');
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset) + 5);
    }
    const unsigned sum = std::accumulate(bytes.begin(), bytes.begin() + 127, 0u);
    bytes[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return bytes;
}

} // namespace ostrel::test
