// Preloaded into a server by `relay-bench --count-allocations`: counts every heap allocation of
// the process, on every thread, into the 8 bytes of the file named by VLM_ALLOCATION_COUNT_FILE,
// which the benchmark reads before and after a window of steady load. The allocator itself is
// the C library's; this only counts its calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// Counts into this word until the shared one is mapped (and when there is none).
std::atomic<uint64_t> gLocal{0};
std::atomic<uint64_t>* gCount = &gLocal;

void Count() {
    gCount->fetch_add(1, std::memory_order_relaxed);
}

__attribute__((constructor)) void MapCounter() {
    const char* path = std::getenv("VLM_ALLOCATION_COUNT_FILE");
    if (!path) return;
    const int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (shared != MAP_FAILED) {
            auto* count = static_cast<std::atomic<uint64_t>*>(shared);
            count->fetch_add(gLocal.load(), std::memory_order_relaxed);
            gCount = count;
        }
    }
    close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    Count();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
