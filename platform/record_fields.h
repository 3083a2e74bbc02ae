#pragma once
// Reading the fields of a service record and writing the JSON texts of request fields. Every
// key is optional: a missing, null or unreadable value leaves the field as it was, except
// dates, which fall back to the minimum date as the protocol defines.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/protocol/velmora_time.h"

namespace Velmora {

void ReadField(const nlohmann::json& record, std::string_view key, std::int64_t& field);
void ReadField(const nlohmann::json& record, std::string_view key, int& field);
void ReadField(const nlohmann::json& record, std::string_view key, double& field);
void ReadField(const nlohmann::json& record, std::string_view key, bool& field);
void ReadField(const nlohmann::json& record, std::string_view key, std::string& field);
// Replaces `field` only when the member holds an object (or JSON text of one).
void ReadTable(const nlohmann::json& record, std::string_view key, nlohmann::json& field);
// "yyyy-MM-dd HH:mm:ss"; 0 (the minimum date) when missing or bad.
Ticks ReadDate(const nlohmann::json& record, std::string_view key);
// Absent when missing, empty or bad.
std::optional<Ticks> ReadOptionalDate(const nlohmann::json& record, std::string_view key);
// The elements of an array member (also when sent as JSON text) that are objects.
std::vector<nlohmann::json> ReadRecords(const nlohmann::json& record, std::string_view key);
// The member as a record (an object, or JSON text of one).
std::optional<nlohmann::json> ReadRecord(const nlohmann::json& record, std::string_view key);

// Compact JSON text of a table for a request field; "{}" for anything but an object.
std::string TableJson(const nlohmann::json& table);
// Numbers or names joined with ",".
std::string JoinList(const std::vector<std::int64_t>& ids);
std::string JoinList(const std::vector<std::string>& texts);

}  // namespace Velmora
