#pragma once

#include "core/foundation/Rect.hpp"

#include <cstdint>
#include <vector>

namespace ostrel {

// A picture of (part of) a screen: 8-bit RGB pixels, the top row first, rows without padding. A
// value: copy it, compare it. Coordinates are pixels with y growing downward, (0, 0) the top-left
// pixel.
struct ScreenImage {
    struct Colour {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;

        friend bool operator==(const Colour&, const Colour&) = default;
    };

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3 bytes

    // A width x height picture of one colour; an empty one when either side is not positive.
    static ScreenImage filled(int width, int height, Colour colour);

    // The pixel at x, y, which must lie on the picture.
    Colour pixel(int x, int y) const;

    // Paints every pixel that area touches, even in part, with colour: what is painted out stays
    // out, to its last fractional edge. The part of area off the picture is left out.
    void fill(const Rect& area, Colour colour);

    // The size at most maxWidth wide with the proportions kept, each side cut to a whole number
    // (at least 1); a picture that fits already keeps its size: never enlarged.
    struct Size {
        int width = 0;
        int height = 0;

        friend bool operator==(const Size&, const Size&) = default;
    };
    static Size reducedSize(int width, int height, int maxWidth);

    // The picture at reducedSize(), each pixel the average of the pixels it covers.
    ScreenImage reduced(int maxWidth) const;

    friend bool operator==(const ScreenImage&, const ScreenImage&) = default;
};

} // namespace ostrel
