/*
 * Turns the data bundle into the table of configurations a device can stream, and answers lookups
 * from it. Construction opens the bundle and parses the configuration list; load_configurations
 * then picks the groups for a software id, builds each allowed mode in a side table and hands that
 * to adopt, which merges it into the held table. Building a mode runs through meta data, region,
 * presets and frame rate, in that order, as later steps use values set by earlier ones. Selection
 * copies a held configuration but points at its held info record, so records must keep their
 * addresses.
 */
#include "config/configuration_handler.h"

#include <algorithm>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <tessera/log_manager.h>

#include "config/bundle/open_bundle.h"
#include "config/mode_derivation.h"
#include "config/mode_tables.h"
#include "config/records/error_record.h"
#include "config/records/software_id.h"
#include "config/software_id_traits.h"

namespace tessera {
namespace {

constexpr float float_limit = std::numeric_limits<float>::max();

// Preset tables are keyed by signed numbers, so the uid is looked up by its bit pattern:
// 0x80000001 is searched as -2147483647. Null means the mode has no preset, and the caller keeps
// what it already set.
template <typename Record>
const Record* preset_for(const std::map<std::int32_t, Record>& table, std::uint32_t uid) {
  const auto found = table.find(static_cast<std::int32_t>(uid));
  return found == table.end() ? nullptr : &found->second;
}

roi_t full_image(const configuration_data_t& configuration) {
  return {0, 0, configuration.native_width, configuration.native_height};
}

// Reads a member and hands it to a table reader; -1 with `missing` when the
// member is absent, -1 with the reader's text when it does not parse.
template <typename Reader>
auto read_table(bundle::bundle_reader& reader, const std::string& member, const char* missing, Reader read_rows,
                tq720_error_details_t* error) -> decltype(read_rows(std::declval<std::istream&>(), error)) {
  const auto file = reader.read(member);
  if (!file.ok) {
    // The empty result has false as its first element, so callers test one flag for both an absent
    // member and a parse failure.
    set_error(error, -1, missing);
    return {};
  }
  std::istringstream rows(std::string(file.bytes.begin(), file.bytes.end()));
  // The parser reports into a local record, so the caller's record is written only on failure,
  // with the code always -1 whatever code the parser gave.
  tq720_error_details_t parse_error{0, error_text::success};
  auto result = read_rows(rows, &parse_error);
  if (!result.first) {
    set_error(error, -1, parse_error.message);
  }
  return result;
}

// Negative values wrap modulo 2^32, which keeps the bit pattern of a uid stored as signed: -1
// becomes 0xFFFFFFFF.
std::vector<std::uint32_t> unsigned_list(const std::vector<std::int32_t>& values) {
  return {values.begin(), values.end()};
}

}  // namespace

// Bytes are taken from the lowest up by shifting, so the result does not depend on the machine's
// byte order: 0x01020304 feeds 04, 03, 02, 01. The xor must come before the multiplication, as
// FNV-1a defines it.
std::size_t uid_hash::operator()(std::uint32_t uid) const noexcept {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (int byte = 0; byte < 4; ++byte) {
    hash ^= (uid >> (8 * byte)) & 0xFFu;
    hash *= 0x100000001B3ull;
  }
  return static_cast<std::size_t>(hash);
}

template <typename I, typename C>
configuration_handler<I, C>::configuration_handler(const std::string& bundle_path)
    : temperature_limits_{{{-float_limit, float_limit}, {-float_limit, float_limit}}} {
  reader_ = bundle::open_bundle(bundle_path);
  const auto member = reader_->read("configurations.bin");
  if (!member.ok) {
    log_error("Failed to read configuration ");
    throw std::runtime_error("failed to read configuration list");
  }
  bool ok = false;
  try {
    // The source only borrows the member's bytes, which stay alive until the constructor ends. An
    // exception from the parser is logged and leaves ok false, so it ends in the same
    // runtime_error as an ordinary parse failure.
    std::tie(list_, ok) = read_configuration_list(memory_block_source(member.bytes), nullptr);
  } catch (const std::exception& failure) {
    log_error("configuration list: {}", failure.what());
  }
  if (!ok) {
    throw std::runtime_error("failed to read configuration list");
  }
}

// Works in two stages: first the values that apply to the whole device, then the modes. An
// unsupported software id is refused before any member changes.
template <typename I, typename C>
bool configuration_handler<I, C>::load_configurations(const sequence_meta_reader& meta_reader,
                                                      const device_calibration& calibration,
                                                      std::uint32_t software_id, tq720_error_details_t* error) {
  if (validate_software_id(software_id) == invalid_software_id) {
    log_error("invalid software id");
    set_error(error, -1, "invalid software id");
    return false;
  }
  // Set before the modes are built, because build_mode reads it to expand sequence names and to
  // find the sensor type.
  software_id_ = software_id;
  const auto& order = list_.group_order;
  const auto* defaults = first_group_value(list_.default_uid_groups, order.default_uid_groups, software_id);
  default_uids_ = defaults ? *defaults : std::vector<std::int32_t>{};
  const auto* allowed = first_group_value(list_.uid_groups, order.uid_groups, software_id);
  const auto* region = first_group_value(list_.region_groups, order.region_groups, software_id);
  if (const auto* limits =
          first_group_value(list_.temperature_limit_groups, order.temperature_limit_groups, software_id)) {
    temperature_limits_ = *limits;
  }

  tq720_error_details_t presets_error{0, error_text::success};
  // Missing or unreadable presets do not stop the load: the error goes to a local record and the
  // log, and the modes are built with the preset tables as they then stand.
  if (!load_core_presets(&presets_error) && presets_error.code != 0) {
    log_error("{}", presets_error.message);
  }

  mode_table built;
  for (const auto& mode : list_.modes) {
    // Without a uid group for this software id no mode is allowed; the load then still succeeds
    // but adds nothing. Both sides are compared as signed numbers, as the group stores them.
    if (allowed == nullptr ||
        std::find(allowed->begin(), allowed->end(), static_cast<std::int32_t>(mode.uid)) == allowed->end()) {
      continue;
    }
    if (!build_mode(mode, region ? *region : region_group_value{}, meta_reader, calibration, built, error)) {
      // The modes finished before the failing one are still offered to adopt, which takes only the
      // uids not held yet.
      adopt(std::move(built), false);
      return false;
    }
  }
  adopt(std::move(built), true);
  set_error(error, 0, error_text::success);
  return true;
}

// Merges the side table in its load order. With uid 5 held and 5 and 7 built, a complete load
// rewrites 5 and appends 7, while an incomplete one only appends 7. Nothing is erased: a held uid
// that was not built this time stays in the table.
template <typename I, typename C>
void configuration_handler<I, C>::adopt(mode_table built, bool complete) {
  for (const auto uid : built.order) {
    auto& fresh = built.entries.at(uid);
    const auto held = configurations_.entries.find(uid);
    if (held == configurations_.entries.end()) {
      configurations_.store(uid, std::move(fresh));
    } else if (complete) {
      held->second.configuration = std::move(fresh.configuration);
      // The info object is rewritten rather than replaced, because current_info_ and the pointers
      // given out by configuration_infos refer to the record inside it.
      update_in_place(*held->second.info, *fresh.info);
    }
  }
}

// Builds one mode into the side table. False aborts the whole load; true means the load may go on,
// which includes a mode that was left out on purpose.
template <typename I, typename C>
bool configuration_handler<I, C>::build_mode(const configuration_mode_entry& mode, const region_group_value& region,
                                             const sequence_meta_reader& meta_reader,
                                             const device_calibration& calibration, mode_table& built,
                                             tq720_error_details_t* error) {
  entry made;
  auto& c = made.configuration;
  c.uid = mode.uid;
  c.start_sequence = mode.start_sequence;
  c.stop_sequence = mode.stop_sequence;
  // Placeholders must be expanded before load_meta_data, which uses the start sequence as the name
  // of a bundle member.
  expand_illumination_placeholders(c.start_sequence, software_id_);
  expand_illumination_placeholders(c.stop_sequence, software_id_);
  c.name = mode.name;
  c.csv_handoffs_prefix = mode.csv_handoffs_prefix;
  c.take_as_stored = mode.take_as_stored ? 1 : 0;
  // Negative entries are raised to zero before the cast, since -1 would otherwise become
  // 4294967295. For a mode not taken as stored this region is replaced further down, once the
  // native size is known.
  c.region_of_interest = {static_cast<std::uint32_t>(std::max(region[0], 0)),
                          static_cast<std::uint32_t>(std::max(region[1], 0)),
                          static_cast<std::uint32_t>(std::max(region[2], 0)),
                          static_cast<std::uint32_t>(std::max(region[3], 0))};
  c.tsfilter_preset_pre_low_fmod = mode.tsfilter_preset_pre_low_fmod;
  c.tsfilter_preset_pre_high_fmod = mode.tsfilter_preset_pre_high_fmod;
  c.tsfilter_preset_post = mode.tsfilter_preset_post;
  c.available_exposures = unsigned_list(mode.available_exposures);
  c.features = mode.features;
  c.meta_frames = mode.meta_frames;
  c.lines_to_skip = mode.lines_to_skip;
  c.depth_conversion_enable = mode.depth_conversion_enable;
  c.compatible_uids = unsigned_list(mode.compatible_uids);

  // A mode taken as stored skips the row check, meta data, presets and frame rate, and keeps only
  // the values copied from the list above.
  if (!mode.take_as_stored) {
    const auto sensor = sensor_type(software_id_);
    // A disagreement on the embedded rows drops this mode alone: it is logged, nothing is stored,
    // and the other modes still load.
    if (c.lines_to_skip != embedded_row_count(sensor)) {
      log_error("mode 0x{:08x} skips {} lines but its sensor appends {} embedded rows; the mode is left out", c.uid,
                c.lines_to_skip, embedded_row_count(sensor));
      return true;
    }
    c.user_frame_rate = mode.user_frame_rate;
    if (!load_meta_data(meta_reader, c, software_id_, error)) {
      log_error("failed to load meta from handoff 0x{:08x}", c.uid);
      return false;
    }
    // Needs the native width and height, which are not set until load_meta_data has succeeded;
    // apply_presets needs them too, for its full-image regions.
    c.region_of_interest = native_region(region, c.native_width, c.native_height, sensor != sensor_type_280);
    apply_presets(c);
    if (!apply_user_frame_rate(c, mode.user_frame_rate, error)) {
      return false;
    }
  }
  made.info = make_configuration_info_list<I, C>(c, calibration, software_id_);
  built.store(c.uid, std::move(made));
  return true;
}

// Overlays the preset tables on a configuration whose meta data is already loaded. Exposure,
// ambient and blockage parameters are first reset to defaults with a full-image region, so a mode
// without a preset still gets a usable region.
template <typename I, typename C>
void configuration_handler<I, C>::apply_presets(configuration_data_t& c) const {
  if (const auto* processor = preset_for(presets_.processor, c.uid)) {
    c.processor_parameters = *processor;
    // With exactly two modulation frequencies and the forced flag set, the first frequency's range
    // replaces the effective one; in other cases the value derived earlier stands.
    if (c.modulation_frequencies.size() == 2 && processor->dealias_index_dual_forced_enable) {
      c.effective_unambiguous_range = c.unambiguous_ranges.front();
    }
  }
  // A preset region with a width below 1 counts as not given and becomes the full image. The
  // assignment of the whole preset overwrites the region set before it, so this has to run again
  // after each one.
  const auto region_or_full = [&](roi_t roi) { return roi.width < 1 ? full_image(c) : roi; };
  c.auto_exposure_parameters = auto_exposure_parameters_t{};
  c.auto_exposure_parameters.roi = full_image(c);
  if (const auto* exposure = preset_for(presets_.auto_exposure, c.uid)) {
    c.auto_exposure_parameters = *exposure;
    c.auto_exposure_parameters.roi = region_or_full(exposure->roi);
  }
  if (const auto* extension = preset_for(presets_.auto_exposure_extension, c.uid)) {
    c.auto_exposure_extension = *extension;
  }
  c.ambient_parameters = ambient_parameters_t{};
  c.ambient_parameters.roi = full_image(c);
  if (const auto* ambient = preset_for(presets_.ambient, c.uid)) {
    c.ambient_parameters = *ambient;
    c.ambient_parameters.roi = region_or_full(ambient->roi);
  }
  c.detect_blk_parameters = detect_blk_parameters_t{};
  c.detect_blk_parameters.roi = full_image(c);
  if (const auto* blockage = preset_for(presets_.detect_blk, c.uid)) {
    c.detect_blk_parameters = *blockage;
    c.detect_blk_parameters.roi = region_or_full(blockage->roi);
  }
}

template <typename I, typename C>
void configuration_handler<I, C>::mode_table::store(std::uint32_t uid, entry built) {
  // The uid joins the order only when it is new. Storing 5, 7 and 5 again leaves the order 5, 7,
  // with the second entry for 5. This keeps the order and the map holding the same uids, which
  // configuration_infos relies on.
  const auto [where, inserted] = entries.insert_or_assign(uid, std::move(built));
  if (inserted) {
    order.push_back(uid);
  }
}

// Both checks come before the first assignment, so a refusal leaves the current selection whole.
template <typename I, typename C>
bool configuration_handler<I, C>::select_configuration(std::uint32_t uid, bool calibrated_only,
                                                       tq720_error_details_t* error) {
  const auto found = configurations_.entries.find(uid);
  if (found == configurations_.entries.end()) {
    set_error(error, -1, "invalid configuration name");
    return false;
  }
  const auto& [configuration, info] = found->second;
  if (calibrated_only && !info->record.is_calibrated) {
    set_error(error, -1, error_text::not_calibrated);
    return false;
  }
  // The configuration is copied, so changes made through current_configuration do not reach the
  // held entry. The info is a pointer into the entry, and stays valid because reloads rewrite that
  // record in place.
  current_ = configuration;
  current_uid_ = uid;
  current_info_ = &info->record;
  set_error(error, 0, error_text::success);
  return true;
}

template <typename I, typename C>
bool configuration_handler<I, C>::load_core_presets(tq720_error_details_t* error) {
  return tessera::load_core_presets(*reader_, presets_, error);
}

// Both branches end in mode_meta being filled, after which derive_mode_values computes the
// remaining values for either source. Exceptions from the readers or the derivation are turned
// into an ordinary failure, so they do not escape load_configurations.
template <typename I, typename C>
bool configuration_handler<I, C>::load_meta_data(const sequence_meta_reader& meta_reader, configuration_data_t& c,
                                                 std::uint32_t software_id, tq720_error_details_t* error) {
  try {
    if (!c.csv_handoffs_prefix.empty()) {
      // A prefix of "a" reads "a.meta.csv" and "a.minimal_regmap.csv"; both must parse before
      // mode_meta is touched.
      auto [meta_ok, meta] =
          read_table(*reader_, c.csv_handoffs_prefix + ".meta.csv", "failed to read file", read_meta_table, error);
      if (!meta_ok) {
        return false;
      }
      auto [map_ok, map] = read_table(*reader_, c.csv_handoffs_prefix + ".minimal_regmap.csv",
                                      "failed to read file", read_register_map, error);
      if (!map_ok) {
        return false;
      }
      // Orders registers by name, then target, address and bit range, so the parts of one name end
      // up side by side. Rows equal in all five keep their file order.
      std::stable_sort(map.begin(), map.end(), [](const register_definition_t& a, const register_definition_t& b) {
        return std::tie(a.name, a.target, a.address, a.lsb, a.msb) < std::tie(b.name, b.target, b.address, b.lsb, b.msb);
      });
      meta.register_map = std::move(map);
      c.mode_meta = std::move(meta);
    } else {
      const auto file = reader_->read(c.start_sequence);
      if (!file.ok) {
        set_error(error, -1, "failed to read file");
        return false;
      }
      auto [meta_ok, meta] = meta_reader(file.bytes);
      if (!meta_ok) {
        set_error(error, -1, "failed to read meta data");
        return false;
      }
      c.mode_meta = std::move(meta);
    }
    return derive_mode_values(c, sensor_type(software_id), error);
  } catch (const std::exception& failure) {
    log_error("meta data of mode 0x{:08x}: {}", c.uid, failure.what());
    set_error(error, -1, "failed to read meta data");
    return false;
  }
}

// The suffix is appended to the mode's prefix to form the member name, so it must bring its own
// leading dot. A mode without a prefix has no tables and fails before the bundle is read.
template <typename I, typename C>
std::pair<bool, std::vector<handoff_entry>> configuration_handler<I, C>::load_handoff(
    const std::string& suffix, const configuration_data_t& c, tq720_error_details_t* error) {
  if (c.csv_handoffs_prefix.empty()) {
    set_error(error, -1, "Mode has no configured CSV handoff");
    return {false, {}};
  }
  return read_table(*reader_, c.csv_handoffs_prefix + suffix, "Could not read CSV handoff file",
                    read_handoff_sequence, error);
}

template <typename I, typename C>
std::pair<bool, std::vector<handoff_entry>> configuration_handler<I, C>::sequence_files_for_device(
    std::uint32_t kind, const configuration_data_t& c, tq720_error_details_t* error) {
  if (kind == handoff_sensor_and_illumination) {
    return load_handoff(".01.sensor_and_illumination_config.csv", c, error);
  }
  if (kind == handoff_backend) {
    return load_handoff(".02.backend_config.csv", c, error);
  }
  set_error(error, -1, "Unknown sequence file for device");
  return {false, {}};
}

// The uid is written only on success. Running out of memory while collecting the records is
// reported as an error instead of being thrown.
template <typename I, typename C>
bool configuration_handler<I, C>::uid_for_mode(std::int32_t mode, std::int32_t frames_per_second,
                                               bool calibrated_only, std::uint32_t& uid,
                                               tq720_error_details_t* error) const {
  std::vector<const C*> infos;
  try {
    infos = configuration_infos(calibrated_only);
  } catch (const std::bad_alloc&) {
    set_error(error, -1, "failed to allocate memory");
    return false;
  }
  const auto sensor = sensor_type(software_id_);
  if (sensor == sensor_type_720) {
    log_debug("This device is tq720");
  } else if (sensor == sensor_type_280) {
    log_debug("This device is tq280");
  }
  const auto candidates = uid_candidates(sensor, mode, frames_per_second);
  if (candidates.result == mode_lookup::unknown_mode) {
    set_error(error, -1, "invalid mode uid");
    return false;
  }
  if (candidates.result == mode_lookup::unknown_fps) {
    set_error(error, -1, "invalid fps for mode 1");
    return false;
  }
  // The load order decides, not the order of the candidates: with candidates 7, 5 and modes loaded
  // as 5, 7, the answer is 5.
  for (const auto* info : infos) {
    if (std::find(candidates.uids.begin(), candidates.uids.end(), info->uid) != candidates.uids.end()) {
      uid = info->uid;
      set_error(error, 0, error_text::success);
      return true;
    }
  }
  set_error(error, -1, "could not find matching mode");
  return false;
}

// Only the values that the sensor family uses are filled from the switch; the others keep their
// defaults. A sensor type outside the three families throws, so no settings are returned for it.
template <typename I, typename C>
meta_decoder_settings configuration_handler<I, C>::decoder_settings(const meta_decoder_switches& switches,
                                                                    const configuration_data_t& c) const {
  meta_decoder_settings settings;
  switch (sensor_type(software_id_)) {
    case sensor_type_280:
      settings.family = sensor_family::tq280;
      break;
    case sensor_type_590:
      settings.family = sensor_family::tq590;
      settings.uid_assign_to_swid = c.uid_assign_to_swid;
      break;
    case sensor_type_720:
      settings.family = sensor_family::tq720;
      settings.number_of_microframes = c.number_of_microframes;
      break;
    default:
      throw std::runtime_error("unsupported sensor");
  }
  if (settings.family != sensor_family::tq720) {
    settings.completement = switches.completement != 0;
    settings.exposure_uframes = c.mode_meta.exposure_uframes;
  }
  settings.meta_kind = embedded_data_meta_kind;
  settings.native_height = c.native_height;
  settings.native_width = c.native_width;
  // Zero chunks gives zero rather than a division by zero. Otherwise the division drops any
  // remainder: 1000 bytes in 4 chunks gives 250.
  settings.bytes_per_chunk = c.number_of_frame_chunks == 0 ? 0 : c.payload_size / c.number_of_frame_chunks;
  // Clears the lowest byte of the uid: 0x12345678 becomes 0x12345600.
  settings.uid_base = c.uid & ~0xFFu;
  settings.exttemp_location = c.mode_meta.exttemp_location;
  // Checked at load to be a finite frequency below 2^32 Hz.
  settings.master_clock = static_cast<std::uint32_t>(c.mode_meta.master_clock);
  settings.bytes_per_pixel = c.bytes_per_pixel;
  // Only the value 1 turns this on, whereas completement above accepts any non-zero value: 2
  // enables completement but not this.
  settings.confirm_uid = switches.confirm_uid == 1;
  settings.temp_quadratic_params = c.mode_meta.temp_quadratic_params;
  settings.last_four_components = switches.last_four_components == 1;
  settings.uid = c.uid;
  return settings;
}

template <typename I, typename C>
const typename configuration_handler<I, C>::entry& configuration_handler<I, C>::entry_for_uid(
    std::uint32_t uid) const {
  const auto found = configurations_.entries.find(uid);
  if (found == configurations_.entries.end()) {
    throw std::runtime_error("unknown uid");
  }
  return found->second;
}

// Returns the held entry itself, so a change made here is seen by later lookups and selections,
// but not by a current configuration that was already copied.
template <typename I, typename C>
configuration_data_t& configuration_handler<I, C>::configuration_for_uid(std::uint32_t uid) {
  const auto found = configurations_.entries.find(uid);
  if (found == configurations_.entries.end()) {
    throw std::runtime_error("unknown uid");
  }
  return found->second.configuration;
}

template <typename I, typename C>
const I& configuration_handler<I, C>::intrinsics_for_uid(std::uint32_t uid) const {
  return entry_for_uid(uid).info->intrinsics;
}

template <typename I, typename C>
const C& configuration_handler<I, C>::configuration_info_for_uid(std::uint32_t uid) const {
  return entry_for_uid(uid).info->record;
}

template <typename I, typename C>
std::vector<const C*> configuration_handler<I, C>::configuration_infos(bool calibrated_only) const {
  std::vector<const C*> infos;
  // Reserves for every mode, so filling the list does not reallocate even when none is filtered
  // out.
  infos.reserve(configurations_.order.size());
  for (const auto uid : configurations_.order) {
    const auto& record = configurations_.entries.at(uid).info->record;
    if (!calibrated_only || record.is_calibrated) {
      infos.push_back(&record);
    }
  }
  return infos;
}

// The name comes from the list parsed at construction, so this works before any
// load_configurations call.
template <typename I, typename C>
bundle::read_result configuration_handler<I, C>::read_production_fallback() {
  return reader_->read(list_.production_fallback_name);
}

// Uses the id passed in, not the one from the last load, so it too can be called before a load.
// The id is validated first, and an unsupported one never reaches the group search.
template <typename I, typename C>
bundle::read_result configuration_handler<I, C>::read_calibration_fallback(std::uint32_t software_id) {
  if (validate_software_id(software_id) == invalid_software_id) return {};
  const auto* calibration_file = first_group_value(list_.calibration_fallback_groups,
                                                   list_.group_order.calibration_fallback_groups, software_id);
  return calibration_file ? reader_->read(*calibration_file) : bundle::read_result{};
}

// The member bodies live in this source file, so each pair of types needs an instantiation here,
// matching the extern declaration in the header; without it users would fail to link.
template class configuration_handler<tq720_intrinsics_t, tq720_configuration_info_t>;

}  // namespace tessera
