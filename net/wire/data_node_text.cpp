/*
 * Writes data trees as indented text and reads them back. Write puts a node on one line, one TAB
 * per level, and hands its value to WriteValue, which may continue on deeper lines for trees,
 * lists and objects. Read does the reverse in two stages: it builds the nodes and stores what
 * follows the equals sign as raw text, and Resolve later turns that text into a typed value.
 * Resolve may take some of the node's children as parts of the value, so children are final only
 * once the node is resolved. Each text form in the writer has a matching case in Resolve or
 * NamedValue, and the two must change together.
 */
#include "net/wire/data_node_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ostream>

#include "net/wire/log.h"
#include "net/wire/type_registry.h"

namespace VlmNET {
namespace {

// Output uses capital digits; HexDigit accepts both cases when reading.
constexpr char kHex[] = "0123456789ABCDEF";

// Removes the CR too, so lines ending in CR LF read like others. The result points into the
// caller's text and is valid only as long as that is.
std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A line break inside a name or string would end the node's line early, so it is written as a
// backslash and the letter n.
std::string Escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The bound check lets a backslash at the very end through as an ordinary character. Other
        // pairs, such as a backslash and t, are also copied unchanged.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Two digits per byte, high half first, so 10 becomes "0A" and the length is always even, as
// ParseHex requires.
std::string Hex(std::span<const uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An odd length or a character that is no hex digit gives nullopt. Empty text is valid and gives
// empty bytes, which is how "[]" reads back.
std::optional<Bytes> ParseHex(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "fF" both digits are 15, and 15 * 16 + 15 gives 255.
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return out;
}

// A float within 0.0001 of a whole number is written as that number.
std::string FormatFloat(float f) {
    // NaN and the infinities are handled first, because the rounding below makes no sense for
    // them.
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
    const double whole = std::round(static_cast<double>(f));
    // The test for zero removes the sign: -0.00001 rounds to minus zero, which would otherwise be
    // printed as "-0".
    if (std::fabs(f - whole) < 0.0001) return fmt::format("{:.0f}", whole == 0 ? 0.0 : whole);
    return fmt::format("{}", f);
}

// Unlike FormatFloat, this does not round to a near whole number: 2.00001 stays as it is, in the
// shortest digits that read back to the same double.
std::string FormatDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    return fmt::format("{}", d);
}

std::string Floats(std::initializer_list<float> parts) {
    std::string s = "(";
    for (float p : parts) {
        // The text starts as a single parenthesis, so a size above 1 means that a component is
        // already there and a comma is due.
        if (s.size() > 1) s += ", ";
        s += FormatFloat(p);
    }
    return s + ")";
}

std::string Doubles(std::string_view name, std::initializer_list<double> parts) {
    std::string s = std::string(name) + "(";
    // Remembers where the components begin, since the name in front has a varying length and
    // Floats' test against 1 would not work here.
    const size_t start = s.size();
    for (double p : parts) {
        if (s.size() > start) s += ", ";
        s += FormatDouble(p);
    }
    return s + ")";
}

// "Name([hex])": the binary payload of a kind without a text form of its own.
std::string PayloadText(std::string_view name, const Value& v, const ValueType& type) {
    // The value is serialized into memory and shown as hex. NamedValue is the counterpart: it
    // decodes the digits and reads the payload with the type found by name.
    ByteStream stream;
    BinaryWriter w(stream);
    Serialization::WriteObject(w, v, type.code, true);
    return fmt::format("{}([{}])", name, Hex(stream.bytes()));
}

void WriteTabs(std::ostream& out, int tab) {
    for (int i = 0; i < tab; ++i) out << '\t';
}

// Declared ahead because lists and objects hold values in turn: WriteEntry calls this function,
// and it calls WriteEntry.
void WriteValue(std::ostream& out, const Value& v, int tab);

// The line of an element or field one TAB deeper: its name (empty for elements), " = " and
// the value.
void WriteEntry(std::ostream& out, std::string_view name, const Value& v, int tab) {
    // The line break comes before the entry and not after it, so the text does not end in an empty
    // line.
    out << '\n';
    WriteTabs(out, tab);
    out << Escape(name);
    if (v.isNone()) {
        // An empty element has no name either, and its line would be blank. Read skips blank
        // lines, so the equals sign keeps the element's place in the list.
        if (name.empty()) out << " =";
        return;
    }
    out << " = ";
    WriteValue(out, v, tab);
}

void WriteObject(std::ostream& out, const ObjectValue& o, const Value& v, int tab) {
    const TypeEntry* type = o.type;
    // Without a type or an object there is no name to write, so nothing follows the equals sign.
    if (!type || !o.object) return;
    // These two codes go out as a hex payload on the same line. Code 254 below gets one line per
    // field, and the remaining types describe themselves through writeNode.
    if (type->code == 252 || type->code == 253) {
        out << PayloadText(type->name, v, ValueType{type->code, type});
        return;
    }
    out << type->name;
    if (type->code == 254) {
        for (const FieldInfo& f : type->fields) WriteEntry(out, f.name, f.get(o.object.get()), tab + 1);
        return;
    }
    // A temporary parent for whatever writeNode adds. Its own name is not written, just its
    // children, placed one TAB below the object's line.
    DataNode node("DN");
    if (type->writeNode) type->writeNode(o.object.get(), node);
    for (const auto& child : node.children()) {
        if (!child->isSerializable()) continue;
        out << '\n';
        DataNodeText::Write(out, *child, tab + 1);
    }
}

// The text after " = "; values with a block (trees, lists, objects) continue on the lines below,
// one TAB deeper than `tab`.
void WriteValue(std::ostream& out, const Value& v, int tab) {
    // The branches pick the text by the type held. Integers go through fmt, which prints a uint8_t
    // as a number where the stream would print a character. A held type that no branch names
    // writes nothing.
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) out << (x ? "true" : "false");
            else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                               std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                               std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
                               std::is_same_v<T, uint64_t>)
                out << fmt::format("{}", x);
            else if constexpr (std::is_same_v<T, GuardedInt>) out << x.get();
            else if constexpr (std::is_same_v<T, float>) out << FormatFloat(x);
            else if constexpr (std::is_same_v<T, double>) out << FormatDouble(x);
            else if constexpr (std::is_same_v<T, std::string>) out << '"' << Escape(x) << '"';
            else if constexpr (std::is_same_v<T, Bytes>) out << '[' << Hex(x) << ']';
            else if constexpr (std::is_same_v<T, Vector2>) out << Floats({x.x, x.y});
            else if constexpr (std::is_same_v<T, Vector3>) out << Floats({x.x, x.y, x.z});
            else if constexpr (std::is_same_v<T, Vector4> || std::is_same_v<T, Quaternion>)
                out << Floats({x.x, x.y, x.z, x.w});
            else if constexpr (std::is_same_v<T, Color>) out << Floats({x.r, x.g, x.b, x.a});
            else if constexpr (std::is_same_v<T, Boxed<Matrix4x4>>) {
                const auto& m = x.get().m;
                std::string s = "(";
                // Writes the 16 components in storage order, the same order in which VectorValue
                // fills the matrix.
                for (size_t i = 0; i < m.size(); ++i) s += (i ? ", " : "") + FormatFloat(m[i]);
                out << s << ')';
            } else if constexpr (std::is_same_v<T, Color32>) {
                // Full alpha is left out, and Resolve puts 255 back when it finds just three
                // bytes. So (255, 0, 16, 255) is 0xFF0010, while (1, 2, 3, 4) keeps all eight
                // digits.
                if (x.a == 255) out << fmt::format("0x{:02X}{:02X}{:02X}", x.r, x.g, x.b);
                else out << fmt::format("0x{:02X}{:02X}{:02X}{:02X}", x.r, x.g, x.b, x.a);
            } else if constexpr (std::is_same_v<T, Vector2D>) out << Doubles("Vector2D", {x.x, x.y});
            else if constexpr (std::is_same_v<T, Vector3D>)
                out << Doubles("Vector3D", {x.x, x.y, x.z});
            else if constexpr (std::is_same_v<T, Boxed<Counter>>) {
                const Counter& c = x.get();
                // The whole number time is passed as a double to fit the common list; NamedValue
                // casts the fifth component back.
                out << Doubles("Counter", {c.min, c.max, c.rate, c.value, static_cast<double>(c.time)});
            } else if constexpr (std::is_same_v<T, BoneWeight>)
                out << Doubles("BoneWeight", {double(x.index[0]), double(x.index[1]), double(x.index[2]),
                                              double(x.index[3]), x.weight[0], x.weight[1],
                                              x.weight[2], x.weight[3]});
            else if constexpr (std::is_same_v<T, Bounds>)
                out << Doubles("Bounds", {x.center.x, x.center.y, x.center.z, x.size.x, x.size.y,
                                          x.size.z});
            else if constexpr (std::is_same_v<T, ClothSkinningCoefficient>)
                out << Doubles("ClothSkinningCoefficient", {x.maxDistance, x.collisionSphereDistance});
            else if constexpr (std::is_same_v<T, ObjectReference>)
                out << Doubles("VlmObject", {double(x.channelID), double(x.objectID)});
            else if constexpr (std::is_same_v<T, Boxed<Gradient>>)
                out << PayloadText("Gradient", v, ValueType{28});
            else if constexpr (std::is_same_v<T, Boxed<MinMaxCurve>>)
                out << PayloadText("MMC", v, ValueType{29});
            else if constexpr (std::is_same_v<T, std::shared_ptr<DataNode>>) {
                // The word stands for the kind, and the tree itself follows as a block. Resolve
                // then takes the first child of the node as this tree.
                out << "DataNode";
                if (x && x->isSerializable()) {
                    out << '\n';
                    DataNodeText::Write(out, *x, tab + 1);
                }
            } else if constexpr (std::is_same_v<T, Boxed<ValueArray>>) {
                // The type name, such as int[], tells the reader what the elements are; each
                // element follows on its own nameless line, one TAB deeper.
                out << Serialization::TypeToName(Serialization::TypeOf(v));
                for (const Value& item : x.get().items) WriteEntry(out, {}, item, tab + 1);
            } else if constexpr (std::is_same_v<T, ObjectValue>) {
                WriteObject(out, x, v, tab);
            } else if constexpr (std::is_same_v<T, ExtensionValue>) {
                // Nothing but the log entry is produced, so the line ends after its equals sign
                // and the value is not in the text.
                Log::Error(fmt::format("Prefix {} has no text form", x.code));
            }
        },
        v.storage());
}

