#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/records/mode_meta_data.h"
#include "json_source.h"
#include "msgpack_writer.h"
#include "sim/mode_facts.h"
#include "sim/sensor_map.h"

namespace bundlegen {

// Throws a source_error naming the file and field when a definition names a
// register the sensor map lacks or holds with other bits or, given a target,
// defines it for another target. "genaral_enable" is the general enable
// register, as shipped register maps spell it.
void check_register_definitions(const std::string& file, const std::string& field,
                                const std::vector<tessera::register_definition_t>& definitions,
                                const sim::sensor_map& sensor, std::optional<std::int32_t> target);

// The facts of the mode its meta data gives, as the simulated modules hold
// them (the figures meta data states; name, layout and rate stay unset).
sim::mode_facts facts_of(const tessera::mode_meta_data_t& meta);

// The meta data of a sequence file as the library's reader gives it back;
// throws a source_error naming the file when it does not read.
tessera::mode_meta_data_t read_back_meta(const json_file& file, const bytes& record);

enum class sequence_role { start, stop };

// Reads a sequence file back through the library's readers and runs it
// through the library's action interpreter into an image of the sensor;
// throws a source_error naming the file when a written or defined register
// is not in the map with the same bits, streaming is not set last (start)
// or left set (stop), or the values left differ from the meta map. Returns
// the meta data read back.
tessera::mode_meta_data_t check_sequence(const json_file& file, const bytes& record, const sim::sensor_map& sensor,
                                         sequence_role role);

}  // namespace bundlegen
