// VlmUpdater: one dispatcher per app that calls the start, frame, late and infrequent hooks of
// registered objects, so networked scripts need no engine callbacks of their own and can join
// or leave the lists at any moment — also from inside one of the hooks it is dispatching.
//
// Order within a frame: pending starts, frame updates, due infrequent updates (all from the
// dispatcher's Update); in its LateUpdate, pending starts of active objects, then late updates.
// A member removed during a dispatch is not called again, even in the pass under way; one added
// during a pass is called from the next pass on. A registrant that is a Component is dropped by
// itself once destroyed; any other registrant must remove itself before it goes away.
//
// The dispatcher is a component on its own entity "CustomUpdater" that survives scene loads,
// made on the first registration of the current app; the static functions do nothing without a
// current World, or once the app has begun to quit. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "engine/component.h"
#include "engine/ref.h"

namespace engine {
class World;
}

namespace VlmNET {

class IStartable {
  public:
    virtual ~IStartable() = default;
    virtual void OnStart() = 0;
};

class IUpdateable {
  public:
    virtual ~IUpdateable() = default;
    virtual void OnUpdate() = 0;
};

class ILateUpdateable {
  public:
    virtual ~ILateUpdateable() = default;
    virtual void OnLateUpdate() = 0;
};

class IInfrequentUpdateable {
  public:
    virtual ~IInfrequentUpdateable() = default;
    virtual void InfrequentUpdate() = 0;
};

class VlmUpdater : public engine::Component {
  public:
    static constexpr const char* kEntityName = "CustomUpdater";

    // Runs when this app quits.
    std::function<void()> onQuit;

    static void AddStart(IStartable* target);
    static void AddUpdate(IUpdateable* target);
    static void AddLateUpdate(ILateUpdateable* target);
    // First call at a random moment within `interval` seconds, then every `interval` seconds.
    static void AddInfrequentUpdate(IInfrequentUpdateable* target, float interval);
    static void RemoveUpdate(IUpdateable* target);
    static void RemoveLateUpdate(ILateUpdateable* target);
    static void RemoveaLateUpdate(ILateUpdateable* target) { RemoveLateUpdate(target); }
    // Removes the first entry of that target.
    static void RemoveInfrequentUpdate(IInfrequentUpdateable* target);

    // The dispatcher of the current app, made when `create` and the app is not quitting.
    static VlmUpdater* Get(bool create);

    // Seeds the spread of first infrequent calls; a new dispatcher is seeded from its app's
    // random source (VlmContext::random()).
    void Seed(uint32_t seed) { random_.seed(seed); }

  protected:
    void Update() override;
    void LateUpdate() override;
    void OnApplicationQuit() override;

  private:
    // A registrant with, when it is a component, a handle that tells when it is gone.
    template <typename I>
    struct Member {
        I* target = nullptr;
        std::weak_ptr<engine::Component> component;
        bool isComponent = false;
        bool Gone() const;
    };
    template <typename I>
    static Member<I> MakeMember(I* target);

    // A set without duplicates whose passes survive additions and removals by the members.
    template <typename I>
    struct Set {
        std::vector<Member<I>> members;
        std::unordered_set<I*> present;
        std::vector<I*> pendingRemovals;
        void Add(I* target);
        void Remove(I* target, bool iterating);
        void ApplyRemovals();
        template <typename Call>
        void ForEach(Call&& call);
        bool Removing(I* target) const;
    };

    struct InfrequentEntry {
        double nextTime = 0;
        double interval = 0;
        Member<IInfrequentUpdateable> member;
    };

    void RunStarts(bool requireActive);
    void RunInfrequent();
    void ApplyInfrequentRemovals();

    std::vector<Member<IStartable>> mStartQueue;
    Set<IUpdateable> mUpdateSet;
    Set<ILateUpdateable> mLateUpdateSet;
    std::vector<InfrequentEntry> mInfrequent;
    std::vector<IInfrequentUpdateable*> mPendingInfrequentRemovals;
    bool mIterating = false;
    std::mt19937 random_;
};

}  // namespace VlmNET
