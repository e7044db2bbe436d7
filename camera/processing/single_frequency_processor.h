#pragma once

// The depth processor of single-frequency modes: raw samples to I and Q,
// phase and confidence, the calibrated corrections, the optional filter
// chain, depth or planar vertices, and the caller's crop, binning or
// mirroring. configure builds every table and plane once per mode, so that
// a frame allocates nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "processing/aligned_plane.h"
#include "processing/band_pool.h"
#include "processing/calibration_tables.h"
#include "processing/output_selection.h"
#include "processing/parallax_bands.h"
#include "processing/processing_threads.h"
#include "processing/processor.h"

namespace tessera {

class single_frequency_processor final : public processor {
 public:
  // `workers` threads run the row bands of a frame's per-pixel passes and
  // of its filter engine's (processing_threads.h); any count gives the
  // same bits.
  explicit single_frequency_processor(compute_iq_callback compute_iq, std::int32_t workers = processing_threads());
  ~single_frequency_processor() override;

  bool select_preset(const configuration_data_t& configuration, std::uint64_t unused, std::int32_t filtering,
                     tq720_error_details_t* error) override;
  // Refuses, leaving the processor as it was, a mode whose values do not
  // fit its frame (-1 "unsupported configuration").
  bool configure(const configuration_data_t& configuration, const calibration_entry& calibration,
                 const phasekit_intrinsics_t& intrinsics, const processing_properties& properties,
                 std::span<const std::uint8_t> filter_presets, tq720_error_details_t* error) override;
  // The configuration must be the one configure accepted.
  process_result process(const configuration_data_t& configuration, const calibration_entry& calibration,
                         const std::uint8_t* payload, const orla_meta_data& meta,
                         const processing_properties& properties, std::int32_t mirror_flip,
                         tq720_error_details_t* error) override;
  std::int32_t detect_blockage(const configuration_data_t& configuration, const orla_meta_data& meta) override;
  std::vector<ts_filter*> get_pre_filters() override;
  std::vector<ts_filter*> get_filters() override;
  bool get_binning_factors(std::int32_t& horizontal, std::int32_t& vertical) override;

  // The current engine, or null while filtering is off; for tests.
  const ts_filter* filter_engine() const { return engine_.get(); }
  const aligned_plane<float>& cosine_table() const { return cosine_; }
  const aligned_plane<float>& sine_table() const { return sine_; }
  const aligned_plane<std::int16_t>& cyclic_table(std::size_t slot) const { return cyclic_tables_.at(slot); }
  std::uint8_t blockage_state() const { return blocked_; }

 private:
  // The nine work planes of N elements inside one buffer, each starting on
  // a 32-byte boundary as the filter chain needs.
  enum work_plane : std::size_t {
    i_plane = 0,
    q_plane,
    confidence_plane,
    phase_plane,
    filtered_depth_plane,
    accumulated_i_plane,
    accumulated_q_plane,
    unfiltered_phase_plane,
    filtered_confidence_plane,
    work_plane_count,
  };
  template <typename T = std::uint16_t>
  T* work(work_plane plane) {
    return reinterpret_cast<T*>(work_.data() + plane * plane_stride_);
  }

  // configure, step by step (single_frequency_configure.cpp).
  void size_planes(const configuration_data_t& configuration, const processing_properties& properties);
  void build_gradient_maps(const calibration_entry& calibration);
  bool build_filter_engine(const configuration_data_t& configuration, std::span<const std::uint8_t> filter_presets,
                           tq720_error_details_t* error);
  void build_vector_fields(const configuration_data_t& configuration, const processing_properties& properties);
  void build_cyclic_tables(const calibration_entry& calibration);
  void build_parallax_blocks(const configuration_data_t& configuration, const calibration_entry& calibration);
  void build_direction_tables();

  // process, step by step (single_frequency_process.cpp). The I/Q forms
  // leave the planes phase is computed from; false when a conversion fails.
  bool compute_iq(const configuration_data_t& configuration, const std::uint8_t* payload, bool& accumulated);
  bool compute_iq_single(const configuration_data_t& configuration, const std::uint8_t* payload);
  bool compute_iq_hdr(const configuration_data_t& configuration, const std::uint8_t* payload,
                      std::uint64_t microframe_size);
  bool compute_iq_accumulated(const configuration_data_t& configuration, const std::uint8_t* payload,
                              std::uint64_t microframe_size);
  void correct_phase(const configuration_data_t& configuration, const calibration_entry& calibration,
                     const orla_meta_data& meta);
  bool filter_depth(const configuration_data_t& configuration, const orla_meta_data& meta,
                    const processing_properties& properties, tq720_error_details_t* error);
  void phase_to_outputs(const processing_properties& properties, bool remap_int16);
  void radial_depth(const configuration_data_t& configuration, const processing_properties& properties);
  void categorize_invalid_pixels(const processing_properties& properties);
  void fill_saturated_confidence(const configuration_data_t& configuration, const processing_properties& properties);
  void correct_integration(const configuration_data_t& configuration, const orla_meta_data& meta,
                           const processing_properties& properties);
  void select_outputs(const configuration_data_t& configuration, const processing_properties& properties,
                      std::int32_t mirror_flip);
  void remap(std::uint16_t* plane);
  output_buffers buffers();
  bool filtering_active(const configuration_data_t& configuration, const processing_properties& properties) const;

  // f(first_pixel, pixel_count) over the bands of the native image.
  template <class Pixels>
  void in_bands(const Pixels& f) {
    pool_.run_pixels(pixel_count_, f);
  }

  // Declared first, so that it outlives the engine that holds its runner.
  band_pool pool_;
  std::uint32_t uid_ = 0;
  std::uint64_t pixel_count_ = 0;
  std::uint64_t plane_stride_ = 0;
  aligned_plane<std::uint16_t> work_;
  float width_ = 0.0f;
  float height_ = 0.0f;
  phasekit_intrinsics_t intrinsics_{};

  aligned_plane<std::int16_t> vertices_int16_;
  aligned_plane<float> vertices_float_;
  aligned_plane<std::uint16_t> saved_filter_depth_;
  aligned_plane<float> i_float_;
  aligned_plane<float> q_float_;

  std::unique_ptr<ts_filter> engine_;

  aligned_plane<std::uint16_t> region_confidence_;
  aligned_plane<std::int16_t> region_int16_;
  aligned_plane<float> region_float_;
  aligned_plane<std::int16_t> binned_int16_;
  aligned_plane<float> binned_float_;

  aligned_plane<float> cosine_;
  aligned_plane<float> sine_;
  std::array<aligned_plane<std::int16_t>, 2> gradient_maps_;
  aligned_plane<std::int16_t> field_int16_;
  parallax_bands parallax_bands_;
  aligned_plane<float> field_float_;
  aligned_plane<float> remap_table_;
  aligned_plane<float> projection_;
  aligned_plane<std::uint16_t> remap_copy_;
  aligned_plane<std::uint8_t> hdr_saturation_;
  std::array<aligned_plane<std::int16_t>, 2> cyclic_tables_;
  std::array<phasekit_parallax_t, 2> parallax_blocks_{};
  bool parallax_on_ = false;

  std::uint8_t crop_ = 0;
  std::uint8_t blocked_ = 0;
  std::uint16_t blockage_counter_ = 0;
  std::uint8_t binning_active_ = 0;
  // Where the output planes of the last frame lie in the native image.
  plane_placement output_placement_;
  plane_placement binned_placement_;
  // Project-clock time of the last filter failure line, to keep the log
  // at one line a second.
  std::int64_t last_filter_failure_ms_ = -1;
};

}  // namespace tessera