// ---- Resolving raw text ----

std::optional<std::vector<double>> ParseComponents(std::string_view inner) {
    // Splits at commas and returns all numbers, or nullopt as soon as one part cannot be read. The
    // count is left to the callers, who know what they need.
    std::vector<double> parts;
    while (true) {
        const size_t comma = inner.find(',');
        // Without a further comma, find gives npos and substr takes the whole remainder, which is
        // the last component.
        const std::string_view part = Trim(inner.substr(0, comma));
        double d = 0;
        auto r = std::from_chars(part.data(), part.data() + part.size(), d);
        // The number must use up the whole part: in "1x" the parser stops after the 1, and the
        // part goes to TryParseFloat as a last attempt.
        if (r.ec != std::errc() || r.ptr != part.data() + part.size()) {
            float f = 0;
            if (!Tools::TryParseFloat(part, f)) return std::nullopt;
            d = f;
        }
        parts.push_back(d);
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return parts;
}

// "(...)" with the kind chosen by the component count and the expected type.
Value VectorValue(const std::vector<double>& c, int32_t expected) {
    // Components are held as doubles; the float kinds narrow them here, while Vector2D and
    // Vector3D keep the full precision.
    auto f = [&](size_t i) { return static_cast<float>(c[i]); };
    switch (c.size()) {
        case 2:
            if (expected == 25) return Vector2D{c[0], c[1]};
            return Vector2{f(0), f(1)};
        case 3:
            if (expected == 26) return Vector3D{c[0], c[1], c[2]};
            return Vector3{f(0), f(1), f(2)};
        case 4:
            // Four numbers alone cannot tell a quaternion, a color and a vector apart. Only the
            // expected code can, and without one the result is a Vector4.
            if (expected == 11) return Quaternion{f(0), f(1), f(2), f(3)};
            if (expected == 13) return Color{f(0), f(1), f(2), f(3)};
            return Vector4{f(0), f(1), f(2), f(3)};
        case 16: {
            Matrix4x4 m;
            for (size_t i = 0; i < 16; ++i) m.m[i] = f(i);
            return m;
        }
        // Other counts have no kind, so "(1)" gives an empty value, which the callers treat as a
        // failure.
        default: return {};
    }
}

// "Name(...)": a value of the named kind from its components or its "[hex]" payload.
std::optional<Value> NamedValue(std::string_view name, std::string_view inner) {
    // The two kinds of failure differ. With nullopt the name is unknown and Resolve goes on, so
    // "call(me)" can stay plain text. An empty Value means that the name is known but the content
    // is wrong, and Resolve drops the node's value and children.
    const std::optional<ValueType> type = Serialization::NameToType(name, true);
    if (!type) return std::nullopt;
    if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']') {
        const auto bytes = ParseHex(inner.substr(1, inner.size() - 2));
        if (!bytes) return Value();
        ByteStream stream(*bytes);
        BinaryReader r(stream);
        Value v = Serialization::ReadPayload(r, *type);
        // The failure flag must be looked at after the payload was read, because a value is
        // returned even when the bytes ran out.
        return r.failed() ? Value() : v;
    }
    const auto c = ParseComponents(inner);
    if (!c) return Value();
    const size_t n = c->size();
    auto f = [&](size_t i) { return static_cast<float>((*c)[i]); };
    auto d = [&](size_t i) { return (*c)[i]; };
    switch (type->code) {
        case 8: case 9: case 10: case 11: case 13: case 21: case 25: case 26: {
            Value v = VectorValue(*c, type->code);
            // VectorValue goes by the count first, so the kind has to be checked afterwards.
            // "Vector3D(1, 2)" has two components and yields a Vector2, whose code differs from
            // the named one, and the result is empty.
            return v.code() == type->code ? v : Value();
        }
        case 17:
            if (n != 2) return Value();
            return Value(ObjectReference{static_cast<int32_t>(d(0)), static_cast<uint32_t>(d(1))});
        case 22: {
            // Four bone indices come first and then the four weights, so weight i is component 4 +
            // i.
            if (n != 8) return Value();
            BoneWeight b;
            for (size_t i = 0; i < 4; ++i) {
                b.index[i] = static_cast<uint8_t>(d(i));
                b.weight[i] = f(4 + i);
            }
            return Value(b);
        }
        case 23:
            if (n != 6) return Value();
            // The center comes first and the size after it, as in WriteValue.
            return Value(Bounds{{f(0), f(1), f(2)}, {f(3), f(4), f(5)}});
        case 24:
            if (n != 5) return Value();
            // The order is min, max, rate, value and time, matching the list that WriteValue
            // passes to Doubles.
            return Value(Counter{d(0), d(1), d(2), d(3), static_cast<int64_t>(d(4))});
        case 27:
            if (n != 2) return Value();
            return Value(ClothSkinningCoefficient{f(0), f(1)});
        // The name is a known type, but one that is not written as a list of numbers. Gradient,
        // for instance, is readable through its hex payload alone.
        default: return Value();
    }
}

