/*
 * Answers questions about an entity by walking its parent_ links: activity and scene are worked
 * out on each call, so moving a subtree leaves no stored answer to update. A change of the active
 * flag or the parent ends in World::RefreshEnabledTree, and components are announced to the World
 * once attached.
 */
#include "engine/entity.h"

#include <algorithm>

#include "engine/world.h"

namespace engine {

Entity::Entity(World& world, std::string name)
    : world_(&world), name_(std::move(name)), transform_(*this) {}

Entity::~Entity() = default;

bool Entity::activeInHierarchy() const {
    for (const Entity* e = this; e; e = e->parent_) {
        if (!e->activeSelf_) return false;
    }
    return true;
}

void Entity::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    world_->RefreshEnabledTree(*this);
}

const std::string& Entity::sceneName() const {
    const Entity* root = this;
    while (root->parent_) root = root->parent_;
    return root->scene_;
}

bool Entity::SetParent(Entity* parent, bool worldPositionStays) {
    if (parent == parent_) return true;
    if (parent) {
        if (parent->world_ != world_) {
            world_->log().Error("Cannot parent {} to {} of another world", name_, parent->name_);
            return false;
        }
        // Meeting this entity on the way up from the new parent means the link would close a loop,
        // and walks over parent_ would never end.
        for (const Entity* e = parent; e; e = e->parent_) {
            if (e == this) {
                world_->log().Error("Cannot parent {} to itself or its descendant {}", name_,
                                    parent->name_);
                return false;
            }
        }
    }
    // Pose and scene are read through the old parents, so this must come before the links change.
    Vec3 position = transform_.position();
    Quat rotation = transform_.rotation();
    std::string scene = sceneName();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
    } else {
        scene_ = std::move(scene);  // a new root stays in the scene it was part of
    }
    if (worldPositionStays) transform_.SetPositionAndRotation(position, rotation);
    world_->RefreshEnabledTree(*this);
    return true;
}

// For "Arm/Hand" the first pass steps to Arm and leaves "Hand". Only the first live child of a
// given name is followed, without backtracking; an empty path gives null.
Entity* Entity::FindChild(std::string_view path) const {
    const Entity* at = this;
    while (!path.empty() && at) {
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const Entity* next = nullptr;
        for (const Entity* child : at->children_) {
            if (!child->destroyRequested_ && child->name_ == name) {
                next = child;
                break;
            }
        }
        at = next;
    }
    return const_cast<Entity*>(at == this ? nullptr : at);
}

void Entity::Attach(std::shared_ptr<Component> component) {
    component->entity_ = this;
    // Taken before the move below empties the pointer.
    Component& added = *component;
    components_.push_back(std::move(component));
    world_->OnComponentAttached(added);
}

void Entity::Remove(Component& component) {
    world_->MarkDestroyed(component);
}

}  // namespace engine
