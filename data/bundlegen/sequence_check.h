#pragma once

#include "config/records/mode_meta_data.h"
#include "json_source.h"
#include "msgpack_writer.h"
#include "sim/sensor_map.h"

namespace bundlegen {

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
