/*
 * Finds the map of a software id's sensor by the name "tq" plus sensor type, loading it on first
 * use; std::map keeps returned references valid while further maps are added.
 */
#include "sensor_maps.h"

#include <stdexcept>

#include "config/software_id_traits.h"
#include "source_error.h"

namespace bundlegen {

const sim::sensor_map& sensor_maps::of(std::uint32_t software_id) {
  const auto name = "tq" + std::to_string(tessera::sensor_type(software_id));
  auto found = loaded.find(name);
  if (found == loaded.end()) {
    try {
      found = loaded.emplace(name, sim::load_sensor_map(sim::sensor_map_file(data_root, name))).first;
    } catch (const std::runtime_error& error) {
      throw source_error("sensors/" + name + ".json", "(map)", error.what());
    }
  }
  return found->second;
}

}  // namespace bundlegen
