// Exported objects as a readable tree, and back.
//
// The server exports a channel's objects as bytes: an int32 count, then per object its int32
// body size, its creation body (creation function id byte, its name when the id is 0, template
// path, argument array), an int32 count of remembered calls and per call the uint32 rfcID, the
// function's name when its id is 0, an int32 size and the argument array. As a tree, the root
// (no name) holds one child "RCC" per object whose value is the creation function id (byte) or
// name, with a child "prefab" (template path), "Args" (one child per argument, named after the
// creation function's parameters) and "RFCs" (one "RFC" child per call, valued like "RCC", with
// one child per argument named after the called function's parameters).
//
// Parameter names come from lookups supplied by the caller (the object layer's function
// tables). Decoding never reads past the bytes: a malformed export yields what was decoded up
// to the fault.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/wire/buffer.h"

namespace VlmNET {

class DataNode;

// A callable function as far as exports need it: its parameter names, in order.
struct FunctionSignature {
    std::vector<std::string> parameters;
};

// Finds a function by id (1..255), or by name when the id is 0; none when there is no such
// function.
using FunctionLookup =
    std::function<std::optional<FunctionSignature>(uint8_t id, const std::string& name)>;

// One object to export: where it lives, its id, and its own function table.
struct ExportedObjectRef {
    int32_t channelID = 0;
    uint32_t uid = 0;
    FunctionLookup findFunction;
};

// The export payload as a tree. The i-th exported object belongs to objects[i]; decoding stops
// when the list runs out. A creation function's first parameter is the created entity, so its
// arguments are named only when `getRCC` finds one with exactly one parameter more than there
// are arguments. Calls whose function is not found or whose parameter count differs are left
// out.
std::shared_ptr<DataNode> DecodeExportedObjects(std::span<const ExportedObjectRef> objects,
                                                std::span<const uint8_t> bytes,
                                                const FunctionLookup& getRCC);

// The bytes of such a tree, as an import carries them, in a buffer finished for reading.
BufferRef EncodeExportedObjects(const DataNode& tree);

}  // namespace VlmNET
