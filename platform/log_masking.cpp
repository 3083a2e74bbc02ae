/*
 * Masks values in log text by plain substring search rather than by parsing, so it also works on
 * text that is not valid JSON.
 */
#include "platform/log_masking.h"

namespace Velmora {

std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        // The search resumes behind the inserted mask. A secret of "*" would otherwise be found
        // inside its own mask again and the loop would never end.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + std::char_traits<char>::length(kMask))) {
            text.replace(at, secret.size(), kMask);
        }
    }
    return text;
}

std::string MaskJsonMember(std::string text, std::string_view key) {
    std::string quotedKey = std::string(key);
    for (std::size_t at = text.find(quotedKey); at != std::string::npos;
         at = text.find(quotedKey, at + 1)) {
        std::size_t i = at + quotedKey.size();
        // Skip the key's closing quote (possibly escaped), the colon and the value's opening
        // quote.
        while (i < text.size() && (text[i] == '"' || text[i] == '\\')) ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == ':')) ++i;
        // At least one quote, backslash, space or colon must follow the match, so key "Pass" skips
        // "Password" and goes on with the next match.
        if (i == at + quotedKey.size()) continue;  // not followed by a separator: not the key
        while (i < text.size() && (text[i] == '"' || text[i] == '\\')) ++i;
        std::size_t end = i;
        while (end < text.size() && text[end] != '"' && text[end] != '\\' && text[end] != ',' &&
               text[end] != '}') {
            ++end;
        }
        if (end > i) text.replace(i, end - i, kMask);
    }
    return text;
}

}  // namespace Velmora
