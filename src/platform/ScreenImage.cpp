/*
 * Holds an RGB picture as rows of width*3 bytes with no padding, three bytes per pixel. It offers
 * a flat fill, clipped rectangle painting and a box-filter reduction to a maximum width. reduced()
 * sizes its output with reducedSize() and allocates it with filled(), then averages source blocks
 * into it.
 */
#include "platform/ScreenImage.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace ostrel {

ScreenImage ScreenImage::filled(int width, int height, Colour colour) {
    // A non-positive side gives the default-constructed image rather than a sized, empty buffer.
    if (width <= 0 || height <= 0) {
        return {};
    }
    ScreenImage image{width, height, {}};
    image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t at = 0; at < image.rgb.size(); at += 3) {
        image.rgb[at] = colour.red;
        image.rgb[at + 1] = colour.green;
        image.rgb[at + 2] = colour.blue;
    }
    return image;
}

ScreenImage::Colour ScreenImage::pixel(int x, int y) const {
    // No bounds check: x must lie in [0, width) and y in [0, height).
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

void ScreenImage::fill(const Rect& area, Colour colour) {
    const Rect rect = area.standardized();
    // A NaN or infinite edge would make the int casts below undefined, so such an area paints
    // nothing.
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        return;
    }
    // Edges round outward so any pixel the area touches even partly is painted: x 10.4 with width
    // 2.2 covers columns 10 to 12 (floor 10, ceil 12.6 is 13), then clipped to the image.
    const double left = std::max(0.0, std::floor(rect.x));
    const double top = std::max(0.0, std::floor(rect.y));
    const double right = std::min(static_cast<double>(width), std::ceil(rect.x + rect.width));
    const double bottom = std::min(static_cast<double>(height), std::ceil(rect.y + rect.height));
    if (right <= left || bottom <= top) {
        return;
    }
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
        std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = static_cast<int>(left); x < static_cast<int>(right); ++x) {
            row[x * 3] = colour.red;
            row[x * 3 + 1] = colour.green;
            row[x * 3 + 2] = colour.blue;
        }
    }
}

ScreenImage::Size ScreenImage::reducedSize(int width, int height, int maxWidth) {
    if (width <= maxWidth) {
        return {width, height};
    }
    // In whole numbers: the width is maxWidth exactly, which a floating scale may miss by one.
    const auto reducedHeight = static_cast<std::int64_t>(height) * maxWidth / width;
    // The 64-bit product keeps height * maxWidth from overflowing; 3840x2160 at 1600 gives
    // 2160*1600/3840 = 900, and 10000x3 gives 0, raised to 1.
    return {maxWidth, static_cast<int>(std::max<std::int64_t>(1, reducedHeight))};
}

ScreenImage ScreenImage::reduced(int maxWidth) const {
    const Size size = reducedSize(width, height, maxWidth);
    // An unchanged size copies the pixels as they are.
    if (size.width == width && size.height == height) {
        return *this;
    }
    ScreenImage out = filled(size.width, size.height, {});
    // The source columns [first, last) each output column covers; at least one.
    const auto span = [](int index, int from, int to) {
        // Reducing 3840 columns to 1600: column 0 covers [0,2), column 1 [2,4), column 2 [4,7);
        // the last span ends at from exactly.
        const auto first = static_cast<int>(static_cast<std::int64_t>(index) * from / to);
        const auto last = static_cast<int>(static_cast<std::int64_t>(index + 1) * from / to);
        return std::pair{first, std::max(last, first + 1)};
    };
    std::vector<std::pair<int, int>> columns;
    columns.reserve(static_cast<std::size_t>(size.width));
    for (int x = 0; x < size.width; ++x) {
        columns.push_back(span(x, width, size.width));
    }
    // One output row's channel totals, reset for each row after its source rows are summed.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(size.width) * 3);
    for (int y = 0; y < size.height; ++y) {
        const auto [top, bottom] = span(y, height, size.height);
        std::ranges::fill(sums, 0u);
        for (int sy = top; sy < bottom; ++sy) {
            const std::uint8_t* row = rgb.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) * 3;
            for (int x = 0; x < size.width; ++x) {
                std::uint32_t* sum = sums.data() + static_cast<std::size_t>(x) * 3;
                for (int sx = columns[x].first; sx < columns[x].second; ++sx) {
                    sum[0] += row[sx * 3];
                    sum[1] += row[sx * 3 + 1];
                    sum[2] += row[sx * 3 + 2];
                }
            }
        }
        std::uint8_t* outRow = out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) * 3;
        for (int x = 0; x < size.width; ++x) {
            // count is never zero because each span holds at least one pixel; adding count/2
            // rounds to nearest, so a sum of 10 over 4 pixels gives 3, not 2.
            const auto count = static_cast<std::uint32_t>((columns[x].second - columns[x].first) * (bottom - top));
            for (int channel = 0; channel < 3; ++channel) {
                outRow[x * 3 + channel] = static_cast<std::uint8_t>((sums[x * 3 + channel] + count / 2) / count);
            }
        }
    }
    return out;
}

} // namespace ostrel
