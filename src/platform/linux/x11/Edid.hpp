#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

class EdidError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A monitor's EDID, as its connector reports it: what identifies the monitor across reconnection
// and what it calls itself.
//
// Only the base block is checked (its header and checksum); extension blocks are kept for the
// identity but never read. It does not decode timings, sizes or the vendor code: a display's
// geometry comes from the X server, not from here.
//
// Threading: a value; const members may be called from any thread.
class Edid {
public:
    static constexpr std::size_t blockSize = 128;

    // Throws EdidError when bytes are shorter than a base block, lack the fixed header or fail
    // the base block's checksum.
    explicit Edid(std::span<const std::uint8_t> bytes);

    // The monitor name descriptor's text (up to its line feed, surrounding spaces trimmed, only
    // printable ASCII kept); absent when there is no such descriptor or it says nothing.
    std::optional<std::string> name() const;

    // A stable identity: the first 16 bytes of the SHA-256 of every byte of the EDID (extension
    // blocks too), as upper-case hexadecimal in 8-4-4-4-12 groups. A plain hash: no UUID version
    // or variant bits are set, so it reads like a UUID without claiming to be one of a kind. The
    // same monitor gives the same text on every run and every connector; two units of one model
    // differ only when their EDIDs do (their serial numbers).
    std::string uuid() const;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace ostrel
