// Arbitrary object messages from the server into an app whose manager creates, calls, moves,
// re-owns and destroys its networked objects. Input: a sequence of chunks, each a kind byte
// (which object message), a length byte and that many bytes of payload.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/world.h"
#include "net/objects/vlm_behaviour.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/wire/log.h"
#include "net/wire/messages.h"

namespace {

using namespace VlmNET;

// Frames go straight into the client's receive queue, as its transports would queue them.
void Push(Packet id, const uint8_t* bytes, size_t size) {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(id).WriteBytes({bytes, size});
    b->EndTcpPacketWithOffset(4);
    VlmManager::AddToReceiveQueue(std::move(b));
}
template <typename M>
void Push(const M& message) {
    BufferRef b = BufferRef::Create();
    Msg::WriteMessage(b->BeginPacket(Msg::PacketOf(message)), message);
    b->EndTcpPacketWithOffset(4);
    VlmManager::AddToReceiveQueue(std::move(b));
}

class Probe : public VlmBehaviour {
  public:
    void Take(int32_t, std::string) {}
    void TakeAll(std::vector<Value>) {}
    void TakeTree(std::shared_ptr<DataNode> tree) {
        if (tree) tree->ToString();
    }
    static void DescribeRfcs(TypeBuilder<Probe>& b) {
        b.Rfc(1, "Take", &Probe::Take)
            .Rfc(3, "TakeAll", &Probe::TakeAll)
            .Rfc("TakeTree", &Probe::TakeTree);
    }
    static engine::Entity* Make(const engine::Template& prefab, int32_t, Vector3) {
        return VlmManager::OnCreate1(prefab);
    }
    static void DescribeRccs(RccBuilder& b) { b.Rcc(9, "Make", &Probe::Make); }
};

struct App {
    engine::ManualClock clock;
    engine::World world{engine::WorldOptions{.clock = &clock}};

    App() {
        Log::SetSink([](LogLevel, std::string_view) {});
        world.log().SetSink({});
        RfcRegistry::Register<Probe>();
        RccRegistry::Register<Probe>();
        world.templates().Register("T", [](engine::Entity& e) {
            e.AddComponent<VlmObject>();
            e.AddComponent<Probe>();
        });
        world.scenes().Register("L", [](engine::World& w) {
            engine::Entity& e = w.CreateEntity("Placed");
            e.AddComponent<VlmObject>().mStaticID = 5;
            e.AddComponent<Probe>();
        });
        engine::World::Scope scope(world);
        VlmManager::client()->stage(TcpProtocol::Stage::Verifying);
        Push(Msg::ResponseID{kProtocolVersion, 7, 0, 0});
        Push(Msg::ResponseConnected{});
        Step();
    }
    void Step() {
        clock.Advance(0.02);
        world.Tick();
    }
};

constexpr Packet kKinds[] = {
    Packet::ResponseCreateObject,   Packet::ForwardToAll,        Packet::ForwardToOthers,
    Packet::ForwardToPlayer,        Packet::ForwardByName,       Packet::ResponseDestroyObject,
    Packet::ResponseTransferObject, Packet::ResponseSetOwner,    Packet::ResponseLoadLevel,
    Packet::ResponseJoiningChannel, Packet::ResponseJoinChannel, Packet::ResponseLeaveChannel,
    Packet::ResponsePlayerLeft,     Packet::ResponseSetHost,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static App app;
    engine::World::Scope scope(app.world);
    for (size_t at = 0; at + 2 <= size;) {
        const Packet kind = kKinds[data[at] % std::size(kKinds)];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        Push(kind, data + at + 2, length);
        at += 2 + length;
    }
    // Enough frames for a level load to finish and everything queued to be handled.
    for (int frame = 0; frame < 6; ++frame) app.Step();
    // Keep the app small across inputs.
    for (VlmObject* o : app.world.FindObjectsOfType<VlmObject>(true))
        app.world.Destroy(o->entity());
    app.Step();
    VlmManager::client()->receiveQueue().Clear();
    return 0;
}
