#include "ui/cloud/Prefault.hpp"

#include <cstdint>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace ostrel::ui {

void prefaultOnWorker(const void* start, std::size_t bytes) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (start == nullptr || bytes == 0 || page <= 0) return;
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~std::uintptr_t(page - 1);
    // Whole pages: the advice takes a page-aligned start, so each chunk must begin on one.
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes + std::uintptr_t(page - 1)) &
                     ~std::uintptr_t(page - 1);
    // From the end backwards, a chunk at a time: the GUI thread, when it starts painting before the
    // worker is done, fills from the start, and the two meet in the middle instead of queueing
    // on the same pages.
    const std::uintptr_t chunk = std::uintptr_t(page) * 64;
    std::thread([first, end, chunk] {
        for (std::uintptr_t to = end; to > first;) {
            const std::uintptr_t from = to - first > chunk ? to - chunk : first;
            // Older kernels refuse the advice: the pages are then mapped as they are touched.
            if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0) return;
            to = from;
        }
    }).detach();
}

} // namespace ostrel::ui
