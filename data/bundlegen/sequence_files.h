#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "configuration_source.h"
#include "msgpack_writer.h"

namespace bundlegen {

// Writes the register sequences: each mode's sequence file at the expansion
// of its placeholder path for every software id whose groups allow the
// mode, with its ".json" and ".txt" siblings, and each family's stop
// sequence (data/bundle/stop/<family>.json) as STOP_SEQUENCE.bin in every
// driver folder so found. Every file is read back through the library's
// readers and run through its action interpreter against the family's
// sensor map (data/sensors/), and refused, naming file and field, when a
// register it writes or defines is not in the map with the same bits, when
// the values it leaves differ from its meta map, or when a mode breaks the
// sensor's constraints.
void add_sequence_members(std::map<std::string, bytes>& members, const std::filesystem::path& bundle_root,
                          const configuration_source& source);

}  // namespace bundlegen
