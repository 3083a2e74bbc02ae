// The spatial queries of PhysicsWorld. They walk Box2D's broad-phase tree themselves, shape
// child by shape child, so that edge chains answer rays from both sides (Box2D's own ray cast
// sees them from the front only) and shapes a query starts inside are reported at distance 0.
#include <box2d/b2_body.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>

#include <algorithm>
#include <map>

#include "engine/physics/physics_convert.h"
#include "engine/physics/physics_shapes.h"
#include "engine/physics/physics_world.h"

namespace engine {

using namespace physics_detail;

namespace {

// Box2D keeps a b2FixtureProxy as the user data of each fixture's broad-phase proxy; it gives the
// fixture and the child index. The reference points into the fixture's own storage, so it must not
// be kept after the query.
const b2FixtureProxy& ProxyOf(const b2BroadPhase& broadPhase, int32 proxyId) {
    return *static_cast<const b2FixtureProxy*>(broadPhase.GetUserData(proxyId));
}

// The cast relies on every fixture in the world holding the address of a live PhysicsCollider in
// its user data.
PhysicsCollider& ColliderOf(b2Fixture& fixture) {
    return *reinterpret_cast<PhysicsCollider*>(fixture.GetUserData().pointer);
}

// A collider must pass all the tests. The layer test moves the collider's bit to the bottom of the
// mask: with layerMask 8, layer 3 gives 8 >> 3 = 1 and passes, while layer 2 gives 2, whose lowest
// bit is 0. A filter without a tag accepts colliders whatever their tag.
bool Passes(const PhysicsCollider& collider, const QueryFilter& filter) {
    return collider.enabled() && ((filter.layerMask >> collider.layer()) & 1u) &&
           (filter.hitTriggers || !collider.isTrigger()) &&
           (filter.tag.empty() || collider.CompareTag(filter.tag));
}

// Calls visit(fixtureProxy) for every shape child whose box overlaps `box`.
template <typename Visit>
void ForEachInBox(const b2BroadPhase& broadPhase, const b2AABB& box, Visit&& visit) {
    // Box2D calls QueryCallback on the object it is handed, so this struct adapts the visitor. A
    // local struct cannot capture variables, hence the two pointers.
    struct Callback {
        const b2BroadPhase* broadPhase;
        Visit* visit;
        bool QueryCallback(int32 proxyId) {
            (*visit)(ProxyOf(*broadPhase, proxyId));
            // True keeps the walk going; false would end it at the first box.
            return true;
        }
    } callback{&broadPhase, &visit};
    // Box2D pads its broad-phase boxes, so a visited child may still miss the query and callers
    // must follow with an exact test.
    broadPhase.Query(&callback, box);
}

// The closest hit per collider, then sorted by distance and id.
class HitSet {
  public:
    // One collider can be offered several times, for example once per chain edge. The strict
    // comparison keeps the earlier hit on a tie, so a start-inside hit at distance 0, which Sweep
    // adds first, stays in place.
    void Add(const RaycastHit& hit) {
        auto [it, added] = best_.try_emplace(hit.collider->id(), hit);
        if (!added && hit.distance < it->second.distance) it->second = hit;
    }
    std::vector<RaycastHit> Sorted(bool firstOnly) const {
        std::vector<RaycastHit> hits;
        for (const auto& [id, hit] : best_) hits.push_back(hit);
        // Stable over the id order of the map: equal distances stay in id order.
        std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
            return a.distance < b.distance;
        });
        // Cut after sorting, so that the hit left is the nearest one, or the lowest id among
        // equals.
        if (firstOnly && hits.size() > 1) hits.resize(1);
        return hits;
    }

  private:
    std::map<uint32_t, RaycastHit> best_;
};

