#pragma once

#include "support/TempDir.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace ostrel::test {

// A small disk of the test's own that fills up and frees again: a tmpfs mounted on a folder of a
// temporary directory and filled with one file. Where mounting is refused (a container without the
// right, or OSTREL_TEST_NO_MOUNT set), SQLite's default file layer is wrapped instead: while the
// disk is "full" every write of any connection opened after this fixture fails with SQLITE_FULL.
// Only one may live at a time in that case.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 8u << 20);
    ~SmallDisk();

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // The disk's folder, empty at first.
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }
    // Whether a real file system was mounted, and if not, why.
    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

    // Takes every free byte (not a byte is left afterwards); free() gives them back.
    void fill();
    void free();

private:
    TempDir dir_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string refusal_;
    struct FailingFiles;
    std::unique_ptr<FailingFiles> failing_;
};

} // namespace ostrel::test
