#include "sim/sensor_files.h"

#include <map>
#include <mutex>
#include <string>

#include "sim/sensor_map.h"

namespace sim {

const sensor_description& sensor_file_description(std::string_view sensor_type) {
  static std::mutex mutex;
  static std::map<std::string, sensor_description, std::less<>> read;
  std::lock_guard lock(mutex);
  const auto found = read.find(sensor_type);
  if (found != read.end()) return found->second;
  const auto map = load_sensor_map(sensor_map_file(TQ_DATA_SOURCE_DIR, sensor_type));
  sensor_description description;
  description.reset_values = map.reset_values();
  for (const auto& device : map.devices) description.further_devices.push_back(device.slave);
  return read.emplace(std::string(sensor_type), std::move(description)).first->second;
}

}  // namespace sim
