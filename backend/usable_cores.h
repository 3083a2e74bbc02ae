#pragma once
// The cores this process may run on: its CPU affinity, which taskset or a container may set
// below what the machine has. Pools are sized by it.

#include <sched.h>

#include <algorithm>
#include <thread>

namespace backend {

inline int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace backend
