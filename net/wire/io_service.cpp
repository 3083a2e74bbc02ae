#include "net/wire/io_service.h"

#include <asio/executor_work_guard.hpp>

#include <sched.h>

#include <thread>
#include <vector>

#include "net/wire/buffer.h"
#include "net/wire/tools.h"

namespace VlmNET::IoService {
namespace {

// Cores this process may run on: pinned to fewer than the machine has, more workers than
// cores only add context switches to every completion.
unsigned UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

class Pool {
public:
    Pool() : guard_(asio::make_work_guard(context_)) {
        // Completions give buffers back; the pool must outlive these threads, so it is made
        // first and destroyed after them.
        (void)Buffer::poolSize();
        const unsigned n = std::max(2u, std::min(4u, UsableCores()));
        for (unsigned i = 0; i < n; ++i) threads_.push_back(Tools::CreateThread([this] { context_.run(); }));
    }
    ~Pool() {
        guard_.reset();
        context_.stop();
        for (std::thread& t : threads_) t.join();
    }
    asio::io_context& context() { return context_; }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

}  // namespace

asio::io_context& Context() {
    static Pool pool;
    return pool.context();
}

}  // namespace VlmNET::IoService
