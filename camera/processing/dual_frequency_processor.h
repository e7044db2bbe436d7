#pragma once

// The depth processor of modes that sample at two modulation frequencies:
// per frequency raw samples to I and Q, phase and confidence, the
// calibrated corrections and radial depth (optionally pre-filtered); then
// the two radial depths dealiased into one phase over the effective range,
// the optional post-filter, depth or planar vertices and the caller's crop,
// binning or mirroring. configure builds every table and plane once per
// mode, so that a frame allocates nothing.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "processing/aligned_plane.h"
#include "processing/band_pool.h"
#include "processing/blockage_detector.h"
#include "processing/calibration_tables.h"
#include "processing/output_selection.h"
#include "processing/parallax_bands.h"
#include "processing/processing_threads.h"
#include "processing/processor.h"

namespace tessera {

// Two planes, index 0 for the low modulation frequency, 1 for the high.
template <typename T>
using frequency_planes = std::array<aligned_plane<T>, 2>;

class dual_frequency_processor final : public processor {
 public:
  // `workers` threads run the row bands of a frame's per-pixel passes and
  // of its filter engines' (processing_threads.h); any count gives the
  // same bits.
  explicit dual_frequency_processor(compute_iq_callback compute_iq, std::int32_t workers = processing_threads());
  ~dual_frequency_processor() override;

  // `pre_filtering` is camera property 1: with 1 the two pre-filter
  // engines are reselected too. -1 "failed to select preset" when a flag
  // asks for an engine configure did not make.
  bool select_preset(const configuration_data_t& configuration, std::uint64_t pre_filtering, std::int32_t filtering,
                     tq720_error_details_t* error) override;
  // Refuses, leaving the processor as it was, a mode whose values do not
  // fit its frame or its two frequency slots (-1 "unsupported
  // configuration").
  bool configure(const configuration_data_t& configuration, const calibration_entry& calibration,
                 const phasekit_intrinsics_t& intrinsics, const processing_properties& properties,
                 std::span<const std::uint8_t> filter_presets, tq720_error_details_t* error) override;
  // The configuration must be the one configure accepted.
  process_result process(const configuration_data_t& configuration, const calibration_entry& calibration,
                         const std::uint8_t* payload, const orla_meta_data& meta,
                         const processing_properties& properties, std::int32_t mirror_flip,
                         tq720_error_details_t* error) override;
  // dual_frequency_blockage.cpp.
  std::int32_t detect_blockage(const configuration_data_t& configuration, const orla_meta_data& meta) override;
  std::vector<ts_filter*> get_pre_filters() override;
  std::vector<ts_filter*> get_filters() override;
  bool get_binning_factors(std::int32_t& horizontal, std::int32_t& vertical) override;

  // What configure and process fill, for tests.
  const aligned_plane<float>& cos_l1_table() const { return cos_l1_table_; }
  const aligned_plane<float>& sin_l1_table() const { return sin_l1_table_; }
  const aligned_plane<std::int16_t>& cyclic_error_lut(std::size_t f) const { return cyclic_error_luts_.at(f); }
  const aligned_plane<std::int16_t>& gradient_distortion_map(std::size_t f) const {
    return gradient_distortion_maps_.at(f);
  }
  const aligned_plane<std::int16_t>& vector_field_int16() const { return vector_field_int16_; }
  const aligned_plane<float>& vector_field_float() const { return vector_field_float_; }
  const phasekit_parallax_t& parallax_data(std::size_t f) const { return parallax_data_.at(f); }
  const aligned_plane<std::uint16_t>& radial_depth(std::size_t f) const { return radial_depth_.at(f); }
  const aligned_plane<std::uint16_t>& frequency_confidence(std::size_t f) const { return frequency_confidence_.at(f); }
  const aligned_plane<std::uint16_t>& dealiased_phase() const { return dealiased_phase_; }
  std::uint8_t crop_outputs() const { return crop_outputs_; }
  std::uint8_t blockage_state() const { return blockage_state_; }
  std::uint16_t blockage_counter() const { return blockage_counter_; }

 private:
  // configure, step by step (dual_frequency_processor.cpp).
  void size_planes(const configuration_data_t& configuration, const processing_properties& properties);
  bool build_pre_filters(const configuration_data_t& configuration, std::span<const std::uint8_t> filter_presets,
                         tq720_error_details_t* error);
  bool build_post_filter(const configuration_data_t& configuration, std::span<const std::uint8_t> filter_presets,
                         tq720_error_details_t* error);
  void build_gradient_maps(const calibration_entry& calibration);
  void build_vector_fields(const configuration_data_t& configuration, const processing_properties& properties,
                           const calibration_entry& calibration);
  void build_cyclic_tables(const calibration_entry& calibration);
  void build_parallax_data(const configuration_data_t& configuration, const calibration_entry& calibration);
  void build_l1_tables();

