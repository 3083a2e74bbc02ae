/*
 * Dispatches start, frame, late and infrequent hooks for registrants kept in one component per
 * World. The static functions find that component through Get, creating it for additions but not
 * for removals. Removals asked for during a pass are queued while mIterating is set: the pass
 * skips those targets, and the entries are erased between passes. Update and LateUpdate fix the
 * order of the steps and clear the flag when a pass ends.
 */
#include "net/objects/vlm_updater.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/vlm_context.h"

namespace VlmNET {

namespace {

// Runs one member's hook; a hook that throws is logged and the pass goes on with the rest.
template <typename Call>
void Guarded(engine::World& world, const char* hook, Call&& call) {
    // Catching here also protects the dispatcher itself: an exception leaving a pass would skip
    // the line that clears mIterating, and every later removal would only be queued.
    try {
        call();
    } catch (const std::exception& e) {
        world.log().Error("{} threw: {}", hook, e.what());
    } catch (...) {
        world.log().Error("{} threw", hook);
    }
}

// The app's dispatcher, kept by its World.
struct UpdaterSlot {
    explicit UpdaterSlot(engine::World&) {}
    engine::Ref<VlmUpdater> updater;
};

}  // namespace


template <typename I>
bool VlmUpdater::Member<I>::Gone() const {
    // The life of a registrant that is not a component cannot be observed, so it counts as present
    // until it is removed.
    if (!isComponent) return false;
    const std::shared_ptr<engine::Component> c = component.lock();
    // A component may be marked destroyed while something still holds it, so an unexpired handle
    // alone is not enough.
    return !c || c->isDestroyed();
}

template <typename I>
VlmUpdater::Member<I> VlmUpdater::MakeMember(I* target) {
    Member<I> m;
    m.target = target;
    // The interfaces are unrelated to Component, so this casts across to another base of the same
    // object and gives null when there is none. The target must be alive at this point.
    if (auto* c = dynamic_cast<engine::Component*>(target)) {
        m.component = c->weak_from_this();
        m.isComponent = true;
    }
    return m;
}

template <typename I>
void VlmUpdater::Set<I>::Add(I* target) {
    // Adding back what was asked to go during a pass cancels that removal.
    std::erase(pendingRemovals, target);
    // The insert both tests and records the target, so a repeated Add keeps the one entry and its
    // place in the order.
    if (present.insert(target).second) members.push_back(MakeMember(target));
}

template <typename I>
void VlmUpdater::Set<I>::Remove(I* target, bool iterating) {
    if (!present.contains(target)) return;
    // The member stays in the vector for now, because erasing it would shift the indexes ForEach
    // is using. The flag is shared by all lists, so a late member removed during the frame pass is
    // queued as well.
    if (iterating) {
        if (!Removing(target)) pendingRemovals.push_back(target);
        return;
    }
    present.erase(target);
    std::erase_if(members, [&](const Member<I>& m) { return m.target == target; });
}

template <typename I>
void VlmUpdater::Set<I>::ApplyRemovals() {
    // The exchange empties the queue before the loop, so the loop walks its own copy. Passing
    // false makes Remove erase at once.
    for (I* target : std::exchange(pendingRemovals, {})) Remove(target, false);
    std::erase_if(members, [&](const Member<I>& m) {
        if (!m.Gone()) return false;
        // The pointer serves only as a key here and is not dereferenced. Left behind, it would
        // make Add ignore a later object at the same address.
        present.erase(m.target);
        return true;
    });
}

template <typename I>
bool VlmUpdater::Set<I>::Removing(I* target) const {
    return std::find(pendingRemovals.begin(), pendingRemovals.end(), target) !=
           pendingRemovals.end();
}

template <typename I>
template <typename Call>
void VlmUpdater::Set<I>::ForEach(Call&& call) {
    // By index over the members present when the pass began: members added meanwhile wait
    // for the next pass, and the vector may grow without invalidating the loop.
    const size_t count = members.size();
    for (size_t i = 0; i < count && i < members.size(); ++i) {
        // A copy, since the call may add members and reallocate the vector, which would leave a
        // reference dangling.
        const Member<I> m = members[i];
        if (m.Gone() || Removing(m.target)) continue;
        call(*m.target);
    }
}

// Returns the live dispatcher if there is one, even while the app quits; only making a new one is
// refused then. A replacement for a destroyed dispatcher starts with empty lists, because the
// registrations live in the component.
VlmUpdater* VlmUpdater::Get(bool create) {
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    UpdaterSlot& slot = world->Service<UpdaterSlot>();
    VlmUpdater* updater = slot.updater.Get();
    if (updater && !updater->isDestroyed()) return updater;
    if (!create || world->application().isQuitting()) return nullptr;
    engine::Entity& e = world->CreateEntity(kEntityName);
    world->DontDestroyOnLoad(e);
    updater = &e.AddComponent<VlmUpdater>();
    updater->Seed(world->Service<VlmContext>().NextSeed());
    slot.updater = updater;
    return updater;
}

void VlmUpdater::AddStart(IStartable* target) {
    if (!target) return;
    // The queue does not look for duplicates: a target added twice gets OnStart twice.
    if (VlmUpdater* u = Get(true)) u->mStartQueue.push_back(MakeMember(target));
}

void VlmUpdater::AddUpdate(IUpdateable* target) {
    if (!target) return;
    if (VlmUpdater* u = Get(true)) u->mUpdateSet.Add(target);
}

void VlmUpdater::AddLateUpdate(ILateUpdateable* target) {
    if (!target) return;
    if (VlmUpdater* u = Get(true)) u->mLateUpdateSet.Add(target);
}

void VlmUpdater::AddInfrequentUpdate(IInfrequentUpdateable* target, float interval) {
    if (!target) return;
    VlmUpdater* u = Get(true);
    if (!u) return;
    std::erase(u->mPendingInfrequentRemovals, target);
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    InfrequentEntry entry;
    entry.interval = interval;
    // The random share keeps objects registered together from all falling due in one frame.
    // Registered at time 10 with interval 2, a draw of 0.25 gives a first due time of 10.5.
    entry.nextTime = u->world().time().time() + spread(u->random_) * interval;
    entry.member = MakeMember(target);
    u->mInfrequent.push_back(entry);
}

void VlmUpdater::RemoveUpdate(IUpdateable* target) {
    if (VlmUpdater* u = Get(false)) u->mUpdateSet.Remove(target, u->mIterating);
}

void VlmUpdater::RemoveLateUpdate(ILateUpdateable* target) {
    if (VlmUpdater* u = Get(false)) u->mLateUpdateSet.Remove(target, u->mIterating);
}

void VlmUpdater::RemoveInfrequentUpdate(IInfrequentUpdateable* target) {
    VlmUpdater* u = Get(false);
    if (!u) return;
    // Queued and not erased, so that index i in RunInfrequent goes on naming the entry whose call
    // is under way.
    if (u->mIterating) {
        u->mPendingInfrequentRemovals.push_back(target);
        return;
    }
    auto it = std::find_if(u->mInfrequent.begin(), u->mInfrequent.end(),
                           [&](const InfrequentEntry& e) { return e.member.target == target; });
    if (it != u->mInfrequent.end()) u->mInfrequent.erase(it);
}

void VlmUpdater::RunStarts(bool requireActive) {
    // Starts may queue further starts; those run in this same step.
    while (!mStartQueue.empty()) {
        // The batch is taken out first, so an OnStart that queues more fills a fresh vector and
        // does not disturb this loop. Hooks that keep queueing starts without end would keep the
        // step from finishing.
        std::vector<Member<IStartable>> batch = std::exchange(mStartQueue, {});
        for (const Member<IStartable>& m : batch) {
            if (m.isComponent) {
                const std::shared_ptr<engine::Component> c = m.component.lock();
                // The entry has already left the queue, so a component that is disabled now loses
                // this start; enabling it later does not bring it back.
                if (!c || c->isDestroyed() || !c->enabled()) continue;
                if (requireActive && !c->isActiveAndEnabled()) continue;
            }
            Guarded(world(), "OnStart", [&] { m.target->OnStart(); });
        }
    }
}

void VlmUpdater::RunInfrequent() {
    const double now = world().time().time();
    const size_t count = mInfrequent.size();
    for (size_t i = 0; i < count && i < mInfrequent.size(); ++i) {
        // Due only when the time is strictly past. The next time is counted from this frame and
        // not from the missed due time: with interval 2, an entry due at 10.0 but called at 10.05
        // is next due at 12.05, so a long frame causes no burst of calls.
        if (mInfrequent[i].nextTime >= now) continue;
        const Member<IInfrequentUpdateable> m = mInfrequent[i].member;
        if (m.Gone() ||
            std::find(mPendingInfrequentRemovals.begin(), mPendingInfrequentRemovals.end(),
                      m.target) != mPendingInfrequentRemovals.end()) {
            continue;
        }
        Guarded(world(), "InfrequentUpdate", [&] { m.target->InfrequentUpdate(); });
        // The call may have added entries; index i still names this one.
        mInfrequent[i].nextTime = now + mInfrequent[i].interval;
    }
}

void VlmUpdater::ApplyInfrequentRemovals() {
    for (IInfrequentUpdateable* target : std::exchange(mPendingInfrequentRemovals, {})) {
        auto it = std::find_if(mInfrequent.begin(), mInfrequent.end(),
                               [&](const InfrequentEntry& e) { return e.member.target == target; });
        if (it != mInfrequent.end()) mInfrequent.erase(it);
    }
    std::erase_if(mInfrequent, [](const InfrequentEntry& e) { return e.member.Gone(); });
}

void VlmUpdater::Update() {
    // Runs before mIterating is set, so removals made by a start take effect at once.
    RunStarts(false);
    mUpdateSet.ApplyRemovals();
    mIterating = true;
    mUpdateSet.ForEach(
        [&](IUpdateable& u) { Guarded(world(), "OnUpdate", [&] { u.OnUpdate(); }); });
    RunInfrequent();
    mIterating = false;
    // Must follow the end of the infrequent loop, since it erases entries and shifts their
    // indexes.
    ApplyInfrequentRemovals();
}

void VlmUpdater::LateUpdate() {
    RunStarts(true);
    // Applies what was asked during this frame's Update as well as during the previous late pass.
    mLateUpdateSet.ApplyRemovals();
    mIterating = true;
    mLateUpdateSet.ForEach(
        [&](ILateUpdateable& u) { Guarded(world(), "OnLateUpdate", [&] { u.OnLateUpdate(); }); });
    mIterating = false;
}

void VlmUpdater::OnApplicationQuit() {
    if (onQuit) onQuit();
}

}  // namespace VlmNET
