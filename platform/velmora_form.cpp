/*
 * Collects the fields of one request in small vectors searched from the front. A vector keeps the
 * order of insertion, which later decides the member order of the encrypted JSON.
 */
#include "platform/velmora_form.h"

namespace Velmora {

VelmoraForm::VelmoraForm(std::string_view appId, std::string_view appSecret, Ticks createdTicks)
    : createdTicks_(createdTicks) {
    // Added first, so these three lead the form whatever the caller adds later.
    AddField("app_id", appId);
    AddField("app_secret", appSecret);
    AddField("sig_time", std::to_string(createdTicks));
}

void VelmoraForm::AddField(std::string_view name, std::string_view value) {
    if (name.empty()) return;
    for (Field& field : fields_) {
        if (field.first == name) {
            // Overwriting in place keeps the position: setting app_id again leaves it first.
            field.second = value;
            return;
        }
    }
    fields_.emplace_back(name, value);
}

void VelmoraForm::AddBinaryData(std::string_view name, Bytes bytes) {
    if (name.empty()) return;
    for (BinaryField& field : binaryFields_) {
        if (field.first == name) {
            field.second = std::move(bytes);
            return;
        }
    }
    binaryFields_.emplace_back(name, std::move(bytes));
}

// A missing field and one with an empty value both give an empty string.
std::string VelmoraForm::GetField(std::string_view name) const {
    for (const Field& field : fields_) {
        if (field.first == name) return field.second;
    }
    return {};
}

Bytes VelmoraForm::GetBinaryField(std::string_view name) const {
    for (const BinaryField& field : binaryFields_) {
        if (field.first == name) return field.second;
    }
    return {};
}

}  // namespace Velmora
