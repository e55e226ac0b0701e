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
    const auto end = reinterpret_cast<std::uintptr_t>(start) + bytes;
    std::thread([first, end] {
        // Older kernels refuse the advice: the pages are then mapped as they are touched.
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }).detach();
}

} // namespace ostrel::ui
