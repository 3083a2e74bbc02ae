/*
 * Hands a URL to the installed opener; an empty std::function means logging instead.
 */
#include "engine/application.h"

#include "engine/log.h"

namespace engine {

void Application::OpenURL(std::string_view url) const {
    if (urlOpener_) {
        urlOpener_(url);
    } else {
        log_.Info("Open URL: {}", url);
    }
}

}  // namespace engine
