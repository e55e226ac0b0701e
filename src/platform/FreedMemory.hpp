#pragma once

namespace ostrel {

// Gives the pages the allocator keeps free back to the system, after a piece of work that
// allocated and freed a great deal: glibc returns freed memory by itself only from the top of a
// heap, so the pages freed among blocks still in use stay resident, however little is in use.
// Measured (bench_triggermemory): ten planning passes on the 90-day store left the process 85 MB
// larger with 2 MB of it in use; giving the free pages back took 7 ms and left it 5 MB larger.
// Costs a walk over every arena, each locked in turn: call it on a worker, after such work only.
//
// Threading: any thread.
void returnFreedMemory();

} // namespace ostrel
