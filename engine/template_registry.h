// TemplateRegistry: prototypes of entities by path (for example "Characters/Player"). A
// prototype is a builder that fills a fresh root entity with its components and children;
// World::Instantiate runs it to make a copy at a position and rotation. Owned by the World.
// Main thread only.
//
// A Template is a handle to one registered prototype that can be stored and passed around (a
// creation function's "template entity"); it keeps its builder even when the path is later
// registered again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Entity;

class Template {
  public:
    using Builder = std::function<void(Entity&)>;

    // No template.
    Template() = default;

    const std::string& path() const { return path_; }
    bool IsValid() const { return builder_ != nullptr; }
    explicit operator bool() const { return IsValid(); }
    const Builder& builder() const { return *builder_; }

  private:
    friend class TemplateRegistry;
    Template(std::string path, std::shared_ptr<const Builder> builder)
        : path_(std::move(path)), builder_(std::move(builder)) {}

    std::string path_;
    std::shared_ptr<const Builder> builder_;
};

class TemplateRegistry {
  public:
    using Builder = Template::Builder;

    // Replaces a prototype registered under the same path.
    void Register(std::string path, Builder builder) {
        builders_.insert_or_assign(std::move(path),
                                   std::make_shared<const Builder>(std::move(builder)));
    }
    bool IsRegistered(std::string_view path) const { return Find(path) != nullptr; }
    // The builder at `path`, or null; valid until that path is registered again.
    const Builder* Find(std::string_view path) const {
        auto it = builders_.find(path);
        return it == builders_.end() ? nullptr : it->second.get();
    }
    // The template at `path`; an invalid one when none is registered there.
    Template Get(std::string_view path) const {
        auto it = builders_.find(path);
        return it == builders_.end() ? Template() : Template(it->first, it->second);
    }

  private:
    std::map<std::string, std::shared_ptr<const Builder>, std::less<>> builders_;
};

}  // namespace engine
