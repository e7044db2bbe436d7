/*
 * Loads a sensor description from JSON into plain structs and answers lookups and reset images
 * from them. The loader passes each value through one reader that checks type and range and throws
 * with the file and field named, so a map is returned complete or not at all. Field lists of the
 * sensor, its I2C devices and the SPI device share the same parsing and differ in the bit width
 * allowed. The reset images lean on the checks made while loading.
 */
#include "sim/sensor_map.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace sim {
namespace {

using json = nlohmann::json;

// Holds the file path so that each failure can name it; the JSON value to read is passed to every
// call.
class map_reader {
 public:
  explicit map_reader(std::filesystem::path file) : file_(std::move(file)) {}

  [[noreturn]] void fail(const std::string& field, const std::string& problem) const {
    throw std::runtime_error(file_.string() + ": " + field + ": " + problem);
  }

  const json& require(const json& object, const std::string& field) const {
    // The object test comes first because a list entry may be a bare number or text, which then
    // fails as a missing field.
    if (!object.is_object() || !object.contains(field)) {
      fail(field, "missing");
    }
    return object.at(field);
  }

  std::string text(const json& object, const std::string& field) const {
    const auto& value = require(object, field);
    if (!value.is_string()) {
      fail(field, "must be text");
    }
    return value.get<std::string>();
  }

  // An unsigned number given as an integer or as "0x…" text.
  std::uint64_t number(const json& object, const std::string& field, std::uint64_t largest) const {
    // Both notations end in the same range check, so "0x10" and 16 are interchangeable, and a
    // negative JSON number is refused by the last branch.
    const auto& value = require(object, field);
    std::uint64_t number = 0;
    if (value.is_number_unsigned()) {
      number = value.get<std::uint64_t>();
    } else if (value.is_string()) {
      const auto digits = value.get<std::string>();
      // A bare "0x" is not taken as hex; its x then fails the decimal digit test.
      const bool hex = digits.size() > 2 && digits.compare(0, 2, "0x") == 0;
      const auto body = hex ? digits.substr(2) : digits;
      // The digit test must come before stoull, which would itself accept leading spaces, a sign
      // or trailing text: "0x1g" would otherwise read as 1.
      const bool well_formed =
          !body.empty() && body.size() <= 16 &&
          body.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
      if (!well_formed) {
        fail(field, "\"" + digits + "\" is no number");
      }
      try {
        number = std::stoull(body, nullptr, hex ? 16 : 10);
      } catch (const std::out_of_range&) {
        fail(field, "\"" + digits + "\" is too large");
      }
    } else {
      fail(field, "must be a non-negative number");
    }
    if (number > largest) {
      fail(field, "is larger than " + std::to_string(largest));
    }
    return number;
  }

  std::vector<register_field> fields(const json& object, unsigned width) const {
    const auto& list = require(object, "registers");
    if (!list.is_array()) {
      fail("registers", "must be a list");
    }
    std::vector<register_field> fields;
    for (const auto& entry : list) {
      register_field field;
      field.name = text(entry, "name");
      const auto where = "registers." + field.name + ".";
      field.address = static_cast<std::uint32_t>(number(entry, "address", 0xFFFFFFFFu));
      field.msb = static_cast<unsigned>(number(entry, "msb", width - 1));
      // Limiting lsb to msb keeps the width computed below at 1 or more; msb 3 with lsb 4 is
      // refused here.
      field.lsb = static_cast<unsigned>(number(entry, "lsb", field.msb));
      const unsigned bits = field.msb - field.lsb + 1;
      // The largest reset follows from the width: four bits allow up to 15. A 32-bit field gets
      // its limit directly, as a shift by 32 would be undefined.
      field.reset = static_cast<std::uint32_t>(number(entry, "reset", bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1));
      field.meaning = text(entry, "meaning");
      // Each field is compared with those already accepted, so names are unique within one list.
      for (const auto& other : fields) {
        if (other.name == field.name) {
          fail(where + "name", "appears twice");
        }
        // Two inclusive ranges overlap when each starts no later than the other ends: 0..7 and
        // 4..9 do, 0..3 and 4..9 do not.
        if (other.address == field.address && other.lsb <= field.msb && field.lsb <= other.msb) {
          fail(where + "lsb", "overlaps " + other.name);
        }
      }
      fields.push_back(std::move(field));
    }
    return fields;
  }

