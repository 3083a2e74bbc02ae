// Arbitrary server packets into a connected client that is in two channels and has requests of
// every kind pending, with listeners that read what their readers hold. Input: a sequence of
// chunks, each a flag byte (bit 0: a datagram from the server's side), a length byte and that
// many bytes of packet (identifier, then payload).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "net/client/game_client.h"
#include "net/wire/binary_extensions.h"
#include "net/wire/log.h"
#include "net/wire/messages.h"

namespace {

using namespace VlmNET;

// Drives a GameClient with fuzz input through an in-memory connection, with no sockets involved.
// The entry point first scripts a valid session: At frames well-formed answers, the inbox holds
// them, and ProcessPackets consumes them. It then leaves several requests pending, so chunks of
// the input can act as their answers. Each chunk enters either through the inbox, like TCP data,
// or straight through ProcessPacket with a source address. Outgoing packets are dropped but
// reported as sent.
class Carrier : public IConnection {
  public:
    std::deque<BufferRef> inbox;
    bool isConnected() const override { return true; }
    bool SendPacket(const BufferRef&) override { return true; }
    bool ReceivePacket(BufferRef& buffer) override {
        if (inbox.empty()) return false;
        buffer = std::move(inbox.front());
        inbox.pop_front();
        return true;
    }
    void OnDisconnect() override {}
};

// The offset of 4 matches the fuzz loop, where reading also starts behind a four-byte length.
template <typename M>
BufferRef At(const M& message) {
    BufferRef b = BufferRef::Create();
    Msg::WriteMessage(b->BeginPacket(Msg::PacketOf(message)), message);
    b->EndTcpPacketWithOffset(4);
    return b;
}

// Knows every function id, so no lookup fails, and varies the parameter count from 0 to 3: id 6
// gives two parameters, both named "p".
std::optional<FunctionSignature> AnyFunction(uint8_t id, const std::string&) {
    return FunctionSignature{std::vector<std::string>(id % 4, "p")};
}

// These reads run on bytes taken from the input, so they exercise the readers beyond what the
// client parses itself. Nodes, hosts and players are tested for null before use.
void Listen(GameClient& c) {
    c.onCreate.Add([](int32_t, int32_t, uint32_t, BinaryReader& r) {
        r.ReadByte();
        r.ReadString();
        BinaryExtensions::ReadArray(r);
    });
    c.onForwardedPacket.Add([](int32_t, BinaryReader& r) {
        Msg::RfcId rfc;
        Msg::Get(r, rfc);
        BinaryExtensions::ReadArray(r);
    });
    c.onSetServerData.Add([](const std::string&, DataNode* n) {
        if (n) n->ToString();
    });
    c.onSetChannelData.Add([](ClientChannel&, const std::string&, DataNode* n) {
        if (n) n->ToString();
    });
    c.onHostChanged.Add([](ClientChannel& ch) {
        if (ch.host) (void)ch.host->name.size();
    });
    c.onPlayerLeave.Add([](int32_t, Player* p) {
        if (p) (void)p->name.size();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A function-local static runs its initializer once per process, so the silent sink is
    // installed at the first input only.
    static const bool quiet = [] {
        Log::SetSink([](LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;

    GameClient client;
    auto carrier = std::make_shared<Carrier>();
    client.custom(carrier);
    // Verifying is the stage a client is in while it waits for the ResponseID queued below.
    client.stage(TcpProtocol::Stage::Verifying);
    client.getRCC = AnyFunction;
    Listen(client);
    carrier->inbox.push_back(At(Msg::ResponseID{kProtocolVersion, 7, 0, 0}));
    client.ProcessPackets();
    for (int32_t channel : {5, 6}) {
        client.JoinChannel(channel);
        // Queued after JoinChannel, so the answer meets a join that is already pending.
        carrier->inbox.push_back(At(Msg::ResponseJoinChannel{channel, true, {}}));
    }
    client.ProcessPackets();
    // Nothing scripted answers the requests from here on; only the input can.
    client.GetChannelList([](const auto&) {});
    client.GetFiles("", [](const auto&, const auto*) {});
    client.LoadFile("a", [](const auto&, const auto&) {});
    client.ExportObjects({ExportedObjectRef{5, 256, AnyFunction}},
                         GameClient::OnExportTree([](std::shared_ptr<DataNode> tree) {
                             if (tree) EncodeExportedObjects(*tree);
                         }));
    client.ImportObjects(5, std::vector<uint8_t>{0, 0, 0, 0}, [](const auto&) {});

    const IPEndPoint stranger{asio::ip::make_address("127.0.0.1"), 9};
    size_t i = 0;
    // A chunk needs its two header bytes, so a single leftover byte is ignored. Each round
    // advances by at least 2, which ends the loop.
    while (i + 2 <= size) {
        const uint8_t flags = data[i];
        // Clamped to what is left: with 5 bytes of input and a length byte of 10 at index 1, the
        // packet gets the 3 remaining bytes.
        const size_t length = std::min<size_t>(data[i + 1], size - i - 2);
        i += 2;
        BufferRef b = BufferRef::Create();
        BinaryWriter& w = b->BeginWriting(false);
        // Writes the clamped length, so the prefix agrees with the bytes that follow. It may be 0,
        // which gives a packet without even an identifier.
        w.WriteInt32(static_cast<int32_t>(length));
        w.WriteBytes({data + i, length});
        b->BeginReading(4);
        i += length;
        if (flags & 1) {
            client.ProcessPacket(*b, stranger);
        } else {
            carrier->inbox.push_back(std::move(b));
            // One frame per chunk, so state changed by this packet is in place before the next one
            // arrives.
            client.ProcessPackets();
        }
    }
    return 0;
}
