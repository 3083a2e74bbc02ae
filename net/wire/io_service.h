// The socket layer's worker threads: one process-wide Asio context run by a small thread pool,
// on which every asynchronous completion of the transports runs. Started on first use and
// stopped at exit, after the transports' last completions and before the buffer pool goes.
#pragma once

#include <asio/io_context.hpp>

namespace VlmNET::IoService {

// The shared context; its worker threads start on the first call.
asio::io_context& Context();

}  // namespace VlmNET::IoService
