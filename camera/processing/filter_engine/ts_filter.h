#pragma once

// The filter engine a depth processor owns when filtering is on: its
// presets and current preset, the filter library's handles, and every plane,
// table and state of the filter chain for one image size. It serves one
// stream on one thread; its temporal states carry the previous frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "aligned_image.h"
#include "camera_geometry/camera_types.h"
#include "contour_tracer.h"
#include "depth_cleanup.h"
#include "engine_states.h"
#include "filter_preset.h"
#include "iq_depth_conversions.h"
#include "labelling.h"
#include "saturation_filling.h"
#include "tsfilter.h"

namespace tessera {

class ts_filter {
 public:
  // Builds every plane for size.width x size.height, the ray table from the
  // lens values, the filter library's context and states, and makes the
  // built-in mode1 current. Throws std::bad_alloc ("bad allocation") when
  // memory or a filter-library handle cannot be had, unwinding what it built.
  // The band runner (none: one band) runs the I/Q filter's passes and the
  // I/Q to depth conversion in row bands, with the same bits.
  ts_filter(const ts::camera_geometry::camera_parameters& size, std::uint16_t invalid_value,
            const tsfilter_band_runner_t& band_runner = {});
  ~ts_filter();
  ts_filter(const ts_filter&) = delete;
  ts_filter& operator=(const ts_filter&) = delete;

  // The filter chain on one frame. The four views must hold width x height
  // elements on 16-byte aligned storage; I and Q are only read, depth is
  // written (and used as work space), confidence receives the final
  // confidence. Returns 0, the status of the I/Q filter that ran, 4 for a
  // view of the wrong size or binning that cannot divide the image, or kill
  // flying's status (2 for unaligned planes).
  std::int32_t filter(image_view<const float> i, image_view<const float> q, image_view<std::uint16_t> depth,
                      image_view<std::uint16_t> confidence);

  // Makes the first listed preset with this id current; throws
  // std::runtime_error "tq280a error: unsupported preset : <id>" and changes
  // nothing when no preset has it. Rebuilds nothing.
  void select_preset(std::uint32_t id);
  // Gives the current preset this range (millimetres) and rebuilds the phase
  // tables; a range outside 1 .. 32000 mm (or not finite) throws
  // std::length_error, a failed allocation std::bad_alloc, and both leave
  // range and tables as they were.
  void set_unambiguous_range(float range);

  std::vector<filter_preset_t>& presets() noexcept { return presets_; }
  const std::vector<filter_preset_t>& presets() const noexcept { return presets_; }
  std::uint32_t current_preset_id() const noexcept { return current_preset_id_; }
  // The processors set the two keep flags on it directly.
  filter_preset_t& current_preset() noexcept { return current_preset_; }
  const filter_preset_t& current_preset() const noexcept { return current_preset_; }

  float adaptive_min_reflectance_factor() const noexcept { return adaptive_min_reflectance_factor_; }
  float adaptive_max_reflectance_factor() const noexcept { return adaptive_max_reflectance_factor_; }
  void set_adaptive_reflectance_factors(float min_factor, float max_factor) noexcept {
    adaptive_min_reflectance_factor_ = min_factor;
    adaptive_max_reflectance_factor_ = max_factor;
  }

  // Filled by the chain when the current preset's keep flags are set.
  image_view<const std::uint16_t> unfiltered_depth() const noexcept { return unfiltered_depth_.view(); }
  image_view<const float> unfiltered_confidence() const noexcept { return unfiltered_confidence_.view(); }

  std::uint64_t width() const noexcept { return width_; }
  std::uint64_t height() const noexcept { return height_; }
  std::uint16_t invalid_value() const noexcept { return invalid_value_; }
  const phase_tables& tables() const noexcept { return phase_tables_; }
  // The filter library's context; its SIMD switch picks the form of every
  // step of the chain.
  tsfilter_context_t context() const noexcept { return context_.get(); }

 private:
  // Read access to every member, for the tests and the benchmark.
  friend struct ts_filter_inspector;

