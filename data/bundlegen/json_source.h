#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bundlegen {

using json = nlohmann::ordered_json;

// One readable source: its bytes, its name relative to the source folder
// (for messages and hashes) and the parsed document in source order.
struct json_file {
  std::string name;
  std::vector<std::uint8_t> bytes;
  json document;
};

json_file load_json(const std::filesystem::path& root, const std::string& name);

// Field access that reports the file and field on failure.
const json& require(const json_file& file, const json& object, const std::string& field);
std::string require_text(const json_file& file, const json& object, const std::string& field);
bool require_bool(const json_file& file, const json& object, const std::string& field);

// A 32-bit number given as an integer or as "0x…" text; values above
// 0x7FFFFFFF come back as their signed 32-bit form.
std::int32_t to_int32(const json_file& file, const json& value, const std::string& field);
std::vector<std::int32_t> to_int32_list(const json_file& file, const json& value, const std::string& field);
float to_float(const json_file& file, const json& value, const std::string& field);
double to_double(const json_file& file, const json& value, const std::string& field);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace bundlegen
