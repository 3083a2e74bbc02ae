// Interfaces of objects that serialize themselves. A type implementing one of them and
// registered with the TypeRegistry travels as a tagged value: IBinarySerializable as code 253
// (whatever Serialize writes), IDataNodeSerializable as code 251 (a data tree).
#pragma once

namespace VlmNET {

class BinaryReader;
class BinaryWriter;
class DataNode;

class IBinarySerializable {
public:
    virtual ~IBinarySerializable() = default;
    virtual void Serialize(BinaryWriter& writer) const = 0;
    // Reads what Serialize wrote. Must not read past the data (the reader fails instead).
    virtual void Deserialize(BinaryReader& reader) = 0;
};

class IDataNodeSerializable {
public:
    virtual ~IDataNodeSerializable() = default;
    // Fills `node` (named "DN") with the object's state.
    virtual void Serialize(DataNode& node) const = 0;
    virtual void Deserialize(const DataNode& node) = 0;
};

}  // namespace VlmNET