// Tries the kinds from narrow to wide and takes the first that uses up the whole text; nullopt
// means it is no number. The text must not be empty, since its first character is looked at, and
// Resolve checks that.
std::optional<Value> NumberValue(std::string_view t) {
    const char* end = t.data() + t.size();
    if (t.find('.') != std::string_view::npos) {
        // Up to 9 characters are taken as a float, so "1.5" is a float and "1.234567891", with 11
        // characters, a double.
        if (t.size() <= 9) {
            float f = 0;
            auto r = std::from_chars(t.data(), end, f);
            if (r.ec == std::errc() && r.ptr == end) return Value(f);
        }
        // Also reached by short texts that do not fit a float: "1.5e99" is out of its range but is
        // a valid double.
        double d = 0;
        auto r = std::from_chars(t.data(), end, d);
        if (r.ec == std::errc() && r.ptr == end) return Value(d);
        // Something like "1.2.3" ends here: the parser stops at the second dot, and Resolve goes
        // on to treat it as text.
        return std::nullopt;
    }
    // The longest 32-bit number, -2147483648, has 11 characters, so longer texts skip this
    // attempt. "3000000000" is short enough but out of range and goes on to the 64-bit one.
    if (t.size() <= 11) {
        int32_t i = 0;
        auto r = std::from_chars(t.data(), end, i);
        if (r.ec == std::errc() && r.ptr == end) return Value(i);
    }
    // The sign decides the kind: signed 64-bit with a minus, unsigned without, which doubles the
    // positive range.
    if (t.front() == '-') {
        int64_t l = 0;
        auto r = std::from_chars(t.data(), end, l);
        if (r.ec == std::errc() && r.ptr == end) return Value(l);
    } else {
        uint64_t u = 0;
        auto r = std::from_chars(t.data(), end, u);
        if (r.ec == std::errc() && r.ptr == end) return Value(u);
    }
    // Exponent forms ("1e-05") and the words of infinity.
    double d = 0;
    // Whole numbers beyond 64 bits arrive here as well: 20000000000000000000 is above the unsigned
    // limit of about 1.8e19 and becomes a double.
    auto r = std::from_chars(t.data(), end, d);
    if (r.ec == std::errc() && r.ptr == end) return Value(d);
    float f = 0;
    if (Tools::TryParseFloat(t, f)) return Value(f);
    return std::nullopt;
}