// A query's direction and length, or nothing when it cannot find anything.
struct Path {
    b2Vec2 origin;
    b2Vec2 direction;  // unit
    // Already limited to the world's maximum, so hit fractions are relative to this length and not
    // to the distance asked for.
    float length;
};
// An infinite distance is allowed and is cut to maxDistance. NaN needs its own test because NaN <
// 0 is false. Zero is accepted too, since the query may start inside a shape.
std::optional<Path> MakePath(Vec2 origin, Vec2 direction, float distance, float maxDistance) {
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(distance) || distance < 0) {
        return std::nullopt;
    }
    b2Vec2 d = ToB2(direction);
    // Normalize scales d to length 1 and returns the old length, so (2, 0) becomes (1, 0). A
    // vector too short to give a direction is refused.
    if (d.Normalize() < b2_epsilon) return std::nullopt;
    return Path{ToB2(origin), d, std::min(distance, maxDistance)};
}

// A start inside a shape meets no surface, so the hit takes the start point and a normal facing
// back along the path.
RaycastHit StartInsideHit(PhysicsCollider& collider, const Path& path) {
    return {&collider, FromB2(path.origin), FromB2(-path.direction), 0, 0};
}

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec2 origin, Vec2 direction, float distance,
                                                const QueryFilter& filter) const {
    // Radius 0 makes Sweep run as a ray.
    auto hits = Sweep(origin, 0, direction, distance, filter, true);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec2 origin, Vec2 direction, float distance,
                                                 const QueryFilter& filter) const {
    return Sweep(origin, 0, direction, distance, filter, false);
}

