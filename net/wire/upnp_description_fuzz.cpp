/*
 * Feeds arbitrary bytes to both description readers; a fixed URL stands in when the bytes hold no
 * location.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/wire/upnp_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string location = VlmNET::DescriptionLocation(text).value_or("http://127.0.0.1:1/d.xml");
    (void)VlmNET::FindGatewayControl(location, text);
    return 0;
}
