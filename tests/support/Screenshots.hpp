#pragma once

#include "platform/JpegCodec.hpp"
#include "platform/ScreenImage.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

namespace ostrel {

inline std::ostream& operator<<(std::ostream& out, const ScreenImage::Colour& colour) {
    return out << "rgb(" << int(colour.red) << ", " << int(colour.green) << ", " << int(colour.blue) << ")";
}

namespace test {

// The picture in a JPEG file, decoded; throws JpegError when it is none.
inline ScreenImage readJpeg(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return JpegCodec::decode(bytes);
}

// Whether two colours differ by at most tolerance in every channel: a flat area comes back from
// JPEG at quality 70 within a few steps of what was drawn.
inline bool near(ScreenImage::Colour a, ScreenImage::Colour b, int tolerance = 10) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

} // namespace test
} // namespace ostrel