// A number or vector converted to the expected kind, when it converts.
Value ToExpected(Value v, const std::optional<ValueType>& expected) {
    if (!expected || v.isNone()) return v;
    Value converted = v.ConvertTo(expected->code);
    // A failed conversion keeps the value as it was read, so an expected kind cannot empty a value
    // that had been understood.
    return converted.isNone() ? v : converted;
}

}  // namespace

void DataNodeText::Write(std::ostream& out, const DataNode& node, int tab) {
    WriteTabs(out, tab);
    const Value& value = node.value();
    // Only the outermost node can be a Version line. Its value defaults to the format version, so
    // the line always has something after the equals sign.
    if (node.name.empty() && tab == 0) {
        out << "Version = ";
        WriteValue(out, value.isNone() ? Value(Serialization::kVersion) : value, tab);
    } else {
        // A name is needed below the root, since a nameless line would read as a list element.
        out << Escape(node.name.empty() ? std::string_view("DataNode") : node.name);
        if (!value.isNone()) {
            out << " = ";
            // The value's block goes out before the children, although both are at tab + 1.
            // Resolve depends on this order when it takes the first child as the tree in the
            // value.
            WriteValue(out, value, tab);
        }
    }
    // Trees built by code may be deeper than any reader takes; the text stops where readers do.
    if (tab >= Serialization::kMaxDepth && !node.children().empty()) {
        // The node's own line is already written and just its children are dropped. As tab grows
        // by one per level, in value trees too, this also limits how deep Write calls itself.
        Log::Error("Data tree nested too deeply to be written as text");
    } else {
        for (const auto& child : node.children()) {
            if (!child->isSerializable()) continue;
            out << '\n';
            Write(out, *child, tab + 1);
        }
    }
    // Nested calls have a tab above 0, so the stream is flushed once, at the end of the whole
    // tree.
    if (tab == 0) out.flush();
}

