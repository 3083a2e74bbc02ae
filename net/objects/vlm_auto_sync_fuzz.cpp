// Arbitrary bytes as the synced state an object receives: read as a Par (the argument of the
// sync function) and applied to a component with a number, a text and a vector member.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/world.h"
#include "net/objects/par.h"
#include "net/objects/vlm_auto_sync.h"
#include "net/objects/vlm_object.h"
#include "net/wire/binary_reader.h"
#include "net/wire/byte_stream.h"
#include "net/wire/log.h"

namespace {

using namespace VlmNET;

class Target : public engine::Component {
  public:
    int32_t count = 0;
    std::string text;
    engine::Vec3 where;
};

struct App {
    App() {
        Log::SetSink([](LogLevel, std::string_view) {});
        world.log().SetSink([](engine::LogLevel, std::string_view) {});
        SyncMembers::Field("count", &Target::count);
        SyncMembers::Field("text", &Target::text);
        SyncMembers::Field("where", &Target::where);
        engine::World::Scope scope(world);
        engine::Entity& e = world.CreateEntity("synced");
        e.AddComponent<VlmObject>();
        Target& t = e.AddComponent<Target>();
        sync = &e.AddComponent<VlmAutoSync>(
            std::vector<VlmAutoSync::SavedEntry>{{&t, "count"}, {&t, "text"}, {&t, "where"}});
    }
    engine::ManualClock clock;
    engine::World world{engine::WorldOptions{.clock = &clock}};
    VlmAutoSync* sync = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static App app;
    ByteStream stream({data, size});
    BinaryReader reader(stream);
    auto par = std::make_shared<Par>();
    par->Deserialize(reader);
    engine::World::Scope scope(app.world);
    app.sync->OnSync(Value::Object(par));
    return 0;
}
