// Reads the fields of one JSON object of a content table into plain values, reporting a wrong
// type, a missing required field or an unknown field (usually a typo) as a content error.
// Fields left out keep the value the target already holds, its default.
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ui/ui_types.h"
#include "game/content_loader.h"

namespace VlmTorvan {

class JsonFields {
  public:
    JsonFields(const nlohmann::json& object, std::string file, std::string entry,
               std::vector<ContentError>& errors);
    // Reports the fields that were never asked for.
    ~JsonFields();
    JsonFields(const JsonFields&) = delete;
    JsonFields& operator=(const JsonFields&) = delete;

    enum Need { Optional, Required };

    void Read(const char* key, int& out, Need need = Optional);
    void Read(const char* key, float& out, Need need = Optional);
    void Read(const char* key, bool& out, Need need = Optional);
    void Read(const char* key, std::string& out, Need need = Optional);
    void Read(const char* key, std::vector<std::string>& out, Need need = Optional);
    void Read(const char* key, std::vector<int>& out, Need need = Optional);
    void Read(const char* key, std::vector<float>& out, Need need = Optional);
    void Read(const char* key, engine::Vec2& out, Need need = Optional);  // [x, y]
    void Read(const char* key, std::vector<engine::Vec2>& out, Need need = Optional);
    void Read(const char* key, engine::Color& out, Need need = Optional);  // "#rrggbb" or "#rrggbbaa"
    void Read(const char* key, std::optional<int>& out);
    void Read(const char* key, std::optional<engine::Color>& out);

    // A nested object or array, or null (reported when required) when absent or of another type.
    const nlohmann::json* Object(const char* key, Need need = Optional);
    const nlohmann::json* Array(const char* key, Need need = Optional);

    // The fields of a nested object, reported under this entry + `suffix`.
    JsonFields Child(const nlohmann::json& object, const std::string& suffix) const {
        return JsonFields(object, file_, entry_ + suffix, errors_);
    }
    // Reads the nested object `key` with `read(JsonFields&)`; false when it is absent.
    template <typename ReadFn>
    bool Nested(const char* key, Need need, ReadFn read) {
        const nlohmann::json* object = Object(key, need);
        if (!object) return false;
        JsonFields fields = Child(*object, entry_.empty() ? key : fmt::format(".{}", key));
        read(fields);
        return true;
    }
    // Reads each object of the list `key` with `read(JsonFields&)`, reported as "key[i]".
    template <typename ReadFn>
    void Each(const char* key, Need need, ReadFn read) {
        const nlohmann::json* list = Array(key, need);
        if (!list) return;
        for (size_t i = 0; i < list->size(); ++i) {
            JsonFields fields = Child((*list)[i], fmt::format("{}{}[{}]", entry_.empty() ? "" : ".", key, i));
            read(fields);
        }
    }

    const std::string& file() const { return file_; }
    const std::string& entry() const { return entry_; }
    void Error(const std::string& rule) const;

  private:
    // The value under `key`, or null (reported when required) when absent.
    const nlohmann::json* Find(const char* key, Need need);
    void WrongType(const char* key, const char* expected) const;
    // A list whose items all convert with `convert` (an optional of the item type).
    template <typename T, typename Convert>
    void ReadList(const char* key, std::vector<T>& out, Need need, const char* expected, Convert convert);

    const nlohmann::json& object_;
    std::string file_;
    std::string entry_;
    std::vector<ContentError>& errors_;
    std::set<std::string> used_;
};

// Parses "#rrggbb" or "#rrggbbaa".
std::optional<engine::Color> ParseColor(std::string_view text);

}  // namespace VlmTorvan