  struct context_deleter {
    void operator()(tsfilter_context_box* context) const noexcept { tsfilter_context_destroy(context); }
  };
  struct body_deleter {
    void operator()(tsfilter_body_state_t* state) const noexcept { tsfilter_body_destroy(state); }
  };
  struct anisotropic_deleter {
    void operator()(tsfilter_anisotropic_diffusion_state_t* state) const noexcept {
      tsfilter_anisotropic_diffusion_destroy(state);
    }
  };
  struct epsilon_deleter {
    void operator()(tsfilter_epsilon_state_t* state) const noexcept { tsfilter_epsilon_destroy(state); }
  };

  // Steps of the chain (filter_chain.cpp); `form` follows the context.
  void sharpen_before_filtering(const float*& i, const float*& q, std::uint16_t* depth, simd_form form);
  std::int32_t run_iq_filter(const float*& i, const float*& q);
  std::int32_t run_binning(const float* class_i, const float*& i, const float*& q);
  void smooth_confidence();
  void filter_confidence(image_view<std::uint16_t> depth, simd_form form);
  void smooth_depth(std::uint16_t* depth);
  void clean_regions(image_view<std::uint16_t> depth);
  void fill_saturated_regions(image_view<std::uint16_t> depth);
  void fill_holes(image_view<std::uint16_t> depth, simd_form form);
  void run_post_median(image_view<std::uint16_t> depth, simd_form form);
  void match_invalid_depth(std::uint16_t* depth);
  std::uint16_t code(std::uint16_t category) const noexcept;
  image_view<std::uint16_t> copy_to_depth_work(image_view<std::uint16_t> depth);
  // f(first_pixel, pixel_count) over the runner's row bands of the plane,
  // for loops that read no neighbour.
  template <class Pixels>
  void in_bands(const Pixels& f) const {
    run_row_bands(band_runner_, static_cast<std::int32_t>(height_), [&](std::int32_t, std::int32_t first, std::int32_t end) {
      f(static_cast<std::uint64_t>(first) * width_, static_cast<std::uint64_t>(end - first) * width_);
    });
  }

  void create_filter_library_handles();
  void convert_iq_to_depth(const float* i, const float* q, std::uint16_t* depth, simd_form form);
  void refresh_bilateral_state();
  void refresh_binning_temporal_state();

  const std::uint64_t width_;
  const std::uint64_t height_;

  std::vector<filter_preset_t> presets_;
  std::uint32_t current_preset_id_;
  filter_preset_t current_preset_;
  std::uint16_t invalid_value_;
  tsfilter_band_runner_t band_runner_;
  phase_tables phase_tables_;
  std::unique_ptr<tsfilter_context_box, context_deleter> context_;
  std::unique_ptr<tsfilter_body_state_t, body_deleter> body_state_;
  std::unique_ptr<tsfilter_anisotropic_diffusion_state_t, anisotropic_deleter> anisotropic_state_;
  std::unique_ptr<tsfilter_epsilon_state_t, epsilon_deleter> epsilon_state_;
  bilateral_state bilateral_state_;
  aligned_image<std::uint16_t> depth_work_;
  aligned_image<std::uint16_t> confidence_u16_work_;
  aligned_image<float> confidence_;
  aligned_image<float> i_out_;
  aligned_image<float> q_out_;
  aligned_image<float> i_work_;
  aligned_image<float> q_work_;
  aligned_image<float> float_work_a_;
  aligned_image<float> float_work_b_;
  sharpening_state sharpening_state_;
  std::vector<ts::camera_geometry::point3> point_cloud_;
  std::vector<ts::camera_geometry::point3> ray_table_;
  labeling_state labeling_state_;
  contour_tracer contour_tracer_;
  line_fill_state line_fill_state_;
  binning_temporal_state binning_temporal_state_;
  float adaptive_min_reflectance_factor_;
  float adaptive_max_reflectance_factor_;
  aligned_image<std::uint16_t> unfiltered_depth_;
  aligned_image<float> unfiltered_confidence_;
};

}  // namespace tessera
