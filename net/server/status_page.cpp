/*
 * Formats the whole response into one string, with Content-Length taken from the body's size in
 * bytes, then copies it into a buffer and rewinds that for sending.
 */
#include "net/server/status_page.h"

#include <fmt/format.h>

namespace VlmNET {

BufferRef MakeStatusPage(std::string_view body) {
    const std::string page = fmt::format(
        "HTTP/1.1 200 OK\nServer: VlmNET 3\nContent-Length: {}\n"
        "Content-Type: text/plain; charset=utf-8\nConnection: Closed\n\n{}",
        body.size(), body);
    BufferRef raw = BufferRef::Create();
    raw->BeginWriting(false).WriteBytes(
        {reinterpret_cast<const uint8_t*>(page.data()), page.size()});
    raw->EndWriting();
    raw->BeginReading(0);
    return raw;
}

}  // namespace VlmNET
