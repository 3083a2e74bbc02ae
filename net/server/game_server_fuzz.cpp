// Drives an in-process server with arbitrary packets from three identified players, one loop
// pass per packet. Input: records of [player byte][uint16 length][frame bytes without the
// length field]; the frames may claim any identifier and carry any payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/server/game_server.h"
#include "net/server/server_test_support.h"
#include "net/wire/log.h"
#include "net/wire/tools.h"

using namespace VlmNET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Log::SetSink([](LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;
    // The file store and save requests write wherever the root is: keep them in a folder of
    // their own.
    static const std::string root = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "vlm_server_fuzz_XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        return folder;
    }();

    GameServer server;
    server.runThread = false;
    server.worldFile.clear();
    server.files.rootDirectory = root;
    server.files.dataPaths.persistentDataPath = root;
    if (!server.Start(0, 0)) return 0;
    std::vector<std::unique_ptr<testing::FakeClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<testing::FakeClient>(server));
        clients.back()->Identify("p" + std::to_string(i));
    }
    server.Update();
    // One of them starts in a channel, so channel-level identifiers get past the membership
    // check; one is an administrator, so the administrative paths run too.
    clients[0]->Send(Packet::RequestJoinChannel, [](BinaryWriter& w) {
        w.WriteInt32(1);
        w.WriteString("");
        w.WriteString("");
        w.WriteBool(false);
        w.WriteUInt16(10);
    });
    if (TcpPlayer* admin = server.GetPlayer(3)) admin->isAdmin = true;
    server.Update();

    size_t at = 0;
    while (at + 3 <= size) {
        testing::FakeClient& c = *clients[data[at] % clients.size()];
        const size_t length = data[at + 1] | (size_t{data[at + 2]} << 8);
        at += 3;
        const size_t n = std::min(length, size - at);
        if (n > 0 && c.connection->connected) {
            c.SendBytes(std::vector<uint8_t>(data + at, data + at + n));
            server.Update();
        }
        at += n;
        for (auto& cl : clients) cl->connection->fromServer.clear();
    }
    server.Stop();
    return 0;
}
