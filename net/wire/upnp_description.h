// Reading what a gateway sends during discovery: the description URL of a discovery answer,
// and the port-mapping service of a device description. Both take untrusted text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VlmNET {

// The URL after "LOCATION:" (any case) up to the end of its line, trimmed.
std::optional<std::string> DescriptionLocation(std::string_view answer);

struct GatewayControl {
    std::string serviceType;  // "urn:schemas-upnp-org:service:WANIPConnection:1" or the PPP one
    std::string controlUrl;   // the description's scheme, host and port + the service's controlURL
};

// The IP connection service of `description`, else the PPP one; none without either.
std::optional<GatewayControl> FindGatewayControl(const std::string& location, std::string_view description);

}  // namespace VlmNET
