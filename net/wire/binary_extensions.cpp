/*
 * Moves value arrays between packets and reusable per-thread vectors. The reads and CombineArrays
 * fill arrays from Scratch, while ScratchArray lends from a separate pool and marks what is out,
 * so filling one kind does not disturb the other.
 */
#include "net/wire/binary_extensions.h"

#include <array>

#include "net/wire/serialization.h"

namespace VlmNET {

std::vector<Value>& BinaryExtensions::Scratch(size_t length) {
    thread_local std::array<std::vector<Value>, kCachedLengths + 1> cached;
    thread_local std::vector<Value> large;
    std::vector<Value>& array = length <= kCachedLengths ? cached[length] : large;
    // Resizing keeps values from the last use, so a caller must assign every slot.
    array.resize(length);
    return array;
}

void BinaryExtensions::WriteArray(BinaryWriter& writer, std::span<const Value> values) {
    Serialization::WriteInt(writer, static_cast<int32_t>(values.size()));
    for (const Value& v : values) Serialization::WriteObject(writer, v);
}

std::vector<Value>* BinaryExtensions::ReadArray(BinaryReader& reader) {
    const int32_t count = Serialization::ReadCount(reader);
    if (count <= 0) return nullptr;
    std::vector<Value>& array = Scratch(static_cast<size_t>(count));
    for (Value& v : array) v = Serialization::ReadObject(reader);
    return reader.failed() ? nullptr : &array;
}

std::vector<Value>* BinaryExtensions::ReadArray(BinaryReader& reader, const Value& first) {
    const int32_t count = Serialization::ReadCount(reader);
    if (count < 0) return nullptr;
    // A count of 0 is valid here and gives an array holding just `first`; a count of 2 gives
    // length 3, with the elements in slots 1 and 2.
    std::vector<Value>& array = Scratch(static_cast<size_t>(count) + 1);
    array[0] = first;
    for (size_t i = 1; i < array.size(); ++i) array[i] = Serialization::ReadObject(reader);
    return reader.failed() ? nullptr : &array;
}

std::vector<Value>& BinaryExtensions::CombineArrays(const Value& first,
                                                    std::span<const Value> values) {
    if (values.size() + 1 > kCachedLengths) {
        // Long arrays share one scratch array, which `values` may be.
        std::vector<Value> copy(values.begin(), values.end());
        std::vector<Value>& array = Scratch(copy.size() + 1);
        array[0] = first;
        std::move(copy.begin(), copy.end(), array.begin() + 1);
        return array;
    }
    // Source and target differ even when `values` is itself a scratch array: 3 values may sit in
    // cached[3], but the result goes to cached[4].
    std::vector<Value>& array = Scratch(values.size() + 1);
    array[0] = first;
    std::copy(values.begin(), values.end(), array.begin() + 1);
    return array;
}

BinaryExtensions::ScratchArray::ScratchArray(size_t length) : array_(&own_) {
    struct Pool {
        std::array<std::vector<Value>, kCachedLengths + 1> arrays;
        std::array<bool, kCachedLengths + 1> lent{};
    };
    thread_local Pool pool;
    if (length <= kCachedLengths && !pool.lent[length]) {
        lent_ = &pool.lent[length];
        *lent_ = true;
        array_ = &pool.arrays[length];
    }
    // The first lease of a length fills the array with default values; later ones find the size
    // right and the values already cleared by the destructor.
    array_->resize(length);
}

BinaryExtensions::ScratchArray::~ScratchArray() {
    if (!lent_) return;
    // Values may hold strings and trees: let them go now rather than at the next send.
    for (Value& v : *array_) v = Value();
    *lent_ = false;
}

}  // namespace VlmNET
