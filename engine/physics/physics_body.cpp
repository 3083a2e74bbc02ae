/*
 * Wraps one Box2D body, turning degrees into radians and refusing non-finite numbers before they
 * reach the library. Box2D holds the live state, so getters read it back; only the hand-set mass
 * is kept here, in massOverride_. Box2D recomputes mass from the fixtures when the type, the
 * rotation lock or the fixtures change, so the methods that cause this call ApplyMassOverride
 * afterwards. Colliders are owned here and registered with the world for as long as they exist.
 */
#include "engine/physics/physics_body.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include <algorithm>

#include "engine/physics/physics_convert.h"
#include "engine/physics/physics_world.h"

namespace engine {

using namespace physics_detail;

namespace {

b2BodyType ToB2(BodyType type) {
    switch (type) {
        case BodyType::Static:
            return b2_staticBody;
        case BodyType::Kinematic:
            return b2_kinematicBody;
        case BodyType::Dynamic:
            break;
    }
    // Dynamic breaks out of the switch to this return, so every path returns a value while the
    // switch, having no default, still lets a compiler warn about a new enumerator.
    return b2_dynamicBody;
}

}  // namespace

PhysicsBody::PhysicsBody(PhysicsWorld& world, uint32_t id, const BodyDef& def)
    : world_(&world), id_(id), entity_(def.entity) {
    // All checks run before CreateBody, so a refused definition leaves no Box2D body behind.
    RequireFinite(def.position, "body position is not finite");
    RequireFinite(def.rotation, "body rotation is not finite");
    RequireFinite(def.velocity, "body velocity is not finite");
    RequireFinite(def.angularVelocity, "body angular velocity is not finite");
    RequireFinite(def.gravityScale, "gravity scale is not finite");
    RequireFinite(def.linearDamping, "linear damping is not finite");
    RequireFinite(def.angularDamping, "angular damping is not finite");
    b2BodyDef b2def;
    b2def.type = ToB2(def.type);
    b2def.position = physics_detail::ToB2(def.position);
    b2def.angle = ToRadians(def.rotation);
    b2def.linearVelocity = physics_detail::ToB2(def.velocity);
    b2def.angularVelocity = ToRadians(def.angularVelocity);
    b2def.gravityScale = def.gravityScale;
    b2def.linearDamping = def.linearDamping;
    b2def.angularDamping = def.angularDamping;
    b2def.fixedRotation = def.fixedRotation;
    b2def.bullet = def.bullet;
    b2def.enabled = def.enabled;
    // Lets code that is handed only the b2Body find its way back to this object.
    b2def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    body_ = world.world_.CreateBody(&b2def);
}

// Destroying the Box2D body ends its touching contacts, and the contact callbacks read collider
// ids through the fixtures. The colliders are still alive then, because members are destroyed only
// after this destructor's body has run.
PhysicsBody::~PhysicsBody() {
    for (const auto& collider : colliders_) world_->Unregister(*collider);
    world_->world_.DestroyBody(body_);
}

BodyType PhysicsBody::type() const {
    switch (body_->GetType()) {
        case b2_staticBody:
            return BodyType::Static;
        case b2_kinematicBody:
            return BodyType::Kinematic;
        case b2_dynamicBody:
            break;
    }
    return BodyType::Dynamic;
}

// Box2D recomputes the mass on a type change. A mass set while the body was static or kinematic
// therefore takes effect here, once it becomes dynamic.
void PhysicsBody::SetType(BodyType type) {
    body_->SetType(ToB2(type));
    ApplyMassOverride();
}

Vec2 PhysicsBody::position() const {
    return FromB2(body_->GetPosition());
}
// The angle is not wrapped: two full turns from 0 read as 720.
float PhysicsBody::rotation() const {
    return ToDegrees(body_->GetAngle());
}

// Keeps the current angle, just as SetRotation keeps the position, since Box2D sets both in one
// call.
void PhysicsBody::SetPosition(Vec2 position) {
    RequireFinite(position, "body position is not finite");
    body_->SetTransform(physics_detail::ToB2(position), body_->GetAngle());
    body_->SetAwake(true);  // a sleeping body put in mid-air must fall
}

void PhysicsBody::SetRotation(float degrees) {
    RequireFinite(degrees, "body rotation is not finite");
    body_->SetTransform(body_->GetPosition(), ToRadians(degrees));
    body_->SetAwake(true);
}

Vec2 PhysicsBody::velocity() const {
    return FromB2(body_->GetLinearVelocity());
}

// Box2D ignores this for a static body, and only a non-zero velocity wakes a sleeping one.
void PhysicsBody::SetVelocity(Vec2 velocity) {
    RequireFinite(velocity, "body velocity is not finite");
    body_->SetLinearVelocity(physics_detail::ToB2(velocity));
}

float PhysicsBody::angularVelocity() const {
    return ToDegrees(body_->GetAngularVelocity());
}

void PhysicsBody::SetAngularVelocity(float degreesPerSecond) {
    RequireFinite(degreesPerSecond, "angular velocity is not finite");
    body_->SetAngularVelocity(ToRadians(degreesPerSecond));
}

void PhysicsBody::AddForce(Vec2 force) {
    RequireFinite(force, "force is not finite");
    body_->ApplyForceToCenter(physics_detail::ToB2(force), true);
}

void PhysicsBody::AddImpulse(Vec2 impulse) {
    RequireFinite(impulse, "impulse is not finite");
    body_->ApplyLinearImpulseToCenter(physics_detail::ToB2(impulse), true);
}

// Off the centre of mass the impulse also changes the spin: (0, 2) applied 1 unit to the right of
// the centre gives an angular impulse of 1 * 2 = 2, counter-clockwise.
void PhysicsBody::AddImpulseAtPoint(Vec2 impulse, Vec2 worldPoint) {
    RequireFinite(impulse, "impulse is not finite");
    RequireFinite(worldPoint, "impulse point is not finite");
    body_->ApplyLinearImpulse(physics_detail::ToB2(impulse), physics_detail::ToB2(worldPoint),
                              true);
}

float PhysicsBody::gravityScale() const {
    return body_->GetGravityScale();
}
void PhysicsBody::SetGravityScale(float scale) {
    RequireFinite(scale, "gravity scale is not finite");
    body_->SetGravityScale(scale);
}

float PhysicsBody::linearDamping() const {
    return body_->GetLinearDamping();
}
void PhysicsBody::SetLinearDamping(float damping) {
    RequireFinite(damping, "linear damping is not finite");
    body_->SetLinearDamping(damping);
}

bool PhysicsBody::fixedRotation() const {
    return body_->IsFixedRotation();
}
// Locking or unlocking rotation makes Box2D recompute the mass from the fixtures, so a hand-set
// mass has to be put back.
void PhysicsBody::SetFixedRotation(bool fixed) {
    body_->SetFixedRotation(fixed);
    ApplyMassOverride();
}

bool PhysicsBody::bullet() const {
    return body_->IsBullet();
}
void PhysicsBody::SetBullet(bool bullet) {
    body_->SetBullet(bullet);
}

float PhysicsBody::mass() const {
    return body_->GetMass();
}

// Zero is refused because massOverride_ uses it to mean that no mass was set. The value is stored
// for any body type but applied only to a dynamic one.
void PhysicsBody::SetMass(float mass) {
    RequireFinite(mass, "mass is not finite");
    Require(mass > 0, "mass must be positive");
    massOverride_ = mass;
    ApplyMassOverride();
}

// Recomputes at once from the colliders' densities; the override is cleared so that later collider
// changes do not bring it back.
void PhysicsBody::ResetMass() {
    massOverride_ = 0;
    body_->ResetMassData();
}

void PhysicsBody::ApplyMassOverride() {
    if (massOverride_ <= 0 || body_->GetType() != b2_dynamicBody) return;
    b2MassData data;
    body_->GetMassData(&data);
    // Scale the rotational inertia with the mass so the body keeps its shape of inertia.
    float scale = data.mass > 0 ? massOverride_ / data.mass : 1;
    // With a computed mass of 2 and an override of 6 the scale is 3, so an inertia of 1.5 becomes
    // 4.5. The centre of mass is passed back unchanged.
    data.I *= scale;
    data.mass = massOverride_;
    body_->SetMassData(&data);
}

bool PhysicsBody::enabled() const {
    return body_->IsEnabled();
}
void PhysicsBody::SetEnabled(bool enabled) {
    body_->SetEnabled(enabled);
}
bool PhysicsBody::isAwake() const {
    return body_->IsAwake();
}
void PhysicsBody::WakeUp() {
    body_->SetAwake(true);
}

PhysicsCollider& PhysicsBody::CreateCollider(const ColliderDef& def) {
    // The constructor is private and open to this class as a friend, which std::make_unique is
    // not. If it throws, nothing has been registered or stored yet.
    std::unique_ptr<PhysicsCollider> collider(new PhysicsCollider(*this, world_->NextId(), def));
    ApplyMassOverride();
    world_->Register(*collider);
    // Holding colliders by pointer keeps the returned reference valid when the vector grows.
    colliders_.push_back(std::move(collider));
    return *colliders_.back();
}

void PhysicsBody::DestroyCollider(PhysicsCollider& collider) {
    auto it = std::find_if(colliders_.begin(), colliders_.end(),
                           [&](const auto& c) { return c.get() == &collider; });
    Require(it != colliders_.end(), "collider does not belong to this body");
    world_->Unregister(collider);
    // The fixture goes before the collider object, because ending its contacts still reads the
    // collider through the fixture's user data.
    body_->DestroyFixture(collider.fixture_);
    colliders_.erase(it);
    ApplyMassOverride();
}

}  // namespace engine
