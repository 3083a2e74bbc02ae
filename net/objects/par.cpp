/*
 * Moves a Par's values through the reader and writer as one count byte followed by the values. A
 * missing array and an empty one both go out as 0, so an empty array comes back as none.
 */
#include "net/objects/par.h"

#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/log.h"
#include "net/wire/serialization.h"
#include "net/wire/type_registry.h"

namespace VlmNET {

void Par::Register() {
    TypeRegistry::Register<Par>(kTypeName);
}

void Par::Serialize(BinaryWriter& writer) const {
    if (!values || values->empty() || values->size() > kMaxValues) {
        if (values && values->size() > kMaxValues) Log::Error("A Par holds at most 255 values");
        writer.WriteByte(0);
        return;
    }
    writer.WriteByte(static_cast<uint8_t>(values->size()));
    for (const Value& v : *values) Serialization::WriteObject(writer, v);
}

void Par::Deserialize(BinaryReader& reader) {
    const uint8_t count = reader.ReadByte();
    if (count == 0 || reader.failed()) {
        values.reset();
        return;
    }
    if (!values || values->size() != count) values.emplace(count);
    for (Value& v : *values) {
        // A failed read leaves the array at its full length: earlier slots hold new values, later
        // ones keep their old or default content.
        v = Serialization::ReadObject(reader);
        if (reader.failed()) return;
    }
}

}  // namespace VlmNET
