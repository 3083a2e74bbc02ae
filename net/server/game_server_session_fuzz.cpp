// Drives an in-process server through sessions of several connections: connect, identify,
// join, set player and channel data at paths of any depth, raw frames, time passing,
// disconnect, save, and a restart that reloads the world. After every restart each channel
// the save kept must be back (a world that loses channels is a fault).
//
// Input: a sequence of operations, each an op byte and its operand bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "net/server/game_server.h"
#include "net/server/server_log.h"
#include "net/server/server_test_support.h"
#include "net/wire/log.h"
#include "net/wire/messages.h"
#include "net/wire/tools.h"

using namespace VlmNET;

namespace {

// Reads past the end give zeros or fewer bytes instead of failing, so an input of any length is a
// usable sequence of operations.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::vector<uint8_t> Bytes(size_t n) {
        // Cuts the request to what is left: with 10 bytes, 7 of them read, a request for 5 returns
        // 3. This keeps at_ from passing size_.
        n = std::min(n, size_ - std::min(at_, size_));
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    // A path of up to 510 segments, so that every depth bound is within reach.
    std::string Path() {
        // Two bytes make a path: 3 then 1 gives six segments, "b/b/b/b/b/b/". A first byte of 0
        // gives the empty path, with the second byte still consumed.
        const int segments = Byte() * 2;
        const char name = static_cast<char>('a' + Byte() % 4);
        std::string path;
        for (int i = 0; i < segments; ++i) (path += name) += '/';
        return path;
    }
    Value AnyValue() {
        switch (Byte() % 4) {
            case 0:
                return Value();
            case 1:
                return Value(static_cast<int32_t>(Byte()));
            case 2:
                return Value(std::string(Byte(), 'v'));
            default: {
                auto tree = std::make_shared<DataNode>("t", static_cast<int32_t>(Byte()));
                // The value is itself a tree of up to 510 levels, so a deep path and a deep value
                // can meet in one message.
                tree->SetHierarchy(Path(), 1);
                return Value(tree);
            }
        }
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Looks at ids 0 to 7, the range the join operation picks from, and keeps those that are open,
// persistent and hold data.
std::set<int32_t> SavedChannels(GameServer& server) {
    std::set<int32_t> ids;
    for (int32_t id = 0; id < 8; ++id) {
        const auto ch = server.GetChannel(id);
        if (ch && !ch->closed && ch->persistent && ch->hasData()) ids.insert(id);
    }
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, so the sinks are silenced on the first input and
    // stay so for later ones.
    static const bool quiet = [] {
        Log::SetSink([](LogLevel, std::string_view) {});
        ServerLog::SetSink({});
        return true;
    }();
    (void)quiet;
    static const std::string root = [] {
        std::string folder =
            (std::filesystem::temp_directory_path() / "vlm_session_fuzz_XXXXXX").string();
        // mkdtemp replaces the X's in place, so folder holds the real name afterwards. The folder
        // is shared by all inputs of this process.
        if (!::mkdtemp(folder.data())) std::abort();
        return folder;
    }();
    // Starts at the same time for each input and moves on by operation 6, which keeps a failing
    // input repeatable.
    vlm::ManualClock clock(0, 638000000000000000LL);
    std::error_code ignored;
    // The folder outlives an input, so the previous world must go or it would leak into this run.
    // A file that isn't there is no error.
    std::filesystem::remove(std::filesystem::path(root) / "world.dat", ignored);

    Input in(data, size);
    GameServer server;
    server.clock = &clock;
    // With no thread of its own, the server advances through the Update calls in the loop below.
    server.runThread = false;
    server.files.rootDirectory = root;
    server.files.dataPaths.persistentDataPath = root;
    if (!server.Start(0, 0)) return 0;
    server.Load("world.dat");
    std::vector<std::unique_ptr<testing::FakeClient>> clients;
    // Picks a client by the next byte, or gives null when there is none or the chosen one is
    // disconnected. With an empty list no byte is consumed.
    auto client = [&]() -> testing::FakeClient* {
        if (clients.empty()) return nullptr;
        testing::FakeClient* c = clients[in.Byte() % clients.size()].get();
        return c->connection->connected ? c : nullptr;
    };
    auto send = [&](testing::FakeClient* c, const auto& message) {
        if (!c) return;
        c->Send(Msg::PacketOf(message), [&](BinaryWriter& w) { Msg::WriteMessage(w, message); });
    };

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.Byte() % 10) {
            case 0:
                if (clients.size() < 6)
                    clients.push_back(std::make_unique<testing::FakeClient>(server));
                break;
            case 1:
                if (auto* c = client()) c->Identify("p" + std::to_string(in.Byte()));
                break;
            case 2:
                if (auto* c = client()) {
                    const int32_t channel = in.Byte() % 8;
                    const bool persistent = in.Byte() & 1;
                    c->Send(Packet::RequestJoinChannel, [&](BinaryWriter& w) {
                        w.WriteInt32(channel);
                        w.WriteString("");
                        w.WriteString("");
                        w.WriteBool(persistent);
                        w.WriteUInt16(10);
                    });
                }
                break;
            case 3:
                // Braced initialisers are evaluated left to right, so the path's bytes are read
                // before the value's whatever the compiler.
                if (auto* c = client())
                    send(c, Msg::RequestSetPlayerData{c->player->id, in.Path(), in.AnyValue()});
                break;
            case 4:
                if (auto* c = client()) {
                    // Sets the flag directly on the server's player, without a RequestVerifyAdmin
                    // exchange, so that administrator paths are reached too.
                    if (in.Byte() & 1) c->player->isAdmin = true;
                    send(c, Msg::RequestSetChannelData{in.Byte() % 8, in.Path(), in.AnyValue()});
                }
                break;
            case 5:
                if (auto* c = client()) c->SendBytes(in.Bytes(in.Byte()));
                break;
            case 6:
                // One byte moves time by 0 to 25.5 seconds, in steps of 100 milliseconds.
                clock.AdvanceMilliseconds(static_cast<int64_t>(in.Byte()) * 100);
                break;
            case 7:
                if (auto* c = client()) c->connection->connected = false;
                break;
            case 8:
                server.Save();
                break;
            default: {
                // A restart: what the save kept is what the next start finds.
                server.Save();
                // Taken after the save and before the stop, so it describes the world the file
                // should hold.
                const std::set<int32_t> kept = SavedChannels(server);
                clients.clear();
                server.Stop();
                if (!server.Start(0, 0)) return 0;
                server.Load("world.dat");
                // The sets must be equal: a channel that appears from nowhere aborts just as a
                // lost one does. The abort is what the fuzzer records as a failure.
                if (SavedChannels(server) != kept) std::abort();
                break;
            }
        }
        for (int i = 0; i < 2; ++i) server.Update();
        // Replies are not checked here, and clearing them keeps the buffers from growing over the
        // steps.
        for (auto& c : clients) c->connection->fromServer.clear();
    }
    server.Stop();
    return 0;
}
