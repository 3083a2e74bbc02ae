/*
 * Registers the built-in types, asking the registry about each component first, so repeated calls
 * do not register one again and a cleared registry is refilled.
 */
#include "net/objects/builtin_types.h"

#include "net/objects/par.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/rfc_registry.h"
#include "net/objects/vlm_auto_create.h"
#include "net/objects/vlm_auto_sync.h"
#include "net/objects/vlm_sync_rigidbody.h"
#include "net/objects/vlm_sync_rigidbody2d.h"

namespace VlmNET {

namespace {

template <typename T>
void RegisterRfcs() {
    // An empty answer means that T has not been registered yet.
    if (!RfcRegistry::MethodsOf(typeid(T))) RfcRegistry::Register<T>();
}

}  // namespace

void RegisterBuiltinTypes() {
    Par::Register();
    RegisterRfcs<VlmAutoSync>();
    RegisterRfcs<VlmSyncRigidbody>();
    RegisterRfcs<VlmSyncRigidbody2D>();
    if (!RccRegistry::FunctionsOf(typeid(VlmAutoCreate))) RccRegistry::Register<VlmAutoCreate>();
}

}  // namespace VlmNET