 private:
  std::filesystem::path file_;
};

const register_field* find_in(const std::vector<register_field>& fields, std::string_view name) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) { return field.name == name; });
  // The pointer refers into the vector, so it holds only while the map lives and the list is not
  // changed.
  return found == fields.end() ? nullptr : &*found;
}

}  // namespace

const register_field* i2c_device_map::find(std::string_view field) const { return find_in(registers, field); }

const register_field* sensor_map::find(std::string_view field) const { return find_in(registers, field); }

const register_field& sensor_map::at(std::string_view field) const {
  const auto* found = find(field);
  if (found == nullptr) {
    throw std::runtime_error("sensor " + sensor + " has no register field " + std::string(field));
  }
  return *found;
}

const i2c_device_map* sensor_map::find_device(std::uint8_t slave) const {
  const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) { return device.slave == slave; });
  return found == devices.end() ? nullptr : &*found;
}

std::map<std::uint32_t, std::uint32_t> sensor_map::reset_values() const {
  std::map<std::uint32_t, std::uint32_t> values;
  for (const auto& field : registers) {
    // The first field of a register creates its entry as 0 and later ones are ORed in. No mask is
    // needed for a loaded map, since resets fit their fields and fields at one address do not
    // overlap.
    values[field.address] |= field.reset << field.lsb;
  }
  return values;
}

spi_device_bytes sensor_map::spi_reset_values() const {
  spi_device_bytes values{};
  for (const auto& field : spi_device) {
    // The address indexes the array unchecked; load_sensor_map has already refused addresses above
    // 127.
    values[field.address] = static_cast<std::uint8_t>(values[field.address] | field.reset << field.lsb);
  }
  return values;
}

sensor_map load_sensor_map(const std::filesystem::path& file) {
  const map_reader reader(file);
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    reader.fail("(file)", "cannot be opened");
  }
  json document;
  try {
    // Parser errors are rethrown through the reader, so callers see std::runtime_error with the
    // file name for bad syntax too.
    document = json::parse(stream);
  } catch (const json::exception& error) {
    reader.fail("(file)", error.what());
  }
  sensor_map map;
  map.sensor = reader.text(document, "sensor");
  map.registers = reader.fields(document, 32);
  map.ready_field = reader.text(document, "ready_field");
  map.streaming_field = reader.text(document, "streaming_field");
  map.sync_field = reader.text(document, "sync_field");
  // The three roles hold field names, so the registers must be read before they can be resolved;
  // afterwards at() finds each of them.
  for (const auto* role : {&map.ready_field, &map.streaming_field, &map.sync_field}) {
    if (map.find(*role) == nullptr) {
      reader.fail(*role, "names no register field");
    }
  }
  const auto& devices = reader.require(document, "devices");
  if (!devices.is_array()) {
    reader.fail("devices", "must be a list");
  }
  for (const auto& entry : devices) {
    i2c_device_map device;
    device.name = reader.text(entry, "name");
    // The limit 0x7F keeps a device from claiming 0x80, the alias under which sensor_bus reaches
    // the sensor itself.
    device.slave = static_cast<std::uint8_t>(reader.number(entry, "slave", 0x7F));
    device.address_size = static_cast<unsigned>(reader.number(entry, "address_size", 4));
    device.value_size = static_cast<unsigned>(reader.number(entry, "value_size", 4));
    // number() bounds only the top, so zero is refused here; a zero value size would also make the
    // width below 0.
    if (device.address_size == 0 || device.value_size == 0) {
      reader.fail("devices." + device.name, "address and value sizes must be 1 to 4 bytes");
    }
    // The value size sets the highest bit a field may use: one byte allows msb up to 7, two bytes
    // up to 15.
    device.registers = reader.fields(entry, 8 * device.value_size);
    map.devices.push_back(std::move(device));
  }
  if (document.contains("spi_device")) {
    map.spi_device = reader.fields(document.at("spi_device"), 8);
    for (const auto& field : map.spi_device) {
      if (field.address >= spi_device_size) {
        reader.fail("spi_device.registers." + field.name + ".address", "is larger than 127");
      }
    }
  }
  return map;
}

std::filesystem::path sensor_map_file(const std::filesystem::path& data_folder, std::string_view sensor) {
  return data_folder / "sensors" / (std::string(sensor) + ".json");
}

}  // namespace sim
