// Drives both lobbies with arbitrary packets: the TCP lobby through three connections (one
// identified, one a listener, one fresh or a web browser), one loop pass per packet, and the
// UDP lobby with the same frames as datagrams. Input: records of [selector byte][uint16
// length][frame bytes without the length field].
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "net/server/lobby_test_support.h"
#include "net/server/tcp_lobby_server.h"
#include "net/server/udp_lobby_server.h"
#include "net/wire/log.h"

using namespace VlmNET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file store writes below a folder of its own, never into the working directory.
    static const std::string root = [] {
        Log::SetSink([](LogLevel, std::string_view) {});
        ServerLog::SetSink({});
        std::string dir =
            (std::filesystem::temp_directory_path() / "vlm-lobby-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(dir.data());
        return std::string(made ? made : "/nonexistent");
    }();
    if (size < 1) return 0;

    TcpLobbyServer tcp;
    tcp.runThread = false;
    tcp.files.rootDirectory = root;
    tcp.files.dataPaths.persistentDataPath = root;
    UdpLobbyServer udp;
    udp.runThread = false;
    std::vector<std::unique_ptr<testing::LobbyClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<testing::LobbyClient>(tcp));
    clients[0]->Identify("server");
    clients[1]->Identify("listener");
    clients[1]->Send(Msg::RequestServerList{});
    if (data[0] & 1) clients[2]->c->stage = TcpProtocol::Stage::WebBrowser;
    tcp.Update();

    const IPEndPoint sources[] = {testing::Loopback(5000),
                                  {asio::ip::make_address("10.0.0.1"), 6000}};
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t selector = data[at];
        const size_t length = data[at + 1] | (size_t{data[at + 2]} << 8);
        at += 3;
        const size_t n = std::min(length, size - at);
        if (n > 0) {
            const std::vector<uint8_t> frame(data + at, data + at + n);
            testing::LobbyClient& c = *clients[selector % clients.size()];
            if (c.connection->connected) {
                BufferRef b = BufferRef::Create();
                BinaryWriter& w = b->BeginWriting(false);
                w.WriteInt32(static_cast<int32_t>(n));
                w.WriteBytes(frame);
                b->EndWriting();
                b->BeginReading(4);
                c.connection->toServer.push_back(std::move(b));
                tcp.Update();
            }
            BufferRef d = BufferRef::Create();
            d->BeginWriting(false).WriteBytes(frame);
            d->EndWriting();
            d->BeginReading(0);
            udp.ProcessDatagram(d, sources[(selector >> 4) & 1]);
        }
        at += n;
        for (auto& cl : clients) cl->connection->fromServer.clear();
    }
    return 0;
}
