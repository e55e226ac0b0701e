#pragma once

#include "core/observations/Signal.hpp"
#include "core/observations/SignalObservation.hpp"
#include "core/store/Store.hpp"
#include "support/RawDatabase.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel::test {

// A store file that SQLite opens without a word but whose quick check fails: a real store with
// rows (a few hundred pages of them), then three of its middle pages overwritten with garbage, as a
// disk that lost some blocks would leave it. Gives the number of observations written.
inline int makeStoreWithDamagedPages(const std::filesystem::path& file) {
    constexpr int rows = 3000;
    {
        Store store(file);
        std::vector<SignalObservation> observations;
        for (int i = 0; i < rows; ++i) {
            observations.emplace_back(1'757'916'000'000 + i * 1000, Signal::appLaunch,
                                      "{\"app\":\"org.example.App" + std::to_string(i) + "\",\"note\":\"" +
                                          std::string(120, static_cast<char>('a' + i % 26)) + "\"}");
        }
        store.append(observations);
    } // the last connection's close checkpoints the write-ahead log into the file
    const auto pageSize = std::stoll(RawDatabase(file).scalar("PRAGMA page_size"));
    const auto pages = static_cast<std::int64_t>(std::filesystem::file_size(file)) / pageSize;
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string garbage(static_cast<std::size_t>(pageSize), '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 37 + 11) & 0xff);
    }
    for (const std::int64_t page : {pages / 4, pages / 2, pages * 3 / 4}) {
        stream.seekp((page - 1) * pageSize);
        stream.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    return rows;
}

} // namespace ostrel::test
