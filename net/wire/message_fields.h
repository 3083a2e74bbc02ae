// The field codecs of the message catalogue: one Put/Get pair per wire field type, and the
// generic writer and reader of a message struct that lists its fields with VLM_FIELDS in wire
// order. Messages whose layout depends on earlier fields define WriteTo/ReadFrom instead.
//
// Readers never read past the payload: a short or malformed payload marks the reader failed
// and ReadMessage returns nothing. Counts are checked against the bytes that remain before
// anything is allocated for them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "net/wire/binary_extensions.h"
#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/buffer.h"
#include "net/wire/data_node.h"
#include "net/wire/packet.h"
#include "net/wire/serialization.h"
#include "net/wire/tools.h"
#include "net/wire/value.h"

// Declares the fields of a message, in wire order.
#define VLM_FIELDS(...)               \
    auto Fields() {                   \
        return std::tie(__VA_ARGS__); \
    }                                 \
    auto Fields() const {             \
        return std::tie(__VA_ARGS__); \
    }

namespace VlmNET::Msg {

// A list whose element count travels first as a `Count`.
template <typename Count, typename T>
struct Counted : std::vector<T> {
    using std::vector<T>::vector;
    Counted(std::vector<T> items) : std::vector<T>(std::move(items)) {}  // NOLINT
};

// Raw bytes behind an int32 byte count.
struct Blob {
    std::vector<uint8_t> bytes;
    bool operator==(const Blob&) const = default;
};

// Every remaining byte of the frame, kept verbatim.
struct Rest {
    std::vector<uint8_t> bytes;
    bool operator==(const Rest&) const = default;
};

// An int32 in the compact form: one byte for 0..254, else 255 and the int32.
struct Compact {
    int32_t value = 0;
    bool operator==(const Compact&) const = default;
};

// A data tree in the untagged node form; null is the absent tree.
using Tree = std::shared_ptr<DataNode>;

// The arguments of a remote call: a compact count, then one tagged value each.
struct Arguments {
    std::vector<Value> values;
};

template <typename T>
concept HasFields = requires(T t) {
    t.Fields();
};
template <typename T>
concept HasCustomWriter = requires(const T& m, BinaryWriter& w) {
    m.WriteTo(w);
};
template <typename T>
concept HasCustomReader = requires(T& m, BinaryReader& r) {
    m.ReadFrom(r);
};

inline void Put(BinaryWriter& w, bool v) {
    w.WriteBool(v);
}
inline void Put(BinaryWriter& w, uint8_t v) {
    w.WriteByte(v);
}
inline void Put(BinaryWriter& w, int16_t v) {
    w.WriteInt16(v);
}
inline void Put(BinaryWriter& w, uint16_t v) {
    w.WriteUInt16(v);
}
inline void Put(BinaryWriter& w, int32_t v) {
    w.WriteInt32(v);
}
inline void Put(BinaryWriter& w, uint32_t v) {
    w.WriteUInt32(v);
}
inline void Put(BinaryWriter& w, int64_t v) {
    w.WriteInt64(v);
}
inline void Put(BinaryWriter& w, const std::string& v) {
    w.WriteString(v);
}
inline void Put(BinaryWriter& w, const IPEndPoint& v) {
    Tools::Serialize(w, v);
}
inline void Put(BinaryWriter& w, const Blob& v) {
    w.WriteInt32(static_cast<int32_t>(v.bytes.size()));
    w.WriteBytes(v.bytes);
}
inline void Put(BinaryWriter& w, const Rest& v) {
    w.WriteBytes(v.bytes);
}
inline void Put(BinaryWriter& w, const Compact& v) {
    Serialization::WriteInt(w, v.value);
}
inline void Put(BinaryWriter& w, const Value& v) {
    Serialization::WriteObject(w, v);
}
inline void Put(BinaryWriter& w, const Tree& v) {
    Serialization::Write(w, v.get());
}
inline void Put(BinaryWriter& w, const Arguments& v) {
    BinaryExtensions::WriteArray(w, v.values);
}

inline void Get(BinaryReader& r, bool& v) {
    v = r.ReadBool();
}
inline void Get(BinaryReader& r, uint8_t& v) {
    v = r.ReadByte();
}
inline void Get(BinaryReader& r, int16_t& v) {
    v = r.ReadInt16();
}
inline void Get(BinaryReader& r, uint16_t& v) {
    v = r.ReadUInt16();
}
inline void Get(BinaryReader& r, int32_t& v) {
    v = r.ReadInt32();
}
inline void Get(BinaryReader& r, uint32_t& v) {
    v = r.ReadUInt32();
}
inline void Get(BinaryReader& r, int64_t& v) {
    v = r.ReadInt64();
}
inline void Get(BinaryReader& r, std::string& v) {
    v = r.ReadString();
}
inline void Get(BinaryReader& r, IPEndPoint& v) {
    if (auto ep = Tools::ReadEndPoint(r)) v = *ep;
}
inline void Get(BinaryReader& r, Blob& v) {
    const int32_t size = r.ReadInt32();
    if (size < 0 || size > r.remaining()) {
        r.MarkFailed();
        return;
    }
    v.bytes = r.ReadBytes(size);
}
inline void Get(BinaryReader& r, Rest& v) {
    v.bytes = r.ReadBytes(r.remaining());
}
inline void Get(BinaryReader& r, Compact& v) {
    v.value = Serialization::ReadInt(r);
}
inline void Get(BinaryReader& r, Value& v) {
    v = Serialization::ReadObject(r);
}
inline void Get(BinaryReader& r, Tree& v) {
    v = Serialization::ReadDataNode(r);
}
inline void Get(BinaryReader& r, Arguments& v) {
    // The reader's array is a scratch array; keep a copy.
    const std::vector<Value>* read = BinaryExtensions::ReadArray(r);
    v.values = read ? *read : std::vector<Value>();
}

template <HasFields T>
void Put(BinaryWriter& w, const T& m);
template <HasFields T>
void Get(BinaryReader& r, T& m);

// A list longer than its count type can say is cut to the first entries that fit.
template <typename Count, typename T>
void Put(BinaryWriter& w, const Counted<Count, T>& list) {
    const size_t n =
        std::min<size_t>(list.size(), static_cast<size_t>(std::numeric_limits<Count>::max()));
    Put(w, static_cast<Count>(n));
    for (size_t i = 0; i < n; ++i) Put(w, list[i]);
}
template <typename Count, typename T>
void Get(BinaryReader& r, Counted<Count, T>& list) {
    Count n{};
    Get(r, n);
    // Every element takes at least one byte, so a larger count cannot be genuine.
    if (std::cmp_less(n, 0) || std::cmp_greater(n, r.remaining())) {
        r.MarkFailed();
        return;
    }
    list.clear();
    list.reserve(static_cast<size_t>(n));
    for (Count i = 0; i < n && !r.failed(); ++i) Get(r, list.emplace_back());
}

template <HasFields T>
void Put(BinaryWriter& w, const T& m) {
    std::apply([&w](const auto&... f) { (Put(w, f), ...); }, m.Fields());
}
template <HasFields T>
void Get(BinaryReader& r, T& m) {
    std::apply([&r](auto&... f) { ((r.failed() ? void() : Get(r, f)), ...); }, m.Fields());
}

// The payload of `m`.
template <typename M>
void WriteMessage(BinaryWriter& w, const M& m) {
    if constexpr (HasCustomWriter<M>) {
        m.WriteTo(w);
    } else {
        Put(w, m);
    }
}

// The payload of an M from a reader standing behind the identifier byte; nothing when the
// payload is short or malformed.
template <typename M>
std::optional<M> ReadMessage(BinaryReader& r) {
    M m{};
    if constexpr (HasCustomReader<M>) {
        m.ReadFrom(r);
    } else {
        Get(r, m);
    }
    if (r.failed()) return std::nullopt;
    return m;
}

template <typename M>
Packet PacketOf(const M& m) {
    if constexpr (requires { M::id; }) {
        return M::id;
    } else {
        return m.packet;
    }
}

// Writes the whole frame of `m` into `buffer`, which then reads from offset 0.
template <typename M>
void WritePacket(Buffer& buffer, const M& m) {
    WriteMessage(buffer.BeginPacket(PacketOf(m)), m);
    buffer.EndPacket();
}

// A new buffer holding the frame of `m`.
template <typename M>
BufferRef MakePacket(const M& m) {
    BufferRef b = BufferRef::Create();
    WritePacket(*b, m);
    return b;
}

}  // namespace VlmNET::Msg
