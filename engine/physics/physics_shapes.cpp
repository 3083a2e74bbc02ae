/*
 * Checks a shape definition and builds the matching Box2D shape, and measures exact gaps between
 * placed shapes for the queries. Definitions are checked before Box2D gets them, so a bad one ends
 * in an exception and not in a Box2D assertion or a silently changed shape. On the query side,
 * MakeProxy strips Box2D's skin from polygons and edges and keeps the radius of circles; Distance
 * then subtracts those radii itself.
 */
#include "engine/physics/physics_shapes.h"

#include <algorithm>

#include "engine/physics/physics_convert.h"

namespace engine::physics_detail {
namespace {

// Below this, Box2D merges points and treats edges as degenerate.
constexpr float kMinEdge = 2 * b2_linearSlop;

// Positive when o, a, b turn left, negative when they turn right and 0 when they lie on one line.
float Cross(b2Vec2 o, b2Vec2 a, b2Vec2 b) {
    return b2Cross(a - o, b - o);
}

// Twice the area of the convex hull of the points. Box2D quietly replaces a degenerate polygon
// with a unit box, so we refuse those ourselves.
float HullArea2(std::vector<b2Vec2> points) {
    std::sort(points.begin(), points.end(),
              [](b2Vec2 a, b2Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // The two passes together push fewer than twice the number of points, so this size is enough.
    std::vector<b2Vec2> hull(2 * points.size());
    size_t k = 0;
    // Builds the lower side from left to right. A point that makes no left turn is dropped, which
    // removes collinear points too.
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    // Builds the upper side from right to left, starting at the second last point. The bound
    // `lower` keeps this pass from removing the finished lower side. There must be at least one
    // point, as size() - 1 would wrap around.
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    float area = 0;
    // The hull ends with its first point again, so the sum closes. A unit square gives 2, and
    // points on one line give 0.
    for (size_t i = 0; i + 1 < k; ++i) area += b2Cross(hull[i], hull[i + 1]);
    return area;
}

}  // namespace

B2Shape::B2Shape(const ColliderShape& shape) {
    if (const auto* box = std::get_if<BoxShape>(&shape)) {
        RequireFinite(box->offset, "box offset is not finite");
        RequireFinite(box->size, "box size is not finite");
        RequireFinite(box->rotation, "box rotation is not finite");
        // kMinEdge is twice Box2D's slop, 0.01 with the default settings, so a thin but positive
        // size can be refused as well.
        Require(box->size.x >= kMinEdge && box->size.y >= kMinEdge, "box size must be positive");
        polygon_.SetAsBox(box->size.x / 2, box->size.y / 2, ToB2(box->offset),
                          ToRadians(box->rotation));
        // Points at a member of this object, so the shape is usable just while the holder exists.
        shape_ = &polygon_;
    } else if (const auto* circle = std::get_if<CircleShape>(&shape)) {
        RequireFinite(circle->offset, "circle offset is not finite");
        Require(circle->radius > 0 && std::isfinite(circle->radius),
                "circle radius must be positive and finite");
        circle_.m_radius = circle->radius;
        circle_.m_p = ToB2(circle->offset);
        shape_ = &circle_;
    } else if (const auto* polygon = std::get_if<PolygonShape>(&shape)) {
        const auto& points = polygon->points;
        Require(points.size() >= 3 && points.size() <= b2_maxPolygonVertices,
                "a polygon needs 3 to 8 points");
        std::vector<b2Vec2> vertices;
        for (Vec2 point : points) {
            RequireFinite(point, "polygon point is not finite");
            vertices.push_back(ToB2(point));
        }
        for (size_t i = 0; i < vertices.size(); ++i) {
            // Compares all pairs, not just neighbours, because Box2D merges close points wherever
            // they stand in the list.
            for (size_t j = 0; j < i; ++j) {
                Require(b2DistanceSquared(vertices[i], vertices[j]) >= kMinEdge * kMinEdge,
                        "polygon points are too close together");
            }
        }
        Require(HullArea2(vertices) > kMinEdge * kMinEdge, "polygon points are collinear");
        // Set builds the convex hull itself, so the points may come in any order and those inside
        // the hull are dropped.
        polygon_.Set(vertices.data(), static_cast<int32>(vertices.size()));
        shape_ = &polygon_;
    } else {
        const auto& chain = std::get<EdgeChainShape>(shape);
        const auto& points = chain.points;
        size_t minimum = chain.loop ? 3 : 2;
        Require(points.size() >= minimum, "an edge chain needs more points");
        std::vector<b2Vec2> vertices;
        vertices.reserve(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            RequireFinite(points[i], "edge chain point is not finite");
            vertices.push_back(ToB2(points[i]));
            // Checks neighbours along the chain; points farther apart in the list may lie close
            // together. The test for i == 0 comes first because the first point has no
            // predecessor.
            Require(
                i == 0 || b2DistanceSquared(vertices[i - 1], vertices[i]) >= kMinEdge * kMinEdge,
                "edge chain points are too close together");
        }
        auto count = static_cast<int32>(vertices.size());
        if (chain.loop) {
            // CreateLoop adds the edge from the last point back to the first, and the loop above
            // has not measured that one.
            Require(b2DistanceSquared(vertices.front(), vertices.back()) >= kMinEdge * kMinEdge,
                    "a closed edge chain must not repeat its first point");
            chain_.CreateLoop(vertices.data(), count);
        } else {
            // Open chains keep their end edges one-sided like the rest: the ghost vertices
            // extend the first and last edges straight on.
            b2Vec2 prev = vertices[0] + (vertices[0] - vertices[1]);
            // For points (-20, -5), (0, -5), (20, -5) the ghosts are (-40, -5) and (40, -5).
            b2Vec2 next = vertices[count - 1] + (vertices[count - 1] - vertices[count - 2]);
            // Box2D copies the points, so the local vector may go away afterwards.
            chain_.CreateChain(vertices.data(), count, prev, next);
        }
        shape_ = &chain_;
    }
}

// For circles and polygons the proxy points at the shape's own vertices, so the shape must outlive
// the result.
PlacedProxy MakeProxy(const b2Shape& shape, int child, const b2Transform& transform) {
    PlacedProxy placed;
    placed.proxy.Set(&shape, child);
    placed.transform = transform;
    placed.radius = shape.GetType() == b2Shape::e_circle ? shape.m_radius : 0.0f;
    placed.proxy.m_radius = placed.radius;  // what a shape cast reads
    return placed;
}

float Distance(const PlacedProxy& a, const PlacedProxy& b) {
    b2DistanceInput input;
    input.proxyA = a.proxy;
    input.proxyB = b.proxy;
    input.transformA = a.transform;
    input.transformB = b.transform;
    input.useRadii = false;  // the radii are ours, without Box2D's polygon skin
    b2SimplexCache cache;
    // A count of 0 makes b2Distance start afresh; it would otherwise read the unset cache.
    cache.count = 0;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    // A circle of radius 0.6 whose centre is 0.5 from a wall gives -0.1, which becomes 0 and
    // counts as touching; with radius 0.4 a gap of 0.1 remains.
    return std::max(0.0f, output.distance - a.radius - b.radius);
}

}  // namespace engine::physics_detail
