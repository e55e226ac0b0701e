#pragma once

#include <cstddef>

namespace ostrel::ui {

// Maps the pages of bytes at start into the process on a short-lived worker, without changing a
// byte. Fresh memory is mapped page by page as it is first touched, each time a fault that costs
// the touching thread far more than the write (about 12 us a page on a virtual machine): a
// window-sized picture touched first on the GUI thread holds the main loop for 10 ms or more.
// A page the GUI thread reaches before the worker it maps itself, as it would have; a range
// unmapped meanwhile only makes the worker's call fail.
//
// Threading: any thread.
void prefaultOnWorker(const void* start, std::size_t bytes);

} // namespace ostrel::ui
