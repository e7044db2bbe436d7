#pragma once

#include "json_source.h"
#include "msgpack_writer.h"

namespace bundlegen {

// An "MP" sequence file from its source object: key 0 the meta map
// (`meta`), key 1 the action list (`actions`, each type given by name or
// number), then, when the source has them, key 109 {111: text, 112: flag}
// from `sequence_info` and key 121 from `sequence_version`.
bytes sequence_record(const json_file& file, const json& source);

}  // namespace bundlegen
