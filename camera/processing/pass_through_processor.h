#pragma once

#include <cstdint>
#include <vector>

#include "processing/processor.h"

namespace tessera {

// The processor of modes whose raw frames are handed out as they are: it
// computes no planes, and its auto exposure steps through the mode's
// exposure list by how many pixels of the region are bright or saturated.
class pass_through_processor final : public processor {
 public:
  explicit pass_through_processor(compute_iq_callback compute_iq) : processor(std::move(compute_iq)) {}

  bool select_preset(const configuration_data_t& configuration, std::uint64_t unused, std::int32_t filtering,
                     tq720_error_details_t* error) override;
  bool configure(const configuration_data_t& configuration, const calibration_entry& calibration,
                 const phasekit_intrinsics_t& intrinsics, const processing_properties& properties,
                 std::span<const std::uint8_t> filter_presets, tq720_error_details_t* error) override;
  process_result process(const configuration_data_t& configuration, const calibration_entry& calibration,
                         const std::uint8_t* payload, const orla_meta_data& meta,
                         const processing_properties& properties, std::int32_t mirror_flip,
                         tq720_error_details_t* error) override;
  // Reads 24-bit samples only: a mode of another sample size, or whose
  // counts, phase ranks or region do not fit its frame, answers {0, 0}
  // without reading the payload.
  exposure_decision run_auto_exposure(const configuration_data_t& configuration, const std::uint8_t* payload,
                                      const orla_meta_data& meta, const auto_exposure_parameters_t& parameters,
                                      const std::vector<std::int32_t>& exposures) override;
  std::int32_t detect_blockage(const configuration_data_t& configuration, const orla_meta_data& meta) override;
  std::vector<ts_filter*> get_pre_filters() override;
  std::vector<ts_filter*> get_filters() override;
  bool get_binning_factors(std::int32_t& horizontal, std::int32_t& vertical) override;

 private:
  // Per region pixel, the largest sample over components, microframes and
  // accumulations.
  std::vector<std::int16_t> brightest_;
};

}  // namespace tessera
