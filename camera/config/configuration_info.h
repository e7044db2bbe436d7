#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "config/records/calibration_data.h"
#include "config/records/configuration_data.h"

// The caller-visible record of one configuration and what it points to.
namespace tessera {

// A device's calibration as the configurations need it: the lens values and
// whether the calibration holds tables for a uid.
struct device_calibration {
  intrinsics_t lens;
  std::function<bool(std::uint32_t uid)> has_tables_for_uid = [](std::uint32_t) { return false; };
};

// From a calibration record: tables for a uid when one of its modes has it.
device_calibration device_calibration_from(const calibration_data_t& calibration);

// Sets `is_calibrated` and `calibration_uid`: calibrated when the
// calibration holds tables for the uid (else for the last compatible uid it
// holds) or the mode is taken as stored.
void mark_calibration(configuration_data_t& configuration, const device_calibration& calibration);

// The C record of one mode, owning the intrinsics and the name it points to,
// so that the pointers stay valid as long as the owner lives. It never moves:
// callers keep pointers into it.
template <typename Intrinsics, typename ConfigurationInfo>
struct configuration_info_owner {
  configuration_info_owner() = default;
  configuration_info_owner(const configuration_info_owner&) = delete;
  configuration_info_owner& operator=(const configuration_info_owner&) = delete;

  ConfigurationInfo record{};
  Intrinsics intrinsics{};
  std::unique_ptr<char[]> name;
};

// Gives a held record the values of a fresh one of the same uid without
// moving anything a caller points to. The name stays: it comes from the
// configuration list, which is read once.
template <typename Intrinsics, typename ConfigurationInfo>
void update_in_place(configuration_info_owner<Intrinsics, ConfigurationInfo>& held,
                     const configuration_info_owner<Intrinsics, ConfigurationInfo>& fresh) {
  held.intrinsics = fresh.intrinsics;
  held.record = fresh.record;
  held.record.intrinsics = &held.intrinsics;
  held.record.name = held.name.get();
}

// Decides whether the configuration is calibrated (and under which uid) and
// builds its C record with the lens values scaled to the mode and made
// relative to its region.
template <typename Intrinsics, typename ConfigurationInfo>
std::unique_ptr<configuration_info_owner<Intrinsics, ConfigurationInfo>> make_configuration_info_list(
    configuration_data_t& configuration, const device_calibration& calibration, std::uint32_t software_id);

}  // namespace tessera
