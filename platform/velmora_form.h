#pragma once
// A request under construction: text fields in the order they were first added, and binary
// fields sent as file parts.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/protocol/crypto.h"
#include "platform/protocol/velmora_time.h"

namespace Velmora {

class VelmoraForm {
  public:
    using Field = std::pair<std::string, std::string>;
    using BinaryField = std::pair<std::string, Bytes>;

    // `createdTicks` is the local clock at creation; it becomes "sig_time".
    VelmoraForm(std::string_view appId, std::string_view appSecret, Ticks createdTicks);
    // An empty form, for the handshake's plain requests.
    VelmoraForm() = default;

    // Ignored when `name` is empty; a later value replaces an earlier one in its first place.
    void AddField(std::string_view name, std::string_view value);
    void AddBinaryData(std::string_view name, Bytes bytes);
    std::string GetField(std::string_view name) const;
    Bytes GetBinaryField(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    const std::vector<BinaryField>& binaryFields() const { return binaryFields_; }
    Ticks createdTicks() const { return createdTicks_; }

  private:
    Ticks createdTicks_ = 0;
    std::vector<Field> fields_;
    std::vector<BinaryField> binaryFields_;
};

}  // namespace Velmora
