// Ref<T>: a weak handle to an Entity or a Component (or anything the World owns through a
// shared_ptr). It reads as gone once the object has been destroyed, so code may keep a Ref across
// frames and check it instead of holding a dangling pointer. Cheap to copy; main thread only.
//
// An object whose destruction has been requested still resolves until the end-of-frame sweep
// removes it; ask the object (isDestroyed()) when that distinction matters.
#pragma once

#include <memory>

namespace engine {

template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // An object not owned by a shared_ptr (every Entity and Component is) gives an empty Ref.
    Ref(T* object) {
        if (object) {
            if (auto owned = object->weak_from_this().lock()) {
                ptr_ = std::static_pointer_cast<T>(std::move(owned));
            }
        }
    }
    Ref(T& object) : Ref(&object) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : ptr_(other.weak()) {}

    // The object, or null once it is gone. Valid until the next destroy sweep at the earliest.
    T* Get() const { return ptr_.lock().get(); }
    bool IsAlive() const { return !ptr_.expired(); }
    explicit operator bool() const { return IsAlive(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return !a.IsAlive(); }

    const std::weak_ptr<T>& weak() const { return ptr_; }

  private:
    std::weak_ptr<T> ptr_;
};

}  // namespace engine
