// Entity: a named object in a World with an active flag, a place in a parent/child hierarchy,
// a Transform and a list of Components. Created and owned by its World (CreateEntity,
// Instantiate, scene builders) and destroyed through World::Destroy; keep a Ref<Entity> across
// frames. Main thread only.
//
// Look-ups skip components whose destruction has been requested. The "InParent"/"InChildren"
// look-ups start with the entity itself and skip inactive entities unless asked not to.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/transform.h"

namespace engine {

class World;

class Entity : public std::enable_shared_from_this<Entity> {
  public:
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    ~Entity();

    World& world() const { return *world_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);
    // Destruction has been requested (it completes at the end of the frame).
    bool isDestroyed() const { return destroyRequested_; }

    // The scene this entity belongs to (its root's).
    const std::string& sceneName() const;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    Entity* parent() const { return parent_; }
    const std::vector<Entity*>& children() const { return children_; }
    // Re-parents (null makes it a root). Keeps the world position unless asked not to.
    // Refused (false, logged) when `parent` is this entity or one of its descendants, or
    // belongs to another World.
    bool SetParent(Entity* parent, bool worldPositionStays = true);
    // A descendant by '/'-separated names of children, inactive ones included.
    Entity* FindChild(std::string_view path) const;

    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        T& result = *component;
        Attach(std::move(component));
        return result;
    }

    template <typename T>
    T* GetComponent() const {
        for (const auto& c : components_) {
            if (c->destroyRequested_) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        }
        return nullptr;
    }

    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        CollectComponents(out);
        return out;
    }

    template <typename T>
    T* GetComponentInParent(bool includeInactive = false) const {
        for (const Entity* e = this; e; e = e->parent_) {
            if (!includeInactive && !e->activeInHierarchy()) continue;
            if (T* t = e->GetComponent<T>()) return t;
        }
        return nullptr;
    }

    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (T* t = GetComponent<T>()) return t;
        for (const Entity* child : children_) {
            if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }

    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren(out, includeInactive);
        return out;
    }

    // Destroys the first component of type T at the end of the frame; false when there is none.
    template <typename T>
    bool RemoveComponent() {
        T* t = GetComponent<T>();
        if (t) Remove(*t);
        return t != nullptr;
    }

  private:
    friend class World;
    Entity(World& world, std::string name);

    void Attach(std::shared_ptr<Component> component);
    void Remove(Component& component);

    template <typename T>
    void CollectComponents(std::vector<T*>& out) const {
        for (const auto& c : components_) {
            if (c->destroyRequested_) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        }
    }
    template <typename T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        CollectComponents(out);
        for (const Entity* child : children_) child->CollectInChildren(out, includeInactive);
    }

    World* world_;
    std::string name_;
    std::string tag_;
    std::string scene_;  // meaningful for roots
    bool activeSelf_ = true;
    bool destroyRequested_ = false;
    bool destroyed_ = false;
    Entity* parent_ = nullptr;
    std::vector<Entity*> children_;
    Transform transform_;
    std::vector<std::shared_ptr<Component>> components_;
};

}  // namespace engine
