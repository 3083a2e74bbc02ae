// TemplateRegistry: prototypes of entities by path (for example "Characters/Player"). A
// prototype is a builder that fills a fresh root entity with its components and children;
// World::Instantiate runs it to make a copy at a position and rotation. Owned by the World.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine {

class Entity;

class TemplateRegistry {
public:
    using Builder = std::function<void(Entity&)>;

    // Replaces a prototype registered under the same path.
    void Register(std::string path, Builder builder) {
        builders_.insert_or_assign(std::move(path), std::move(builder));
    }
    bool IsRegistered(std::string_view path) const { return Find(path) != nullptr; }
    const Builder* Find(std::string_view path) const {
        auto it = builders_.find(path);
        return it == builders_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Builder, std::less<>> builders_;
};

}  // namespace engine
