/*
 * Writes the fuzzer's raw bytes into a Buffer, has ServerList::ReadFrom parse them, then sorts
 * whatever entries were merged.
 */
#include <cstddef>
#include <cstdint>

#include "net/wire/buffer.h"
#include "net/wire/server_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VlmNET::BufferRef b = VlmNET::BufferRef::Create();
    b->BeginWriting(false).WriteBytes({data, size});
    b->BeginReading(0);
    VlmNET::ServerList list;
    list.ReadFrom(b->reader(), 0);
    list.SortByPlayers();
    return 0;
}
