#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/bundle/bundle_reader.h"
#include "config/configuration_info.h"
#include "config/core_presets.h"
#include "config/handoff_entry.h"
#include "config/meta_decoder_settings.h"
#include "config/records/configuration_data.h"
#include "config/records/configuration_list.h"
#include "tq720.h"

namespace tessera {

// 64-bit FNV-1a over the uid's four little-endian bytes.
struct uid_hash {
  std::size_t operator()(std::uint32_t uid) const noexcept;
};

// Reads the meta map of a sequence file held in memory.
using sequence_meta_reader = std::function<std::pair<bool, mode_meta_data_t>(std::span<const std::uint8_t>)>;

// The camera's switches the frame meta-data decoders take: completement
// (property 10, on when non-zero), confirm uid (property 104, on when 1) and
// the last-four-components switch (on when 1).
struct meta_decoder_switches {
  std::int32_t completement = 0;
  std::int32_t confirm_uid = 1;
  std::int32_t last_four_components = 0;
};

// The uid of no configuration.
inline constexpr std::uint32_t no_uid = 0xFFFFFFFF;

// Which handoff table of a mode `sequence_files_for_device` gives.
inline constexpr std::uint32_t handoff_sensor_and_illumination = 1;
inline constexpr std::uint32_t handoff_backend = 3;

// The configurations one device can stream, built from the data bundle: the
// configuration list is read once at construction, the modes of a device at
// each `load_configurations`. A mode's C record, its intrinsics and its name
// keep their addresses for the handler's life: a reload rewrites them in
// place. No lock of its own: the owner serialises calls.
template <typename Intrinsics, typename ConfigurationInfo>
class configuration_handler {
 public:
  using info_owner = configuration_info_owner<Intrinsics, ConfigurationInfo>;

  // Empty path: the built-in bundle; a directory; else a zip file. Throws
  // "failed to read configuration list" when the list cannot be read.
  explicit configuration_handler(const std::string& bundle_path);

  // Rebuilds the configurations of one device on the side. Success rewrites
  // the held modes in place and adds the new ones; failure (false, the error
  // record filled) adds only the new modes built before it and leaves the
  // held ones as they were.
  bool load_configurations(const sequence_meta_reader& meta_reader, const device_calibration& calibration,
                           std::uint32_t software_id, tq720_error_details_t* error);

  // Fills the handler's preset tables from the bundle's core presets.
  bool load_core_presets(tq720_error_details_t* error);

  // Completes a configuration from its meta data: CSV tables when it names
  // a handoff prefix, else its sequence file through `meta_reader`.
  bool load_meta_data(const sequence_meta_reader& meta_reader, configuration_data_t& configuration,
                      std::uint32_t software_id, tq720_error_details_t* error);

  std::pair<bool, std::vector<handoff_entry>> load_handoff(const std::string& suffix,
                                                           const configuration_data_t& configuration,
                                                           tq720_error_details_t* error);
  std::pair<bool, std::vector<handoff_entry>> sequence_files_for_device(std::uint32_t kind,
                                                                        const configuration_data_t& configuration,
                                                                        tq720_error_details_t* error);

  // The first configuration, in load order, whose uid the mode table lists
  // for the mode number and frame rate.
  bool uid_for_mode(std::int32_t mode, std::int32_t frames_per_second, bool calibrated_only, std::uint32_t& uid,
                    tq720_error_details_t* error) const;

  meta_decoder_settings decoder_settings(const meta_decoder_switches& switches,
                                         const configuration_data_t& configuration) const;

  // Lookups throw "unknown uid".
  configuration_data_t& configuration_for_uid(std::uint32_t uid);
  const Intrinsics& intrinsics_for_uid(std::uint32_t uid) const;
  const ConfigurationInfo& configuration_info_for_uid(std::uint32_t uid) const;
  bool contains(std::uint32_t uid) const { return configurations_.entries.contains(uid); }

  // Uids in load order, and their C records (only calibrated ones on ask).
  const std::vector<std::uint32_t>& uids() const noexcept { return configurations_.order; }
  std::vector<const ConfigurationInfo*> configuration_infos(bool calibrated_only) const;

  // Makes a held configuration the current one; on failure the current one
  // stays. `calibrated_only` refuses an uncalibrated configuration.
  bool select_configuration(std::uint32_t uid, bool calibrated_only, tq720_error_details_t* error);
  bool has_current_configuration() const noexcept { return current_info_ != nullptr; }
  // `no_uid` and null until a configuration is selected.
  std::uint32_t current_uid() const noexcept { return current_uid_; }
  const ConfigurationInfo* current_configuration_info() const noexcept { return current_info_; }

  std::uint32_t software_id() const noexcept { return software_id_; }
  configuration_data_t& current_configuration() noexcept { return current_; }
  const std::vector<std::int32_t>& default_uids() const noexcept { return default_uids_; }
  const configuration_list& list() const noexcept { return list_; }
  const core_preset_tables& presets() const noexcept { return presets_; }
  const tessera::temperature_limit_pairs& temperature_limit_pairs() const noexcept { return temperature_limits_; }
  bundle::bundle_reader& reader() noexcept { return *reader_; }

  // The bundle's fallback production record, named by the configuration list.
  bundle::read_result read_production_fallback();
  // The calibration file of the first software-id group holding a supported
  // id; nothing for an unsupported id or one no group holds.
  bundle::read_result read_calibration_fallback(std::uint32_t software_id);

 private:
  struct entry {
    configuration_data_t configuration;
    std::unique_ptr<info_owner> info;
  };

  // Entries by uid with their insertion order; a later entry of a uid
  // replaces the earlier one in its place.
  struct mode_table {
    std::unordered_map<std::uint32_t, entry, uid_hash> entries;
    std::vector<std::uint32_t> order;

    void store(std::uint32_t uid, entry built);
  };

  const entry& entry_for_uid(std::uint32_t uid) const;
  bool build_mode(const configuration_mode_entry& mode, const region_group_value& region,
                  const sequence_meta_reader& meta_reader, const device_calibration& calibration,
                  mode_table& built, tq720_error_details_t* error);
  void apply_presets(configuration_data_t& configuration) const;
  void adopt(mode_table built, bool complete);

  mode_table configurations_;
  std::uint32_t software_id_ = 0;
  std::uint32_t current_uid_ = no_uid;
  configuration_data_t current_;
  const ConfigurationInfo* current_info_ = nullptr;
  std::vector<std::int32_t> default_uids_;
  configuration_list list_;
  core_preset_tables presets_;
  std::unique_ptr<bundle::bundle_reader> reader_;
  tessera::temperature_limit_pairs temperature_limits_;
};

extern template class configuration_handler<tq720_intrinsics_t, tq720_configuration_info_t>;
using tq720_configuration_handler = configuration_handler<tq720_intrinsics_t, tq720_configuration_info_t>;

}  // namespace tessera