  // process, step by step (dual_frequency_pipeline.cpp). False when a raw
  // conversion fails; the frequency's I and Q are then in the HDR planes
  // unless it came from a single microframe.
  bool compute_iq(const configuration_data_t& configuration, const std::uint8_t* payload, std::size_t f);
  bool convert(const configuration_data_t& configuration, const std::uint8_t* payload, std::uint64_t microframe,
               std::uint64_t component);
  void combine_hdr_pair(bool sum);
  void accumulate_iq();
  // Phase, confidence, corrections and radial depth of frequency f; false
  // when its pre-filter fails.
  bool radial_depth_of(const configuration_data_t& configuration, const calibration_entry& calibration,
                       const orla_meta_data& meta, const processing_properties& properties, std::size_t f,
                       bool& pre_filtered, tq720_error_details_t* error);
  void correct_phase(const calibration_entry& calibration, const orla_meta_data& meta, std::size_t f);
  bool run_filter(ts_filter& engine, const configuration_data_t& configuration, const orla_meta_data& meta,
                  std::uint16_t* depth, std::uint16_t* confidence, tq720_error_details_t* error);
  bool dealias(const configuration_data_t& configuration, bool pre_filtered, tq720_error_details_t* error);
  void accumulate_hdr_fallback(const configuration_data_t& configuration);
  bool post_filter_active(const configuration_data_t& configuration, const processing_properties& properties) const;
  bool post_filter_depth(const configuration_data_t& configuration, const orla_meta_data& meta,
                         const processing_properties& properties, tq720_error_details_t* error);
  void phase_conversion(const processing_properties& properties);
  void phase_to_depth(const configuration_data_t& configuration, const processing_properties& properties);
  void fill_saturated_confidence(const configuration_data_t& configuration, const processing_properties& properties);
  void correct_integration(const configuration_data_t& configuration, const orla_meta_data& meta,
                           const processing_properties& properties);
  void select_outputs(const configuration_data_t& configuration, const processing_properties& properties,
                      std::int32_t mirror_flip);
  output_buffers buffers();
  // f(first_pixel, pixel_count) over the bands of the native image.
  template <class Pixels>
  void in_bands(const Pixels& f) {
    pool_.run_pixels(n_, f);
  }
  // Zeroes a plane of the native image, and copies one, band by band, so
  // that no worker waits for one thread's pass over the whole plane.
  template <typename T>
  void zero_in_bands(aligned_plane<T>& plane) {
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      std::memset(static_cast<void*>(plane.data() + first), 0, count * sizeof(T));
    });
  }
  template <typename T>
  void copy_in_bands(T* to, const T* from) {
    in_bands([&](std::uint64_t first, std::uint64_t count) { std::memcpy(to + first, from + first, count * sizeof(T)); });
  }

  // Declared first, so that it outlives the engines that hold its runner.
  band_pool pool_;
  std::uint64_t n_ = 0;  // native pixel count
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  phasekit_intrinsics_t intrinsics_{};

  aligned_plane<std::int16_t> i_image_;
  aligned_plane<std::int16_t> q_image_;
  aligned_plane<std::int16_t> hdr_i_image_;
  aligned_plane<std::int16_t> hdr_q_image_;
  aligned_plane<std::uint16_t> saturation_map_;
  frequency_planes<std::uint16_t> frequency_confidence_;
  aligned_plane<std::uint16_t> raw_confidence_;
  frequency_planes<std::uint16_t> filtered_frequency_confidence_;
  // The confidence pair dealiasing reads.
  frequency_planes<std::uint16_t>* dealias_confidence_ = &frequency_confidence_;
  frequency_planes<float> squared_amplitudes_;
  aligned_plane<std::uint16_t> phase_image_;
  frequency_planes<std::uint16_t> radial_depth_;
  aligned_plane<std::int16_t> vertices_int16_;
  aligned_plane<std::uint16_t> depth_copy_;
  aligned_plane<float> vertices_float_;
  aligned_plane<std::uint16_t> output_confidence_;
  aligned_plane<std::uint16_t> dealiased_phase_;
  aligned_plane<float> i_image_float_;
  aligned_plane<float> q_image_float_;
  std::array<std::unique_ptr<ts_filter>, 2> pre_filters_;
  std::unique_ptr<ts_filter> post_filter_;
  aligned_plane<std::uint16_t> cropped_confidence_;
  aligned_plane<std::int16_t> cropped_vertices_int16_;
  aligned_plane<float> cropped_vertices_float_;
  aligned_plane<std::int16_t> binned_vertices_int16_;
  aligned_plane<float> binned_vertices_float_;
  aligned_plane<float> cos_l1_table_;
  aligned_plane<float> sin_l1_table_;
  frequency_planes<std::int16_t> gradient_distortion_maps_;
  aligned_plane<std::int16_t> vector_field_int16_;
  aligned_plane<float> vector_field_float_;
  frequency_planes<std::int16_t> cyclic_error_luts_;
  std::array<phasekit_parallax_t, 2> parallax_data_{};
  parallax_bands parallax_bands_;
  // Saturated microframes per pixel of the IQ HDR frequency.
  aligned_plane<std::uint8_t> hdr_saturation_count_;
  // The radial-to-cartesian projection configure builds the fields from.
  aligned_plane<float> projection_;
  std::uint8_t crop_outputs_ = 0;
  std::uint8_t blockage_state_ = 0;
  std::uint16_t blockage_counter_ = 0;
  std::uint8_t blockage_binned_ = 0;
  // Where the output planes of the last frame lie in the native image:
  // the binned grid while blockage_binned_ is 1, else the full or cropped
  // planes; detect_blockage walks the output through them.
  plane_placement output_placement_;
  plane_placement binned_placement_;
  // Project-clock time of the last filter failure line, to keep the log
  // at one line a second.
  std::int64_t last_filter_failure_ms_ = -1;
};

}  // namespace tessera