// Goes through the text line by line with a stack of open nodes instead of recursion. Gives null
// when there is no node line or the nesting is too deep. Values stay raw text here, so a badly
// written value does not show until it is resolved.
DataNode::Ptr DataNodeText::Read(std::string_view text) {
    // A node that may still get children, with the number of TABs before its line. The pointer
    // does not own the node; root and the child lists keep it alive.
    struct Open {
        DataNode* node;
        size_t depth;
    };
    DataNode::Ptr root;
    std::vector<Open> stack;
    // The first line may itself be indented, so depth is measured from it and not from column 0.
    size_t rootDepth = 0;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack its line break; then everything left is consumed, which ends the
        // loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);

        // The trimmed copy serves just to find blank lines and comments. The TABs are counted on
        // the untrimmed line, since trimming removes them.
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.starts_with("//")) continue;
        size_t depth = 0;
        while (depth < line.size() && line[depth] == '\t') ++depth;
        const std::string_view rest = line.substr(depth);

        auto node = std::make_shared<DataNode>();
        // Splits at the first equals sign, so "a = b = c" gives the name a and the raw text "b =
        // c".
        const size_t eq = rest.find('=');
        if (eq == std::string_view::npos) {
            node->name = Unescape(Trim(rest));
        } else {
            node->name = Unescape(Trim(rest.substr(0, eq)));
            node->SetRaw(Unescape(Trim(rest.substr(eq + 1))));
        }

        // The first node line becomes the root whatever its indent is.
        if (!root) {
            root = node;
            rootDepth = depth;
            stack.push_back({root.get(), depth});
            continue;
        }
        // A line belongs to the nearest open node exactly one TAB shallower; any other line
        // ends the nodes it passes, and one that fits none ends the tree.
        while (!stack.empty() && stack.back().depth + 1 != depth) stack.pop_back();
        // Reading stops here and the tree so far is returned. This happens after an indent that
        // jumps by more than one TAB, and also at a second line with the root's own indent, so a
        // text holds one tree.
        if (stack.empty()) break;
        // The subtraction cannot wrap: the parent found on the stack is at least as deep as the
        // root, and this line is one deeper. Too much depth refuses the whole tree instead of
        // cutting it.
        if (depth - rootDepth > static_cast<size_t>(DataNode::kMaxTextDepth)) {
            Log::Error("Data tree nested too deeply to be read");
            return nullptr;
        }
        // The node is moved into the parent, so the pointer for the stack has to come from
        // AddChild's result.
        DataNode* added = stack.back().node->AddChild(std::move(node));
        stack.push_back({added, depth});
    }
    return root;
}

