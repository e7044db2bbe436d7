/*
 * Creates modules from a family name and an EEPROM image, given by name or by value. The overload
 * taking a name resolves it and hands over to the other, which gives the module its unique uri.
 * Unknown names throw std::invalid_argument.
 */
#include "sim/make_module.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "sim/sensor_files.h"

namespace sim {

namespace {

const family_info& known_family(std::string_view family) {
  const auto* info = find_family(family);
  if (info == nullptr) throw std::invalid_argument("unknown module family '" + std::string(family) + "'");
  return *info;
}

// Numbers the modules of the whole process, rack or board alike.
std::atomic<std::uint64_t> next_module{1};

}  // namespace

std::shared_ptr<module> make_module(std::string_view family, std::string_view image, plug_options options) {
  const auto name = image.empty() ? known_family(family).default_image : image;
  auto found = find_image(name);
  if (!found) throw std::invalid_argument("unknown EEPROM image '" + std::string(name) + "'");
  return make_module(family, std::move(*found), options);
}

std::shared_ptr<module> make_module(std::string_view family, eeprom_image image, plug_options options) {
  const auto& info = known_family(family);
  const auto& sensor = sensor_file_description(info.sensor_type);
  auto uri = "sim-module://" + std::string(info.name) + "/" + std::to_string(next_module++);
  return std::make_shared<module>(std::move(uri), info, std::move(image), options, sensor);
}

}  // namespace sim
