// Event<Args...>: one callback slot that holds any number of listeners, called in the order
// they were added. Add returns a token that removes exactly that listener again; Set replaces
// every listener with one. An empty slot is skipped when raised.
//
// Listeners may add or remove listeners (themselves included) while the slot is being raised:
// a listener removed during a call is not called afterwards in that call, one added during it
// is called from the next call on. Single-threaded: the owner's thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace VlmNET {

class EventToken {
  public:
    EventToken() = default;
    explicit operator bool() const { return value_ != 0; }
    bool operator==(const EventToken&) const = default;

  private:
    template <typename...>
    friend class Event;
    explicit EventToken(uint64_t value) : value_(value) {}
    // Process-wide, so a token never matches a listener of another slot.
    static EventToken Next() {
        static std::atomic<uint64_t> last{0};
        return EventToken(last.fetch_add(1, std::memory_order_relaxed) + 1);
    }
    uint64_t value_ = 0;
};

template <typename... Args>
class Event {
  public:
    using Function = std::function<void(Args...)>;

    Event() = default;
    // Copies carry no listeners: a copied owner starts with empty slots.
    Event(const Event&) {}
    Event& operator=(const Event&) { return *this; }

    // Appends a listener; an empty function adds nothing and answers an empty token.
    EventToken Add(Function f) {
        if (!f) return {};
        const EventToken token = EventToken::Next();
        listeners_.push_back(std::make_shared<Listener>(Listener{token, std::move(f), true}));
        return token;
    }
    EventToken operator+=(Function f) { return Add(std::move(f)); }

    // Removes the listener added under `token`; false when it is not (or no longer) there.
    bool Remove(EventToken token) {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
            if ((*it)->token == token) {
                (*it)->active = false;
                listeners_.erase(it);
                return true;
            }
        }
        return false;
    }
    bool operator-=(EventToken token) { return Remove(token); }

    // Replaces every listener with `f` (none when empty).
    EventToken Set(Function f) {
        Clear();
        return Add(std::move(f));
    }
    void Clear() {
        for (auto& l : listeners_) l->active = false;
        listeners_.clear();
    }

    bool empty() const { return listeners_.empty(); }
    explicit operator bool() const { return !listeners_.empty(); }
    size_t size() const { return listeners_.size(); }

    // Calls every listener in order with the arguments.
    void operator()(Args... args) const {
        if (listeners_.empty()) return;
        if (listeners_.size() == 1) {
            const std::shared_ptr<Listener> only = listeners_.front();
            only->function(args...);
            return;
        }
        const std::vector<std::shared_ptr<Listener>> snapshot = listeners_;
        for (const auto& l : snapshot) {
            if (l->active) l->function(args...);
        }
    }

  private:
    struct Listener {
        EventToken token;
        Function function;
        bool active;
    };
    std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace VlmNET
