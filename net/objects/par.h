// Par: an argument that carries an array of values and serialises itself (type name "Par"):
// a byte count, 0 for no array, then each value with its type code. Reading into an existing
// Par reuses its array when the length matches. At most 255 values; Serialize refuses more
// (writes no array) rather than sending a count the reader would misread.
#pragma once

#include <optional>
#include <vector>

#include "net/wire/serializable.h"
#include "net/wire/value.h"

namespace VlmNET {

class Par : public IBinarySerializable {
  public:
    static constexpr size_t kMaxValues = 255;
    static constexpr const char* kTypeName = "Par";

    Par() = default;
    explicit Par(std::vector<Value> values) : values(std::move(values)) {}

    // Makes Par travel as a tagged value (idempotent; any thread).
    static void Register();

    void Serialize(BinaryWriter& writer) const override;
    void Deserialize(BinaryReader& reader) override;

    // None: no array.
    std::optional<std::vector<Value>> values;
};

}  // namespace VlmNET
