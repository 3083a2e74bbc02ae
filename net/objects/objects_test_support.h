// Test doubles for the object layer: a networked script that records its remote calls, a
// creation function, and an app instance (in_process_apps.h) that knows them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/world.h"
#include "net/client/client_test_support.h"
#include "net/objects/in_process_apps.h"
#include "net/objects/vlm_behaviour.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"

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

// An app instance with the "Crate" template and a silent log.
class App : public InProcessApp {
  public:
    explicit App(std::string name = "app", std::optional<uint64_t> seed = std::nullopt)
        : InProcessApp(std::move(name), seed) {
        world().log().SetSink([](engine::LogLevel, std::string_view) {});
        world().templates().Register("Crate", [](engine::Entity& e) {
            e.AddComponent<VlmObject>();
            e.AddComponent<Crate>();
        });
    }

    // The crates of this app, in creation order.
    std::vector<Crate*> crates() { return world().FindObjectsOfType<Crate>(true); }
    Crate* crate(int32_t channelID, uint32_t uid) {
        return Run([&]() -> Crate* {
            VlmObject* o = VlmObject::Find(channelID, uid);
            return o ? o->entity().GetComponent<Crate>() : nullptr;
        });
    }
};

}  // namespace VlmNET::testing
