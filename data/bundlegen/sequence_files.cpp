/*
 * Checks each mode's packed sequence against the sensor map of every software id that allows it,
 * and adds it under that id's expanded path. A mode is packed once, but the id picks the map and
 * the folder. The same pass collects the stop paths, which a second pass fills. A failed check
 * throws and leaves the members added so far in the caller's map.
 */
#include "sequence_files.h"

#include <fmt/format.h>

#include "config/software_id_traits.h"
#include "mode_summary.h"
#include "sensor_maps.h"
#include "sequence_check.h"
#include "sequence_record.h"
#include "source_error.h"
#include "zip_writer.h"

namespace bundlegen {
namespace {

std::string expanded(std::string path, std::uint32_t software_id) {
  tessera::expand_illumination_placeholders(path, software_id);
  return path;
}

// What the sensor's decoders and frame layout need of a mode.
void check_mode_constraints(const mode_source& mode, const tessera::mode_meta_data_t& meta,
                            std::uint32_t software_id) {
  const auto& file = mode.file;
  const auto type = tessera::sensor_type(software_id);
  // The limit applies to the low byte alone: a uid ending in 0x12 passes under 0x7F but is refused
  // for sensor_type_720, whose limit is 0x0F.
  const auto uid_mask = type == tessera::sensor_type_720 ? 0x0Fu : 0x7Fu;
  if ((mode.uid & 0xFFu) > uid_mask) {
    throw source_error(file.name, "uid", fmt::format("has a low byte above 0x{:02X}, which the embedded rows cannot carry",
                                                     uid_mask));
  }
  if (meta.uid != mode.uid) {
    throw source_error(file.name, "meta.uid", "differs from the mode's uid");
  }
  const auto wide_format = type == tessera::sensor_type_720 ? 4u : 8u;
  const auto bytes_per_pixel = meta.dutof_mode == wide_format ? 4u : 2u;
  // At 4 bytes a pixel, 99 pixels pass (396 bytes) and 98 fail (392); at 2 bytes the least width
  // is 197 (394).
  if (meta.hardware_width * bytes_per_pixel < 393) {
    throw source_error(file.name, "meta.hardware_width", "gives rows shorter than the 393 bytes of an embedded row");
  }
  const auto lines = tessera::embedded_row_count(type);
  const auto& document = file.document;
  // Testing for the field first lets a missing one be refused with the file's name, just like a
  // wrong one.
  if (!document.contains("lines_to_skip") || to_int32(file, document.at("lines_to_skip"), "lines_to_skip") !=
                                                 static_cast<std::int32_t>(lines)) {
    throw source_error(file.name, "lines_to_skip", fmt::format("must be {}, the sensor's embedded rows", lines));
  }
}

}  // namespace

void add_sequence_members(std::map<std::string, bytes>& members, const std::filesystem::path& bundle_root,
                          const configuration_source& source) {
  sensor_maps maps{bundle_root.parent_path(), {}};
  std::map<std::string, std::uint32_t> stop_paths;  // path → a software id that uses it
  for (const auto& mode : source.modes) {
    const auto record = sequence_record(mode.file, mode.file.document);
    const auto stem = mode.sequence_file_name.substr(0, mode.sequence_file_name.size() - 4);
    const auto hash_line = fmt::format("{:08x}  {}\n", crc32_of(mode.file.bytes), mode.file.name);
    const auto start = require_text(mode.file, mode.file.document, "start_sequence");
    const auto stop = require_text(mode.file, mode.file.document, "stop_sequence");
    for (const auto id : source.software_ids_allowing(mode.uid)) {
      const auto meta = check_sequence(mode.file, record, maps.of(id), sequence_role::start);
      if (!mode.take_as_stored) {
        check_mode_constraints(mode, meta, id);
      }
      const auto path = expanded(start, id);
      // Keeps the trailing slash; without any slash, npos + 1 wraps to 0 and the folder is empty.
      const auto folder = path.substr(0, path.rfind('/') + 1);
      members[path] = record;
      members[folder + stem + ".json"] = text_bytes(timing_summary(mode));
      members[folder + stem + ".txt"] = text_bytes(hash_line);
      // The first id to reach a path stays, so ids sharing a folder yield one stop record, checked
      // against that id's map.
      stop_paths.emplace(expanded(stop, id), id);
    }
  }
  for (const auto& [path, id] : stop_paths) {
    const auto family = path.substr(0, path.find('/'));
    const auto stop = load_json(bundle_root, "stop/" + family + ".json");
    const auto record = sequence_record(stop, stop.document);
    check_sequence(stop, record, maps.of(id), sequence_role::stop);
    members[path] = record;
  }
}

}  // namespace bundlegen
