// The object layer's own networked types — the synchronisation components' remote functions,
// VlmAutoCreate's creation function and the Par argument — registered where missing. Every
// app context does it when made, and each of those components again when it wakes, so the
// types are known to senders and receivers alike (also after a registry was cleared).
#pragma once

namespace VlmNET {

void RegisterBuiltinTypes();

}  // namespace VlmNET
