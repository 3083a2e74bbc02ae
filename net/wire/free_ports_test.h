#pragma once
// Free loopback ports for tests, chosen by the system at run time.

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>

#include "net/wire/io_service.h"

namespace VlmNET::testing {

inline int32_t FreeTcpPort() {
    asio::ip::tcp::acceptor a(IoService::Context(), {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

inline int32_t FreeUdpPort() {
    asio::ip::udp::socket s(IoService::Context(), {asio::ip::make_address("127.0.0.1"), 0});
    return s.local_endpoint().port();
}

}  // namespace VlmNET::testing
