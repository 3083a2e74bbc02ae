// Test doubles for the object layer: an app instance (a World on a hand-driven clock with its
// network manager), a networked script that records its remote calls, a creation function,
// and a pair of linked carriers that connect an app's client to an in-process GameServer like
// a socket would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"
#include "net/client/client_test_support.h"
#include "net/objects/vlm_behaviour.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/server/game_server.h"
#include "net/wire/packet_queue.h"

namespace VlmNET::testing {

// A networked script whose remote functions write what they received into `calls`.
class Crate : public VlmBehaviour {
  public:
    std::vector<std::string> calls;
    std::string label;
    int32_t hp = 0;
    float speed = 0;
    int32_t lastSender = -1;

    void Hit(int32_t damage) {
        hp -= damage;
        lastSender = VlmManager::packetSourceID();
        calls.push_back("Hit " + std::to_string(damage));
    }
    void SetSpeed(float value) {
        speed = value;
        calls.push_back("SetSpeed");
    }
    void Say(const std::string& text) {
        lastSender = VlmManager::packetSourceID();
        calls.push_back("Say " + text);
    }
    void Count(std::vector<Value> args) { calls.push_back("Count " + std::to_string(args.size())); }

    static void DescribeRfcs(TypeBuilder<Crate>& b) {
        b.Rfc(10, "Hit", &Crate::Hit, {"damage"})
            .Rfc("SetSpeed", &Crate::SetSpeed)
            .Rfc("Say", &Crate::Say, {"text"})
            .Rfc("Count", &Crate::Count);
    }

    // Creation function 20 and "SpawnNamed": a copy of the template labelled and with hp.
    static engine::Entity* Spawn(const engine::Template& prefab, std::string label, int32_t hp) {
        engine::Entity* e = VlmManager::OnCreate1(prefab);
        if (Crate* c = e ? e->GetComponent<Crate>() : nullptr) {
            c->label = std::move(label);
            c->hp = hp;
        }
        return e;
    }
    static void DescribeRccs(RccBuilder& b) {
        b.Rcc(20, "Spawn", &Crate::Spawn, {"label", "hp"})
            .Rcc("SpawnNamed", &Crate::Spawn, {"label", "hp"});
    }
};

inline void RegisterTestTypes() {
    RfcRegistry::Register<Crate>();
    RccRegistry::Register<Crate>();
}

// One app instance with its network manager. Facade calls go through Run (or a Scope).
class App {
  public:
    explicit App(std::string name = "app") : name_(std::move(name)) {
        world_ = std::make_unique<engine::World>(engine::WorldOptions{.clock = &clock});
        world_->log().SetSink([](engine::LogLevel, std::string_view) {});
        world_->templates().Register("Crate", [](engine::Entity& e) {
            e.AddComponent<VlmObject>();
            e.AddComponent<Crate>();
        });
        engine::World::Scope scope(*world_);
        VlmManager::instance();
    }
    ~App() {
        engine::World::Scope scope(*world_);
        world_.reset();
    }

    template <typename F>
    decltype(auto) Run(F&& f) {
        engine::World::Scope scope(*world_);
        return f();
    }
    // One frame of `seconds` engine time.
    void Step(double seconds = 0.02) {
        clock.Advance(seconds);
        world_->Tick();
    }
    engine::World& world() { return *world_; }
    VlmContext& context() { return world_->Service<VlmContext>(); }
    GameClient& client() { return *context().client(); }
    // The crates of this app, in creation order.
    std::vector<Crate*> crates() { return world_->FindObjectsOfType<Crate>(true); }
    Crate* crate(int32_t channelID, uint32_t uid) {
        return Run([&]() -> Crate* {
            VlmObject* o = VlmObject::Find(channelID, uid);
            return o ? o->entity().GetComponent<Crate>() : nullptr;
        });
    }

    engine::ManualClock clock;

  private:
    std::string name_;
    std::unique_ptr<engine::World> world_;
};

// One end of a pair of linked carriers: what one end sends, the other end receives.
class PipeEnd : public IConnection {
  public:
    static std::pair<std::shared_ptr<PipeEnd>, std::shared_ptr<PipeEnd>> Pair() {
        auto a = std::make_shared<PipeEnd>(), b = std::make_shared<PipeEnd>();
        auto open = std::make_shared<std::atomic<bool>>(true);
        a->open_ = b->open_ = open;
        a->peerInbox_ = b->inbox_;
        b->peerInbox_ = a->inbox_;
        return {a, b};
    }

    bool isConnected() const override { return *open_; }
    bool SendPacket(Buffer* buffer) override {
        if (!*open_) return false;
        const uint8_t* bytes = buffer->buffer() + buffer->position();
        const int32_t total = buffer->size();
        for (int32_t at = 0; total - at > 4;) {
            const int32_t length = buffer->PeekInt(buffer->position() + at);
            if (length < 1 || length > total - at - 4) break;
            Buffer* copy = Buffer::Create();
            copy->BeginWriting(false).WriteBytes({bytes + at, static_cast<size_t>(length) + 4});
            copy->BeginReading(4);
            peerInbox_->Push(copy);
            at += 4 + length;
        }
        return true;
    }
    bool ReceivePacket(Buffer*& buffer) override {
        buffer = inbox_->TryPop();
        return buffer != nullptr;
    }
    void OnDisconnect() override { *open_ = false; }

  private:
    std::shared_ptr<PacketQueue> inbox_ = std::make_shared<PacketQueue>();
    std::shared_ptr<PacketQueue> peerInbox_;
    std::shared_ptr<std::atomic<bool>> open_;
};

// Connects the app's client to `server` over a pipe, as a remote player would be.
inline void ConnectOverPipe(App& app, GameServer& server, const std::string& name) {
    auto [clientEnd, serverEnd] = PipeEnd::Pair();
    server.AddConnection(serverEnd);
    app.Run([&] {
        VlmManager::playerName(name);
        GameClient& c = *VlmManager::client();
        c.custom(clientEnd);
        c.stage(TcpProtocol::Stage::Verifying);
        c.protocol().SendRequestID();
    });
}

}  // namespace VlmNET::testing
