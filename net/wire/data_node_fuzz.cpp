// Arbitrary bytes as data trees in each form: the first byte picks text, binary, compressed
// or detection. A tree read is written in every form and read again; nothing may crash, and
// its binary form must be stable and read back to an equal tree.
#include <cstddef>
#include <cstdint>

#include "net/wire/data_node.h"
#include "net/wire/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    static const bool quiet = (Log::SetSink([](LogLevel, std::string_view) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    const std::span<const uint8_t> body(data + 1, size - 1);
    DataNode::Ptr tree;
    switch (data[0] % 4) {
        case 0: tree = DataNode::Read(body, DataNode::SaveType::Text); break;
        case 1: tree = DataNode::Read(body, DataNode::SaveType::Binary); break;
        case 2: {
            std::vector<uint8_t> file = {'C', 'D', '0', '1'};
            file.insert(file.end(), body.begin(), body.end());
            tree = DataNode::Read(file, DataNode::SaveType::Compressed);
            break;
        }
        default: tree = DataNode::Read(body); break;
    }
    if (!tree) return 0;
    (void)DataNode::ReadText(tree->ToString());  // resolves every raw value on the way
    const std::vector<uint8_t> binary = tree->ToArray(DataNode::SaveType::Binary);
    const DataNode::Ptr again = DataNode::Read(binary, DataNode::SaveType::Binary);
    if (!again || again->ToArray(DataNode::SaveType::Binary) != binary) __builtin_trap();
    // Read from its binary form, a tree reads back equal (unless a NaN inside makes it unequal
    // to a second reading of the same bytes).
    const DataNode::Ptr same = DataNode::Read(binary, DataNode::SaveType::Binary);
    const DataNode::Ptr back =
        DataNode::Read(again->ToArray(DataNode::SaveType::Binary), DataNode::SaveType::Binary);
    if (*same == *again && !(back && *back == *again)) __builtin_trap();
    return 0;
}
