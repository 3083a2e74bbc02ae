// BinaryExtensions: argument arrays of remote calls, written as a compact count and one tagged
// value per element.
//
// The readers return scratch arrays cached per length and per thread: the next read of the
// same length on the same thread overwrites the array, so callers copy what they keep. This
// spares an allocation per remote call. Senders build their arrays in ScratchArray leases, a
// per-thread pool of its own, so that a call sent from inside a received one overwrites neither.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/value.h"

namespace VlmNET {

class BinaryExtensions {
public:
    // Arrays up to this length get a scratch array each; longer ones share one.
    static constexpr size_t kCachedLengths = 64;

    // The count (0 for an empty or absent array), then each element as a tagged value.
    static void WriteArray(BinaryWriter& writer, std::span<const Value> values);
    // The array read, or null for a count of 0 or bad data.
    static std::vector<Value>* ReadArray(BinaryReader& reader);
    // An array one longer than the count read, with `first` in slot 0; null on bad data.
    static std::vector<Value>* ReadArray(BinaryReader& reader, const Value& first);
    // `first` followed by the values, in a scratch array.
    static std::vector<Value>& CombineArrays(const Value& first, std::span<const Value> values);

    // An array of `length` none values to build an argument array in, lent from the calling
    // thread's pool until the lease ends (its values are then cleared). A lease taken while
    // another of that length is out, as by a call sent from inside a local call, or a length
    // beyond kCachedLengths, gets an array of its own.
    class ScratchArray {
      public:
        explicit ScratchArray(size_t length);
        ~ScratchArray();
        ScratchArray(const ScratchArray&) = delete;
        ScratchArray& operator=(const ScratchArray&) = delete;
        std::vector<Value>& values() { return *array_; }

      private:
        std::vector<Value>* array_;
        bool* lent_ = nullptr;  // the pool's flag while the array is the pool's
        std::vector<Value> own_;
    };

private:
    static std::vector<Value>& Scratch(size_t length);
};

}  // namespace VlmNET
