#pragma once

#include "platform/ScreenImage.hpp"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace ostrel {

// libjpeg refused a picture or its bytes; the message is libjpeg's own.
class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JPEG in memory through libjpeg-turbo: the screenshots the assistant attaches, and the reading
// back that tests and the developer tool do. libjpeg's own error exit would end the process; here
// every failure is a JpegError and leaks nothing.
//
// Threading: no state; any thread.
struct JpegCodec {
    // Baseline JPEG of an RGB picture at quality 1...100 (libjpeg's scale; 70 is a compression
    // factor of 0.7). Throws JpegError, also for an empty picture.
    static std::vector<std::uint8_t> encode(const ScreenImage& image, int quality);
    // The picture in bytes, as RGB. Throws JpegError for bytes that are no JPEG or are cut short.
    static ScreenImage decode(std::span<const std::uint8_t> bytes);
};

} // namespace ostrel
