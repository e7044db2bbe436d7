/*
 * Loads JSON sources and turns their fields into C++ values, raising a source_error with the file
 * name and field when something is wrong. The typed readers that take an object go through require
 * for presence and then check the JSON type. The converters take a value the caller has already
 * looked up, so list elements and optional fields can use them too.
 */
#include "json_source.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "source_error.h"

namespace bundlegen {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    throw source_error(path.string(), "(file)", "cannot be read");
  }
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

json_file load_json(const std::filesystem::path& root, const std::string& name) {
  // The raw bytes are read once and kept beside the document, so both describe the same content.
  json_file file{name, read_bytes(root / name), {}};
  try {
    file.document = json::parse(file.bytes.begin(), file.bytes.end());
  } catch (const json::exception& error) {
    throw source_error(name, "(document)", error.what());
  }
  return file;
}

// The returned reference points into `object`, so the parsed document must outlive its use.
const json& require(const json_file& file, const json& object, const std::string& field) {
  if (!object.is_object() || !object.contains(field)) {
    throw source_error(file.name, field, "missing");
  }
  return object.at(field);
}

std::string require_text(const json_file& file, const json& object, const std::string& field) {
  const auto& value = require(file, object, field);
  if (!value.is_string()) {
    throw source_error(file.name, field, "must be text");
  }
  return value.get<std::string>();
}

bool require_bool(const json_file& file, const json& object, const std::string& field) {
  const auto& value = require(file, object, field);
  if (!value.is_boolean()) {
    throw source_error(file.name, field, "must be true or false");
  }
  return value.get<bool>();
}

std::int32_t to_int32(const json_file& file, const json& value, const std::string& field) {
  std::int64_t number = 0;
  if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else if (value.is_string()) {
    const auto text = value.get<std::string>();
    std::size_t used = 0;
    try {
      // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. `used`
      // counts the characters read, so "12ab" stops at 2 of 4 and is refused.
      number = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size()) {
      throw source_error(file.name, field, "\"" + text + "\" is not a number");
    }
  } else {
    throw source_error(file.name, field, "must be an integer or \"0x…\" text");
  }
  // The accepted range joins the signed and unsigned ones, from -2147483648 to 4294967295.
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::uint32_t>::max()) {
    throw source_error(file.name, field, "does not fit in 32 bits");
  }
  // Going through the unsigned type keeps the bit pattern: 4294967295 becomes -1, and -1 stays -1.
  // Callers that need the unsigned number cast it back.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

std::vector<std::int32_t> to_int32_list(const json_file& file, const json& value, const std::string& field) {
  if (!value.is_array()) {
    throw source_error(file.name, field, "must be a list");
  }
  std::vector<std::int32_t> numbers;
  for (const auto& element : value) {
    numbers.push_back(to_int32(file, element, field));
  }
  return numbers;
}

float to_float(const json_file& file, const json& value, const std::string& field) {
  return static_cast<float>(to_double(file, value, field));
}

double to_double(const json_file& file, const json& value, const std::string& field) {
  if (!value.is_number()) {
    throw source_error(file.name, field, "must be a number");
  }
  return value.get<double>();
}

}  // namespace bundlegen
