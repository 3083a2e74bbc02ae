// The indented text form of data trees: one node per line, "name = value", depth by leading
// TABs, comments starting with "//". Values are read back as raw text and typed on first use.
#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

#include "net/wire/data_node.h"

namespace VlmNET {

class DataNodeText {
public:
    static void Write(std::ostream& out, const DataNode& node, int tab);
    // The tree of the text; null when it holds no node line or nests too deeply.
    static DataNode::Ptr Read(std::string_view text);
    // Turns the node's raw text into a typed value, preferring `expected` where the text
    // allows several kinds; may consume the children that carry the value.
    static void Resolve(const DataNode& node, std::optional<ValueType> expected);
};

}  // namespace VlmNET
