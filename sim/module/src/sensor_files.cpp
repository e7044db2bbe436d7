/*
 * Loads what is known about a sensor type on first request and keeps it for the rest of the
 * process. A miss reads the sensor map and derives the description from it, so both accessors hand
 * out halves of one cached entry. References stay valid because entries are not erased and a
 * std::map does not move its nodes on insertion.
 */
#include "sim/sensor_files.h"

#include <map>
#include <mutex>
#include <string>

#include "source_paths.h"

namespace sim {

namespace {

struct sensor_file {
  sensor_map map;
  sensor_description description;
};

const sensor_file& read_sensor_file(std::string_view sensor_type) {
  struct read_files {
    std::mutex mutex;
    // The transparent comparator lets find take the string_view without building a std::string.
    std::map<std::string, sensor_file, std::less<>> files;
  };
  // Never destroyed: modules keep pointers into their sensor's map and
  // answer register traffic while the process ends.
  static auto* read = new read_files;
  // Held across the load too, so two first callers of one type cannot both read the file. If
  // loading throws, nothing is cached and the next call tries again.
  std::lock_guard lock(read->mutex);
  const auto found = read->files.find(sensor_type);
  if (found != read->files.end()) return found->second;
  sensor_file file{load_sensor_map(sensor_map_file(TQ_DATA_SOURCE_DIR, sensor_type)), {}};
  file.description.reset_values = file.map.reset_values();
  for (const auto& device : file.map.devices) file.description.further_devices.push_back(device.slave);
  file.description.spi_master = spi_master_registers_of(file.map);
  file.description.spi_reset = file.map.spi_reset_values();
  return read->files.emplace(std::string(sensor_type), std::move(file)).first->second;
}

}  // namespace

const sensor_map& sensor_file_map(std::string_view sensor_type) { return read_sensor_file(sensor_type).map; }

const sensor_description& sensor_file_description(std::string_view sensor_type) {
  return read_sensor_file(sensor_type).description;
}

}  // namespace sim
