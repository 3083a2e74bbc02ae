// VlmManager: creation of networked objects (locally and through the server), the lookup of
// creation functions, the built-in ones, and delivery of forwarded calls.
#include "engine/physics/rigidbody3d.h"
#include "engine/world.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/wire/log.h"
#include "net/wire/messages.h"

namespace VlmNET {

namespace {

// Turns wire values back into engine ones at the last step of a creation. Create packs engine
// values into a Value list and names a creation function by number; Instantiate then runs that
// function locally when disconnected, or sends the number, path and arguments to the server.
// OnCreatePacket reads such a body, runs the function it names and gives the new entity its
// network identity. Forwarded calls take a separate path, from OnForwardedPacket to the target
// object.
engine::Vec3 ToEngine(const Vector3& v) {
    return {v.x, v.y, v.z};
}
engine::Quat ToEngine(const Quaternion& q) {
    return {q.x, q.y, q.z, q.w};
}

engine::Entity* Copy(const engine::Template& prefab, const engine::Vec3& position = {},
                     const engine::Quat& rotation = {}) {
    engine::World* world = engine::World::Current();
    // The creation functions pass this null on, so callers test the result before identifying the
    // entity.
    if (!world || !prefab) return nullptr;
    return world->Instantiate(prefab, position, rotation);
}

// Gives a created entity its network identity and registers it.
void Identify(engine::Entity& entity, int32_t channelID, uint32_t objectID) {
    VlmObject* o = entity.GetComponent<VlmObject>();
    // A template without the component can still be networked, as it is added here.
    if (!o) o = &entity.AddComponent<VlmObject>();
    // A static ID carried over from the template is cleared, then the ID and channel are set
    // before activation and registration, so code run by either of those sees the final values.
    o->mStaticID = 0;
    o->uid(objectID);
    o->channelID(channelID);
    entity.SetActive(true);
    o->Register();
}

}  // namespace

// ---- Built-in creation functions ----

void VlmManager::DescribeRccs(RccBuilder& builder) {
    // The numbers 1 to 3 are the ones the Create overloads pass, so both must change together. The
    // listed names start with the parameter after the prefab.
    builder.Rcc(1, "OnCreate1", &VlmManager::OnCreate1)
        .Rcc(2, "OnCreate2", &VlmManager::OnCreate2, {"position", "rotation"})
        .Rcc(3, "OnCreate3", &VlmManager::OnCreate3,
             {"position", "rotation", "velocity", "angularVelocity"});
}

engine::Entity* VlmManager::OnCreate1(const engine::Template& prefab) {
    return Copy(prefab);
}

engine::Entity* VlmManager::OnCreate2(const engine::Template& prefab, Vector3 position,
                                      Quaternion rotation) {
    return Copy(prefab, ToEngine(position), ToEngine(rotation));
}

engine::Entity* VlmManager::OnCreate3(const engine::Template& prefab, Vector3 position,
                                      Quaternion rotation, Vector3 velocity,
                                      Vector3 angularVelocity) {
    engine::Entity* e = Copy(prefab, ToEngine(position), ToEngine(rotation));
    if (!e) return nullptr;
    if (engine::Rigidbody* body = e->GetComponent<engine::Rigidbody>()) {
        // A kinematic body takes no velocity: lift that for the assignment.
        const bool kinematic = body->isKinematic();
        if (kinematic) body->SetKinematic(false);
        body->SetVelocity(ToEngine(velocity));
        body->SetAngularVelocity(ToEngine(angularVelocity));
        // Restores the kinematic state of the template once the velocities are assigned.
        if (kinematic) body->SetKinematic(true);
    }
    return e;
}

// ---- Lookup ----

CachedFunc* VlmManager::GetRCC(int32_t rccID, const std::string& rccName) {
    VlmContext* c = VlmContext::Current();
    return c ? c->GetRCC(rccID, rccName) : nullptr;
}

void VlmManager::CacheRFCs() {
    if (VlmContext* c = VlmContext::Current()) c->CacheRFCs();
}

int32_t VlmManager::IndexOf(const engine::Entity* entity) {
    VlmContext* c = VlmContext::Current();
    VlmManager* m = c ? c->instance.Get() : nullptr;
    // A null entity or missing manager gives -1 silently; only an entity absent from the list is
    // logged.
    if (!entity || !m) return -1;
    for (size_t i = 0; i < m->mObjects.size(); ++i) {
        if (m->mObjects[i].Get() == entity) return static_cast<int32_t>(i);
    }
    Log::Error(
        "[VlmNET] The game object was not found in the VlmManager's list of objects. Did you "
        "forget to add it?");
    return -1;
}

// ---- Creation ----

void VlmManager::Instantiate(int32_t channelID, int32_t rccID, const std::string& rccName,
                             const std::string& path, bool persistent, std::vector<Value> args) {
    VlmContext* c = VlmContext::Current();
    if (!c) return;
    // Set before the template and function are looked up, and it stays the current channel
    // afterwards, even if the creation is given up below.
    c->channelID = channelID;
    const engine::Template prefab = c->LoadTemplate(path);
    if (!prefab || !c->instance.Get()) return;
    CachedFunc* rcc = GetRCC(rccID, rccName);
    if (!rcc) {
        Log::Error("Unable to locate RCC " + std::to_string(rccID) + " " + rccName);
        return;
    }
    GameClient* client = c->client();
    if (!client->isConnected()) {
        const uint32_t id = VlmObject::GetUniqueID(true);
        RccCall call{&prefab, nullptr};
        rcc->ExecuteOn(&call, args);
        // The result stays null if the function created nothing, and then no identity is assigned.
        if (call.result) Identify(*call.result, channelID, id);
        return;
    }
    // While the channel is being joined, is locked or is not joined, the request is dropped
    // without a message.
    if (c->isJoiningChannelFunc(channelID) || IsChannelLocked(channelID) || !IsInChannel(channelID))
        return;
    Msg::CreationBody body;
    // The number travels in one byte and 0 means "look at the name". So 9 is sent as 9 without a
    // name, while 300 becomes 0 and the name is sent instead.
    body.functionID = rccID >= 1 && rccID <= 255 ? static_cast<uint8_t>(rccID) : 0;
    if (body.functionID == 0) body.functionName = rccName;
    body.templatePath = path;
    body.arguments.values = std::move(args);
    const auto lifetime =
        persistent ? Msg::ObjectLifetime::Persistent : Msg::ObjectLifetime::RemovedWithOwner;
    // Nothing is created locally on this path; the entity appears when a creation packet is
    // handled by OnCreatePacket.
    Msg::WriteMessage(client->BeginSend(Packet::RequestCreateObject),
                      Msg::RequestCreateObject{playerID(), channelID,
                                               static_cast<uint8_t>(lifetime), body.ToRest()});
    EndSend(channelID, true);
}

void VlmManager::Create(const std::string& path, bool persistent) {
    CreateEx(1, persistent, path);
}

void VlmManager::Create(const std::string& path, const engine::Vec3& position,
                        const engine::Quat& rotation, bool persistent) {
    // The values must keep the order and types of the OnCreate2 parameters after the prefab; the
    // next overload does the same for OnCreate3.
    CreateEx(2, persistent, path,
             {Value(Vector3{position.x, position.y, position.z}),
              Value(Quaternion{rotation.x, rotation.y, rotation.z, rotation.w})});
}

void VlmManager::Create(const std::string& path, const engine::Vec3& position,
                        const engine::Quat& rotation, const engine::Vec3& velocity,
                        const engine::Vec3& angularVelocity, bool persistent) {
    CreateEx(3, persistent, path,
             {Value(Vector3{position.x, position.y, position.z}),
              Value(Quaternion{rotation.x, rotation.y, rotation.z, rotation.w}),
              Value(Vector3{velocity.x, velocity.y, velocity.z}),
              Value(Vector3{angularVelocity.x, angularVelocity.y, angularVelocity.z})});
}

void VlmManager::OnCreatePacket(int32_t channelID, int32_t creatorID, uint32_t objectID,
                                BinaryReader& reader) {
    VlmContext& c = world().Service<VlmContext>();
    Msg::CreationBody body;
    body.ReadFrom(reader);
    // The body is read completely before any state changes, so a malformed packet leaves the
    // context and world as they were.
    if (reader.failed()) {
        Log::Error("Malformed object creation in channel " + std::to_string(channelID));
        return;
    }
    const Player* owner = GetPlayer(creatorID);
    // If the creator cannot be found, the host stands in as owner. The field is meant only for
    // code running during this creation and is cleared at the end, so an early return added in
    // between would leave it set.
    c.objectOwner = owner ? owner : GetHost(channelID);
    c.channelID = channelID;
    const engine::Template prefab = c.LoadTemplate(body.templatePath);
    CachedFunc* rcc = GetRCC(body.functionID, body.functionName);
    engine::Entity* result = nullptr;
    if (rcc) {
        RccCall call{&prefab, nullptr};
        rcc->ExecuteOn(&call, body.arguments.values);
        result = call.result;
    } else {
        // An unknown function still yields a plain copy of the template; the arguments are then
        // unused.
        result = OnCreate1(prefab);
    }
    if (result) {
        // Only a root entity is marked to survive level loads; one that its creation function
        // placed under a parent is left to that parent.
        if (!result->parent()) world().DontDestroyOnLoad(*result);
        // An object ID of zero means the entity gets no network identity and is merely activated.
        if (objectID != 0) {
            Identify(*result, channelID, objectID);
        } else {
            result->SetActive(true);
        }
    }
    c.objectOwner = nullptr;
}

void VlmManager::OnForwardedPacket(int32_t channelID, BinaryReader& reader) {
    // One 32-bit value holds both the object and the function number. A function number of 0 says
    // that a name follows in the stream, so it must be read before the arguments.
    const auto [objectID, functionID] = DecodeUID(reader.ReadUInt32());
    std::string name;
    if (functionID == 0) name = reader.ReadString();
    Msg::Arguments args;
    if (!reader.failed()) Msg::Get(reader, args);
    // Catches a failure in the header, the name or the arguments, so no call is made with partly
    // read values.
    if (reader.failed()) {
        Log::Error(std::to_string(objectID) + " " + std::to_string(functionID) + " " + name +
                   "\nMalformed remote call in channel " + std::to_string(channelID) + "\n");
        return;
    }
    if (functionID != 0) {
        VlmObject::FindAndExecute(channelID, objectID, functionID, args.values);
    } else {
        VlmObject::FindAndExecute(channelID, objectID, name, args.values);
    }
}

}  // namespace VlmNET
