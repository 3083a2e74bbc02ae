// Counts the heap allocations of a whole benchmark program by replacing the global operator
// new and delete. Include it in exactly one source file of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<int64_t> gHeapAllocations{0};

// Allocations made by the program so far.
inline int64_t HeapAllocations() {
    return gHeapAllocations.load(std::memory_order_relaxed);
}

}  // namespace bench

void* operator new(size_t size) {
    bench::gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