// Turns raw text into a typed value, trying the forms in a fixed order: quoted string, truth
// value, parentheses, bytes, color, number and finally a type name with a block below. Text that
// matches none stays a string. The node is const to its callers, yet both its value and its
// children may change here.
void DataNodeText::Resolve(const DataNode& node, std::optional<ValueType> expected) {
    // Set before the first return, so a node whose text turns out to be bad counts as resolved as
    // well.
    node.mResolved = true;
    const std::string* raw = node.mValue.TryGet<std::string>();
    if (!raw) return;
    // A copy is needed because raw points at the node's own value, which set and fail overwrite
    // while the text is still in use.
    const std::string text = *raw;
    auto set = [&](Value v) { node.mValue = ToExpected(std::move(v), expected); };
    // The children go along with the value: they may be parts of what could not be read and would
    // otherwise pass for ordinary children.
    auto fail = [&] {
        node.mValue = Value();
        node.mChildren.clear();
        node.MarkChildrenAsChanged();
    };

    if (text.empty()) return set(Value());
    // Quotes are looked at first, so "12" in quotes is a string and not a number unless another
    // kind is expected. The length check keeps a lone quote from serving as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return set(Value(text.substr(1, text.size() - 2)));
    if (text == "true" || text == "false") return set(Value(text == "true"));
    if (text.back() == ')') {
        const size_t open = text.find('(');
        if (open == 0) {
            const auto c = ParseComponents(std::string_view(text).substr(1, text.size() - 2));
            Value v = c ? VectorValue(*c, expected ? expected->code : 0) : Value();
            // Text that starts with a parenthesis is taken to be a vector for certain, so "(1)"
            // fails and does not become a string.
            return v.isNone() ? fail() : set(std::move(v));
        }
        if (open != std::string::npos) {
            // Takes what is between the parentheses. "Vector3D(1, 2, 3)" has 17 characters with
            // the parenthesis at 8, so 17 - 8 - 2 leaves the 7 characters "1, 2, 3".
            const std::string_view inner = std::string_view(text).substr(open + 1, text.size() - open - 2);
            if (auto v = NamedValue(std::string_view(text).substr(0, open), inner))
                return v->isNone() ? fail() : set(std::move(*v));
        }
    }
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        // Brackets around something other than hex are no error; the text is tried further and may
        // end up as a plain string.
        if (auto bytes = ParseHex(std::string_view(text).substr(1, text.size() - 2)))
            return set(Value(std::move(*bytes)));
    }
    if (text.size() >= 8 && text.starts_with("0x")) {
        // Accepts exactly three or four bytes, so 0x102030 is (16, 32, 48) with alpha 255. Other
        // lengths go on to the checks below.
        if (auto b = ParseHex(std::string_view(text).substr(2)); b && (b->size() == 3 || b->size() == 4))
            return set(Value(Color32{(*b)[0], (*b)[1], (*b)[2], b->size() == 4 ? (*b)[3] : uint8_t{255}}));
    }
    if (text.front() == '-' || (text.front() >= '0' && text.front() <= '9')) {
        if (auto v = NumberValue(text)) return set(std::move(*v));
    }

    const std::optional<ValueType> type = Serialization::NameToType(text, true);
    // Neither a literal nor a type name, so the words themselves are the value; this is what lets
    // strings be written without quotes.
    if (!type) return set(Value(text));
    auto& children = node.mChildren;
    if (type->code == 14) {
        if (children.empty()) return fail();
        // Holds the first child through its own pointer before it is erased from the list. The
        // children after it are ordinary ones and stay.
        DataNode::Ptr tree = children.front();
        children.erase(children.begin());
        node.MarkChildrenAsChanged();
        return set(Value(std::move(tree)));
    }
    if (type->code >= 98 && type->code <= 129) {
        ValueArray a;
        a.code = type->code;
        // Above 100 the element's code is the list's code minus 100, so 102 holds elements of code
        // 2. The codes up to 100 bring their element code with the type.
        a.elementCode = type->code > 100 ? type->code - 100 : type->elementCode;
        a.elementType = type->elementCustom;
        // An element code of 0 means mixed kinds: nothing is expected, and each element's text
        // decides for itself.
        const std::optional<ValueType> element =
            a.elementCode ? std::optional<ValueType>(ValueType{a.elementCode, a.elementType}) : std::nullopt;
        std::vector<DataNode::Ptr> kept;
        for (const DataNode::Ptr& child : children) {
            if (child->name.empty() || child->name == "Add") {
                a.items.push_back(child->ResolveValue(element));
            } else if (child->mValue.isNone() && child->mResolved) {
                // A bare line: the text is the element itself.
                child->SetRaw(child->name);
                // For a line with just 7 below int[], the reader made a node named "7" without a
                // value. The name now serves as raw text and resolves to the int 7.
                a.items.push_back(child->ResolveValue(element));
            } else {
                Log::Error("Unexpected node in an array: " + child->name);
                kept.push_back(child);
            }
        }
        // Replaced after the loop, because the loop is still walking over the old list.
        children = std::move(kept);
        node.MarkChildrenAsChanged();
        // This one code is stored as plain bytes and not as a list of values. An element that does
        // not convert to a byte counts as 0, so the length stays right.
        if (type->code == 102) {
            Bytes bytes;
            for (const Value& item : a.items) bytes.push_back(item.ConvertTo<uint8_t>().value_or(0));
            return set(Value(std::move(bytes)));
        }
        return set(Value(std::move(a)));
    }
    const TypeEntry* entry = type->custom;
    // Types with code 254 are filled through their fields and need no readNode; others do. Types
    // written as a hex payload normally do not get here, since NamedValue handles that form above.
    if (!entry || !entry->create || (entry->code != 254 && !entry->readNode)) {
        Log::Error("Unable to create a " + text);
        return fail();
    }
    std::shared_ptr<void> object = entry->create();
    if (entry->code == 254) {
        std::vector<DataNode::Ptr> kept;
        for (const DataNode::Ptr& child : children) {
            bool used = false;
            for (const FieldInfo& f : entry->fields) {
                if (f.name == child->name) {
                    // The child is resolved on its own text, without a hint about the field's
                    // kind. A second line with the same name sets the field again.
                    f.set(object.get(), child->value());
                    used = true;
                    break;
                }
            }
            // Lines that match no field are not lost but remain children of the node.
            if (!used) kept.push_back(child);
        }
        children = std::move(kept);
    } else {
        // readNode expects a parent with the parts as its children, so they are moved under a
        // temporary one, the reverse of what WriteObject does.
        DataNode carrier("DN");
        for (DataNode::Ptr& child : children) carrier.AddChild(std::move(child));
        // The moves above left null pointers in the list, which must not stay there. Lines that
        // readNode does not use vanish with the carrier.
        children.clear();
        entry->readNode(object.get(), carrier);
    }
    // Both branches edit the child list directly, so the node has to be told before the children
    // are looked up again.
    node.MarkChildrenAsChanged();
    set(Value(ObjectValue{std::move(object), entry}));
}

}  // namespace VlmNET
