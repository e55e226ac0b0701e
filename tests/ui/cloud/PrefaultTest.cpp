#include "ui/cloud/Prefault.hpp"

#include "support/TestDeadline.hpp"

#include <QTest>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ostrel::ui {
namespace {

std::size_t residentPages(void* start, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (::mincore(start, bytes, resident.data()) != 0) return 0;
    std::size_t count = 0;
    for (unsigned char flags : resident) count += flags & 1;
    return count;
}

// Fresh memory, an odd length not starting on its mapping's first page: every page of it is
// mapped by the worker, and what was written before is still there.
TEST(PrefaultTest, MapsEveryPageOfARangeAndChangesNoByte) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = page * 300;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(memory);
    unsigned char* start = bytes + page + 100;
    const std::size_t length = page * 250 + 7;
    std::memset(start, 0x5a, 16);
    std::memset(start + length - 16, 0xa5, 16);
    ASSERT_LT(residentPages(bytes, mapped), 4u);

    prefaultOnWorker(start, length);
    // From the page holding the range's first byte (the mapping's second) to the one holding its last.
    const std::size_t wanted = (page + 100 + length - 1) / page;
    EXPECT_TRUE(QTest::qWaitFor([&] { return residentPages(bytes + page, wanted * page) == wanted; },
                                test::testDeadlineMs(std::chrono::seconds(10))));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(start[i], 0x5a);
        EXPECT_EQ(start[length - 16 + i], 0xa5);
    }
    EXPECT_LE(residentPages(bytes, mapped), wanted + 1) << "pages outside the range were mapped";
    ::munmap(memory, mapped);
}

} // namespace
} // namespace ostrel::ui
