#pragma once
// The manager's settings. The application id, secret and service URLs are operator settings:
// they come from a configuration file or the environment, never from the code.

#include <optional>
#include <string>

namespace Velmora {

struct VelmoraSettings {
    bool autoConnect = true;
    double reconnectDelay = 10;  // seconds; 0 or less: never retry
    std::string appId;
    std::string appSecret;
    std::string serverUrl;
    std::string alternateServerUrl;
    bool useAlternateServerUrl = false;
    bool logRequests = false;
    bool storeCredentials = true;
    double autoPingInterval = 30;  // seconds; 0 or less: off
    int onlineSeconds = 120;
    int playingSeconds = 120;
    std::string language = "en";
    // Each request fails as a transport error when it has not connected, or not finished,
    // within these times.
    double connectTimeout = 10;
    double requestTimeout = 30;
    // Certificate authorities for an HTTPS service with a private certificate; empty: the
    // system's.
    std::string caCertFile;
};

// Overlays "name = value" lines of `path` ('#' starts a comment; names as the fields above)
// onto `settings`. Returns an error text naming the line, or nullopt on success.
std::optional<std::string> LoadSettingsFile(const std::string& path, VelmoraSettings& settings);

// Overlays VELMORA_APP_ID, VELMORA_APP_SECRET, VELMORA_SERVER_URL and
// VELMORA_ALTERNATE_SERVER_URL when they are set.
void LoadSettingsEnvironment(VelmoraSettings& settings);

}  // namespace Velmora