std::optional<RaycastHit> PhysicsWorld::CircleCast(Vec2 origin, float radius, Vec2 direction,
                                                   float distance,
                                                   const QueryFilter& filter) const {
    // Written as !(radius > 0) so that NaN is refused as well. Zero has to stop here, because
    // Sweep would take it for a ray.
    if (!(radius > 0) || !std::isfinite(radius)) return std::nullopt;
    auto hits = Sweep(origin, radius, direction, distance, filter, true);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

std::vector<RaycastHit> PhysicsWorld::CircleCastAll(Vec2 origin, float radius, Vec2 direction,
                                                    float distance,
                                                    const QueryFilter& filter) const {
    if (!(radius > 0) || !std::isfinite(radius)) return {};
    return Sweep(origin, radius, direction, distance, filter, false);
}

// Works in two stages: shapes at the start, then shapes along the path. Both feed one HitSet, so a
// collider found in both gives a single hit. An empty result means either an unusable query or no
// hit.
std::vector<RaycastHit> PhysicsWorld::Sweep(Vec2 origin, float radius, Vec2 direction,
                                            float distance, const QueryFilter& filter,
                                            bool firstOnly) const {
    auto path = MakePath(origin, direction, distance, maxQueryDistance_);
    if (!path) return {};
    const b2BroadPhase& broadPhase = world_.GetContactManager().m_broadPhase;
    b2Vec2 end = path->origin + path->length * path->direction;
    HitSet hits;

    // Shapes the query starts in (or, for a circle, overlaps) are hit at distance 0.
    b2CircleShape circle;
    // A ray gets a tiny circle just to form the search box; its inside test below uses the exact
    // point.
    circle.m_radius = std::max(radius, b2_epsilon);
    PlacedProxy start = MakeProxy(circle, 0, b2Transform(path->origin, b2Rot(0)));
    if (filter.hitStartInside) {
        b2AABB box{path->origin - b2Vec2(circle.m_radius, circle.m_radius),
                   path->origin + b2Vec2(circle.m_radius, circle.m_radius)};
        ForEachInBox(broadPhase, box, [&](const b2FixtureProxy& proxy) {
            PhysicsCollider& collider = ColliderOf(*proxy.fixture);
            if (!Passes(collider, filter)) return;
            const b2Transform& xf = proxy.fixture->GetBody()->GetTransform();
            // A circle counts as inside when its gap to the child is 0, which includes touching. A
            // ray asks TestPoint, which is false for chains since they enclose nothing, so a ray
            // starting on an edge is left to the ray cast.
            bool inside = radius > 0 ? Distance(start, MakeProxy(*proxy.fixture->GetShape(),
                                                                 proxy.childIndex, xf)) <= 0
                                     : proxy.fixture->TestPoint(path->origin);
            if (inside) hits.Add(StartInsideHit(collider, *path));
        });
    }
    // Comes after the start test so that a zero-length query still reports what it starts in, and
    // before the casts because Box2D's tree ray cast needs a segment with some length.
    if (path->length <= 0) return hits.Sorted(firstOnly);

    if (radius <= 0) {
        struct Callback {
            const b2BroadPhase* broadPhase;
            const QueryFilter* filter;
            const Path* path;
            HitSet* hits;
            bool firstOnly;
            float RayCastCallback(const b2RayCastInput& input, int32 proxyId) {
                const b2FixtureProxy& proxy = ProxyOf(*broadPhase, proxyId);
                PhysicsCollider& collider = ColliderOf(*proxy.fixture);
                // Returning -1 tells Box2D to ignore this shape and carry on with the ray
                // unchanged; 0 would end the ray.
                if (!Passes(collider, *filter)) return -1;
                b2RayCastOutput output;
                bool hit;
                if (proxy.fixture->GetType() == b2Shape::e_chain) {
                    // Two-sided: a ray meets level edges from either side.
                    b2EdgeShape edge;
                    static_cast<const b2ChainShape*>(proxy.fixture->GetShape())
                        ->GetChildEdge(&edge, proxy.childIndex);
                    // The edge is a local copy, so the chain itself stays one-sided for
                    // collisions.
                    edge.m_oneSided = false;
                    hit = edge.RayCast(&output, input, proxy.fixture->GetBody()->GetTransform(), 0);
                } else {
                    hit = proxy.fixture->RayCast(&output, input, proxy.childIndex);
                }
                if (!hit) return -1;
                // The fraction is of the whole path: 0.5 of a path 8 long is distance 4.
                float distance = output.fraction * path->length;
                b2Vec2 point = path->origin + distance * path->direction;
                hits->Add(
                    {&collider, FromB2(point), FromB2(output.normal), distance, output.fraction});
                // With firstOnly the ray is cut at this hit, so Box2D can skip whatever lies
                // farther away. Otherwise the unchanged maxFraction keeps the ray at full length
                // and shapes behind this one are found too.
                return firstOnly ? output.fraction : input.maxFraction;
            }
        } callback{&broadPhase, &filter, &*path, &hits, firstOnly};
        b2RayCastInput input{path->origin, end, 1.0f};
        broadPhase.RayCast(&callback, input);
        return hits.Sorted(firstOnly);
    }

    b2AABB box;
    // The box encloses the circle at both ends of the path: radius 0.5 moving from (0, 0.5) to
    // (20, 0.5) gives (-0.5, 0) to (20.5, 1).
    box.lowerBound = b2Min(path->origin, end) - b2Vec2(radius, radius);
    box.upperBound = b2Max(path->origin, end) + b2Vec2(radius, radius);
    ForEachInBox(broadPhase, box, [&](const b2FixtureProxy& proxy) {
        PhysicsCollider& collider = ColliderOf(*proxy.fixture);
        if (!Passes(collider, filter)) return;
        PlacedProxy target = MakeProxy(*proxy.fixture->GetShape(), proxy.childIndex,
                                       proxy.fixture->GetBody()->GetTransform());
        // This applies with hitStartInside off as well, so such a child then gives no hit.
        if (Distance(start, target) <= 0) return;  // a start-inside case, handled above
        b2ShapeCastInput input;
        // The target is proxy A and stays still while the circle is B and moves. This order puts
        // the hit point on the target and turns the normal towards the circle.
        input.proxyA = target.proxy;
        input.transformA = target.transform;
        input.proxyB = start.proxy;
        input.transformB = start.transform;
        input.translationB = path->length * path->direction;
        b2ShapeCastOutput output;
        if (!b2ShapeCast(&output, &input)) return;
        float distance = output.lambda * path->length;
        hits.Add({&collider, FromB2(output.point), FromB2(output.normal), distance, output.lambda});
    });
    return hits.Sorted(firstOnly);
}

// The area must be a shape with a single child, as just child 0 is measured.
std::vector<PhysicsCollider*> PhysicsWorld::Overlap(const b2Shape& area,
                                                    const b2Transform& transform,
                                                    const QueryFilter& filter) const {
    const b2BroadPhase& broadPhase = world_.GetContactManager().m_broadPhase;
    b2AABB box;
    area.ComputeAABB(&box, transform, 0);
    PlacedProxy query = MakeProxy(area, 0, transform);
    std::map<uint32_t, PhysicsCollider*> found;
    ForEachInBox(broadPhase, box, [&](const b2FixtureProxy& proxy) {
        PhysicsCollider& collider = ColliderOf(*proxy.fixture);
        // One touching child is enough, so the other children of a collider already found skip the
        // distance test.
        if (!Passes(collider, filter) || found.count(collider.id())) return;
        PlacedProxy target = MakeProxy(*proxy.fixture->GetShape(), proxy.childIndex,
                                       proxy.fixture->GetBody()->GetTransform());
        if (Distance(query, target) <= 0) found.emplace(collider.id(), &collider);
    });
    std::vector<PhysicsCollider*> result;
    // The map hands the colliders over in rising id order.
    for (const auto& [id, collider] : found) result.push_back(collider);
    return result;
}

std::vector<PhysicsCollider*> PhysicsWorld::OverlapCircleAll(Vec2 center, float radius,
                                                             const QueryFilter& filter) const {
    if (!IsFinite(center) || !(radius >= 0) || !std::isfinite(radius)) return {};
    b2CircleShape circle;
    // A zero radius becomes a tiny one, which lets OverlapPointAll share this method.
    circle.m_radius = std::max(radius, b2_epsilon);
    return Overlap(circle, b2Transform(ToB2(center), b2Rot(0)), filter);
}

PhysicsCollider* PhysicsWorld::OverlapCircle(Vec2 center, float radius,
                                             const QueryFilter& filter) const {
    auto all = OverlapCircleAll(center, radius, filter);
    // The front is the collider with the lowest id, not the nearest.
    return all.empty() ? nullptr : all.front();
}

std::vector<PhysicsCollider*> PhysicsWorld::OverlapBoxAll(Vec2 center, Vec2 size, float rotation,
                                                          const QueryFilter& filter) const {
    if (!IsFinite(center) || !IsFinite(size) || !std::isfinite(rotation) || !(size.x > 0) ||
        !(size.y > 0)) {
        return {};
    }
    b2PolygonShape box;
    // SetAsBox takes half sizes: a box of 6 by 1 passes 3 and 0.5.
    box.SetAsBox(size.x / 2, size.y / 2);
    return Overlap(box, b2Transform(ToB2(center), b2Rot(ToRadians(rotation))), filter);
}

PhysicsCollider* PhysicsWorld::OverlapBox(Vec2 center, Vec2 size, float rotation,
                                          const QueryFilter& filter) const {
    auto all = OverlapBoxAll(center, size, rotation, filter);
    return all.empty() ? nullptr : all.front();
}

std::vector<PhysicsCollider*> PhysicsWorld::OverlapPointAll(Vec2 point,
                                                            const QueryFilter& filter) const {
    // Unlike the start test of a ray, this also finds an edge chain that the point lies on.
    return OverlapCircleAll(point, 0, filter);
}

PhysicsCollider* PhysicsWorld::OverlapPoint(Vec2 point, const QueryFilter& filter) const {
    auto all = OverlapPointAll(point, filter);
    return all.empty() ? nullptr : all.front();
}

}  // namespace engine
