/*
 * Builds the caller-visible record of one mode from its configuration and the device calibration.
 * make_configuration_info_list first lets mark_calibration settle the calibration state in the
 * configuration itself, then fills a heap-allocated owner whose record points at the owner's own
 * intrinsics and name. device_calibration_from supplies the uid lookup that mark_calibration asks.
 */
#include "config/configuration_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/software_id_traits.h"
#include "tq720.h"

namespace tessera {
namespace {

// Calibrations are taken at a multiple of 320 pixels across; the centre
// tells which one.
float lens_scale(const intrinsics_t& lens, std::uint32_t native_width) {
  // The centre lies near half the width, so 160 pixels of centre stand for 320 of width: a
  // centre_x of 322 gives 2.01, rounded to 2, hence a width of 640. A native width of 320 then
  // scales by 0.5.
  const double multiple = std::round(static_cast<double>(lens.centre_x) / 160.0);
  // A centre below 80 rounds to 0; falling back to 320 keeps the division below from dividing by
  // zero.
  const double calibrated_width = multiple >= 1.0 ? 320.0 * multiple : 320.0;
  return static_cast<float>(native_width / calibrated_width);
}

template <typename Intrinsics>
Intrinsics make_intrinsics(const configuration_data_t& configuration, const intrinsics_t& lens,
                           std::uint32_t software_id) {
  const float scale = sensor_type(software_id) == sensor_type_280 ? 1.0f : lens_scale(lens, configuration.native_width);
  Intrinsics made{};
  made.fx = lens.focal_x * scale;
  made.fy = lens.focal_y * scale;
  // Scaling comes before the subtraction because the region's offset is taken in the mode's native
  // pixels: centre 320, scale 0.5 and region x 16 give 144.
  made.cx = lens.centre_x * scale - static_cast<float>(configuration.region_of_interest.x);
  made.cy = lens.centre_y * scale - static_cast<float>(configuration.region_of_interest.y);
  made.k1 = lens.distortion[0];
  made.k2 = lens.distortion[1];
  made.k3 = lens.distortion[2];
  made.k4 = lens.distortion[3];
  made.k5 = lens.distortion[4];
  return made;
}

}  // namespace

device_calibration device_calibration_from(const calibration_data_t& calibration) {
  std::vector<std::uint32_t> uids;
  for (const auto& mode : calibration.modes) {
    uids.push_back(static_cast<std::uint32_t>(mode.uid));
  }
  // The lambda holds its own copy of the uids, so it stays usable after the calibration record is
  // gone.
  return {calibration.intrinsics, [uids](std::uint32_t uid) {
            return std::find(uids.begin(), uids.end(), uid) != uids.end();
          }};
}

void mark_calibration(configuration_data_t& configuration, const device_calibration& calibration) {
  // Resets any result of an earlier call and remains when no compatible uid matches.
  configuration.calibration_uid = configuration.uid;
  configuration.is_calibrated = calibration.has_tables_for_uid(configuration.uid) || configuration.take_as_stored != 0;
  if (!configuration.is_calibrated) {
    for (const auto compatible : configuration.compatible_uids) {
      // The loop runs on after a match, so with tables for 5 and 7 the list {5, 7, 9} ends at 7.
      if (calibration.has_tables_for_uid(compatible)) {
        configuration.is_calibrated = true;
        configuration.calibration_uid = compatible;
      }
    }
  }
}

template <typename Intrinsics, typename ConfigurationInfo>
std::unique_ptr<configuration_info_owner<Intrinsics, ConfigurationInfo>> make_configuration_info_list(
    configuration_data_t& configuration, const device_calibration& calibration, std::uint32_t software_id) {
  // Must precede the copy of is_calibrated into the record below; it also changes the caller's
  // configuration.
  mark_calibration(configuration, calibration);
  auto owner = std::make_unique<configuration_info_owner<Intrinsics, ConfigurationInfo>>();
  owner->intrinsics = make_intrinsics<Intrinsics>(configuration, calibration.lens, software_id);
  owner->name.reset(new char[configuration.name.size() + 1]);
  // The extra byte copies the terminating null along with the text.
  std::memcpy(owner->name.get(), configuration.name.c_str(), configuration.name.size() + 1);
  owner->record.is_calibrated = configuration.is_calibrated;
  owner->record.uid = configuration.uid;
  owner->record.width = configuration.region_of_interest.width;
  owner->record.height = configuration.region_of_interest.height;
  owner->record.frame_rate = configuration.user_frame_rate;
  owner->record.unambiguous_range = configuration.effective_unambiguous_range;
  owner->record.intrinsics = &owner->intrinsics;
  owner->record.name = owner->name.get();
  return owner;
}

// The template body is visible only here, so another pair of record types needs its own
// instantiation in this place or it will not link.
template std::unique_ptr<configuration_info_owner<tq720_intrinsics_t, tq720_configuration_info_t>>
make_configuration_info_list<tq720_intrinsics_t, tq720_configuration_info_t>(configuration_data_t&,
                                                                             const device_calibration&, std::uint32_t);

}  // namespace tessera
