#pragma once
// What the service says about itself at the end of the handshake.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/protocol/velmora_time.h"

namespace Velmora {

// The client version the service compares against.
inline constexpr const char* kClientVersion = "0.4.753";

struct VelmoraServerInfo {
    std::string version;
    bool updateRequired = false;
    Ticks time = 0;  // server time (UTC); 0 is the minimum date
    nlohmann::json settings = nlohmann::json::object();
    bool responseEncrypted = false;

    // Reads the members that are present and not null; unreadable values take the defaults
    // described per field (booleans false, the time and settings unchanged).
    static VelmoraServerInfo FromJson(const nlohmann::json& object);

    // "[Velmora Server Info] Version: ... | Time: ... | Update required: ..."
    std::string ToString() const;
};

}  // namespace Velmora
