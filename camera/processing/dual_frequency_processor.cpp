// The dual-frequency processor's construction, configure and small slots:
// every plane, engine, table and field one mode's frames need.
#include "processing/dual_frequency_processor.h"

#include <cmath>
#include <string_view>
#include <tuple>

#include "config/records/error_record.h"
#include "preset_selection.h"
#include "processing/dual_frequency_microframes.h"
#include "processing/mode_check.h"
#include "processing/pipeline_constants.h"
#include "processing/processing_steps.h"
#include "step_timer.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "ts_filter.h"

namespace tessera {

namespace {

// Entries in each of the two L1 tables, so valid indices run from 0 to 32767. The constructor
// sizes the tables with it and build_l1_tables fills exactly that many, so both must keep using
// this constant.
constexpr std::size_t l1_table_size = 32768;

// The strings are matched to their fields by position: three about loading the JSON presets, then
// three about selecting one preset id. In each three the log line for a failure comes first, then
// the error text, then the success line. The number of {} places in a log line has to fit the
// arguments it is logged with.
constexpr engine_load_texts pre_filter_texts{
    "Failed to load json pre-filter presets - {}", "failed to load json pre-filter presets",
    "Succeeded to load json pre-filter presets.",  "Failed to load pre-filter preset id {} - {}",
    "failed to select pre-filter preset",          "Succeeded to load pre-filter preset id {}"};
constexpr engine_load_texts post_filter_texts{
    "Failed to load json post-filter presets - {}", "Failed to load json post-filter presets",
    "Succeeded to load json post-filter presets.",  "Failed to load post-filter preset id {} - {}",
    "failed to select post-filter preset",          "Succeeded to load post-filter preset id {}"};

// Views the bytes in place without copying, so the result is valid only as long as the caller's
// preset buffer. The length comes from the span, and no terminating zero is needed.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The refusal of a mode this processor cannot read safely.
bool refuse(const std::string& reason, tq720_error_details_t* error) {
  // The detailed reason goes to the log only; the caller's error record gets the fixed general
  // text.
  log_error("Unsupported configuration - {}", reason);
  return fail(error, -1, "unsupported configuration");
}

}  // namespace

dual_frequency_processor::dual_frequency_processor(compute_iq_callback compute_iq, std::int32_t workers)
    : processor(std::move(compute_iq)), pool_(workers) {
  // The L1 tables have the same size in every mode, so they are sized once here. Their values are
  // written by build_l1_tables during configure.
  cos_l1_table_.resize(l1_table_size);
  sin_l1_table_.resize(l1_table_size);
}

// Defaulted here, where ts_filter.h is included, because destroying the unique_ptr members needs
// the complete ts_filter type.
dual_frequency_processor::~dual_frequency_processor() = default;

bool dual_frequency_processor::select_preset(const configuration_data_t& configuration, std::uint64_t pre_filtering,
                                             std::int32_t filtering, tq720_error_details_t* error) {
  // Only the exact value 1 asks for the pre-filters; any other value, 2 for instance, becomes 0.
  const std::int32_t pre = pre_filtering == 1 ? 1 : 0;
  return select_dual_filter_presets(pre_filters_[0].get(), pre_filters_[1].get(), post_filter_.get(), configuration,
                                    pre, filtering, error);
}

bool dual_frequency_processor::configure(const configuration_data_t& configuration,
                                         const calibration_entry& calibration, const phasekit_intrinsics_t& intrinsics,
                                         const processing_properties& properties,
                                         std::span<const std::uint8_t> filter_presets, tq720_error_details_t* error) {
  // Both checks come before the first member is assigned, which is what keeps a refused mode from
  // disturbing the current one. New checks of the mode belong here too.
  if (!check_processing_mode(configuration, error)) return false;
  if (const auto fault = dual_frequency_mode_fault(configuration)) return refuse(*fault, error);
  intrinsics_ = intrinsics;
  width_ = static_cast<std::int32_t>(configuration.native_width);
  height_ = static_cast<std::int32_t>(configuration.native_height);
  // Must run before buffers() and the output records below, which store raw plane pointers: a
  // later resize could move the storage under them. It also sets n_, which the build steps further
  // down use.
  size_planes(configuration, properties);
  // Compares sizes only: a 640x400 region in a 640x480 image gives 1, a full 640x480 region gives
  // 0.
  crop_outputs_ = configuration.region_of_interest.width != configuration.native_width ||
                  configuration.region_of_interest.height != configuration.native_height;
  // Replaces the previous mode's record, so a pointer to the old one is dangling after this line.
  output_ = std::make_unique<processor_output_t>(
      configured_output(configuration, buffers(), crop_outputs_ != 0, output_flags::from(properties)));
  output_info_ = std::make_unique<processor_output_info_t>();
  // Values 7 to 12 of the record: the two radial depths with their counts,
  // then the two frequency confidences' data.
  output_info_->planes[3] = {radial_depth_[0].data(), radial_depth_[0].size()};
  output_info_->planes[4] = {radial_depth_[1].data(), radial_depth_[1].size()};
  // Unlike the two entries above, the second value here is not an element count but the address of
  // the high frequency's confidence, stored as an integer.
  output_info_->planes[5] = {frequency_confidence_[0].data(),
                             reinterpret_cast<std::uint64_t>(frequency_confidence_[1].data())};

  if (properties.processing == 1 && !build_pre_filters(configuration, filter_presets, error)) return false;
  // A preset id of 0 means the mode has no post-filter, even when filtering is requested.
  if (properties.filtering == 1 && configuration.tsfilter_preset_post != 0 &&
      !build_post_filter(configuration, filter_presets, error)) {
    return false;
  }
  build_gradient_maps(calibration);
  // Has to come before build_parallax_data, which hands the int16 field made here to the parallax
  // bands.
  build_vector_fields(configuration, properties, calibration);
  build_cyclic_tables(calibration);
  build_parallax_data(configuration, calibration);
  build_l1_tables();
  // An unknown algorithm leaves the processor without auto exposure.
  auto_exposure_ = create_auto_exposure(configuration);
  return succeed(error);
}

void dual_frequency_processor::size_planes(const configuration_data_t& configuration,
                                           const processing_properties& properties) {
  // One factor is widened to 64 bits before the multiplication, so the product is not limited to
  // 32 bits. A 640x480 image gives n = 307200.
  n_ = std::uint64_t{configuration.native_width} * configuration.native_height;
  const std::uint64_t n = n_;
  const std::uint64_t m =
      std::uint64_t{configuration.region_of_interest.width} * configuration.region_of_interest.height;
  for (auto* plane : {&i_image_, &q_image_, &hdr_i_image_, &hdr_q_image_}) plane->resize(n);
  for (auto* plane :
       {&saturation_map_, &phase_image_, &output_confidence_, &dealiased_phase_, &raw_confidence_, &depth_copy_,
        &frequency_confidence_[0], &frequency_confidence_[1], &radial_depth_[0], &radial_depth_[1]}) {
    plane->resize(n);
  }
  // The sums start from zero in every frame.
  hdr_i_image_.zero();
  hdr_q_image_.zero();
  saturation_map_.zero();
  for (auto* plane : {&i_image_float_, &q_image_float_, &squared_amplitudes_[0], &squared_amplitudes_[1]}) {
    plane->resize(n);
  }
  hdr_saturation_count_.resize(n);
  if (properties.processing == 1) {
    // Sized here so that the per-frame copy reuses the storage.
    for (auto& plane : filtered_frequency_confidence_) plane.resize(n);
  }
  cropped_confidence_.resize(m);
  // Vertices take three values per pixel, so 307200 pixels need 921600 elements. Both native
  // vertex planes are sized whatever output format is requested.
  vertices_int16_.resize(3 * n);
  vertices_float_.resize(3 * n);
  // The cropped and binned vertex planes get elements only for a requested format. A 320x240
  // region has m = 76800 and needs 230400 values; an unrequested format gets size 0.
  cropped_vertices_int16_.resize(properties.int16_depth == 1 ? 3 * m : 0);
  binned_vertices_int16_.resize(properties.int16_depth == 1 ? 3 * m : 0);
  cropped_vertices_float_.resize(properties.float_depth == 1 ? 3 * m : 0);
  binned_vertices_float_.resize(properties.float_depth == 1 ? 3 * m : 0);
}

bool dual_frequency_processor::build_pre_filters(const configuration_data_t& configuration,
                                                 std::span<const std::uint8_t> filter_presets,
                                                 tq720_error_details_t* error) {
  const step_timer timer(performance_bits::fine_processing_steps, "pre-filter_configure");
  const auto camera = filter_camera_parameters(configuration, intrinsics_);
  // Low frequency first, matching the slot order of unambiguous_ranges and pre_filters_; swapping
  // the ids would pair a preset with the wrong range.
  const std::array<std::uint32_t, frequency_slots> ids{configuration.tsfilter_preset_pre_low_fmod,
                                                       configuration.tsfilter_preset_pre_high_fmod};
  for (std::size_t f = 0; f < frequency_slots; ++f) {
    // The engine gets the range times 1000, so 1.5 is passed as 1500, whereas the vector field and
    // parallax builders take it unscaled.
    const engine_load load{ids[f], configuration.unambiguous_ranges[f] * 1000.0f, false, pre_filter_texts,
                           pool_.runner()};
    auto engine = load_filter_engine(camera, text_of(filter_presets), load, configuration, error);
    if (!engine) return false;
    // The slot is assigned only after a successful load, so a failed load leaves that slot's
    // previous content in place.
    pre_filters_[f] = std::move(engine);
  }
  return true;
}

bool dual_frequency_processor::build_post_filter(const configuration_data_t& configuration,
                                                 std::span<const std::uint8_t> filter_presets,
                                                 tq720_error_details_t* error) {
  const step_timer timer(performance_bits::fine_processing_steps, "post-filter_configure");
  const engine_load load{configuration.tsfilter_preset_post, configuration.effective_unambiguous_range * 1000.0f, true,
                         post_filter_texts, pool_.runner()};
  auto engine = load_filter_engine(filter_camera_parameters(configuration, intrinsics_), text_of(filter_presets), load,
                                   configuration, error);
  if (!engine) return false;
  post_filter_ = std::move(engine);
  return true;
}

void dual_frequency_processor::build_gradient_maps(const calibration_entry& calibration) {
  // Bounded by both sizes: a calibration with one entry handles slot 0 only, and entries beyond
  // the two slots are ignored.
  const std::size_t entries = std::min(frequency_slots, calibration.gradient_errors.size());
  for (std::size_t k = 0; k < entries; ++k) {
    const step_timer timer(performance_bits::operations, "phasekit_gradient_distortion_correction_map_scalar");
    const auto& entry = calibration.gradient_errors[k];
    if (entry.enable == 0) continue;
    auto& map = gradient_distortion_maps_[k];
    map.resize(n_);
    phasekit_gradient_distortion_correction_map_scalar(entry.coefficients.data(), map.data(), width_, height_);
  }
}

void dual_frequency_processor::build_vector_fields(const configuration_data_t& configuration,
                                                   const processing_properties& properties,
                                                   const calibration_entry& calibration) {
  // Radial output without parallax needs no field at all. Radial output with parallax builds the
  // int16 field only. Cartesian output always builds the int16 field, and the float one as well
  // when float_depth is 1.
  const bool radial = properties.radial_depth != 0;
  // The parallax correction reads the int16 field, radial output or not.
  if (radial && calibration.parallax == 0) return;
  const step_timer timer(performance_bits::fine_filter_steps, "vector field");
  const float range = configuration.effective_unambiguous_range;
  projection_.resize(2 * n_);
  // The storage is kept between modes, so without this the estimate would start on values left by
  // an earlier one.
  projection_.zero();
  phasekit_radial_to_cartesian_projection_estimate_scalar(projection_.data(), &intrinsics_, width_, height_);
  vector_field_int16_.resize(3 * n_);
  phasekit_radial_to_cartesian_vector_field_int16_scalar(projection_.data(), vector_field_int16_.data(), range, n_);
  if (!radial && properties.float_depth == 1) {
    vector_field_float_.resize(3 * n_);
    phasekit_radial_to_cartesian_vector_field_float_scalar(projection_.data(), vector_field_float_.data(), range, n_);
  }
  // The projection is only needed here; its storage stays for the next mode.
  projection_.resize(0);
}

void dual_frequency_processor::build_cyclic_tables(const calibration_entry& calibration) {
  const std::size_t entries = std::min(frequency_slots, calibration.cyclic_errors.size());
  for (std::size_t k = 0; k < entries; ++k) {
    const step_timer timer(performance_bits::fine_filter_steps, "cyclic error lut");
    auto& table = cyclic_error_luts_[k];
    table.resize(PHASEKIT_CYCLIC_TABLE_SIZE);
    const auto& entry = calibration.cyclic_errors[k];
    // The kind picks the generator, 1 for direct and 2 for indirect; for any other value nothing
    // is written into the table here.
    if (entry.kind == 1) {
      phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd(table.data(), entry.coefficients.data());
    } else if (entry.kind == 2) {
      phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(table.data(), entry.coefficients.data());
    }
  }
}

void dual_frequency_processor::build_parallax_data(const configuration_data_t& configuration,
                                                   const calibration_entry& calibration) {
  // The field alone does not show that parallax is wanted, since Cartesian modes build it too; the
  // calibration flag must be set as well.
  const bool parallax = calibration.parallax != 0 && !vector_field_int16_.empty();
  // Called even without parallax, with a null field, so that the bands are prepared anew for each
  // mode before the early return below.
  parallax_bands_.prepare(parallax ? vector_field_int16_.data() : nullptr, n_, pool_.workers());
  if (calibration.parallax == 0) return;
  const step_timer timer(performance_bits::operations, "parallax data");
  for (std::size_t k = 0; k < frequency_slots; ++k) {
    // The two slots share intrinsics, constants and epsilon; only the unambiguous range differs.
    phasekit_generate_parallax_data_for_int16_vectors_scalar(&parallax_data_[k], pipeline::parallax_constants.data(),
                                                             &intrinsics_, pipeline::parallax_epsilon,
                                                             configuration.unambiguous_ranges[k]);
  }
}

void dual_frequency_processor::build_l1_tables() {
  for (std::size_t k = 0; k < l1_table_size; ++k) {
    const float t = static_cast<float>(k) * pipeline::phase_step_radians;
    const float c = std::cos(t);
    const float s = std::sin(t);
    // Dividing by |cos| + |sin| makes the absolute values of each table pair add up to 1. At angle
    // 0 the pair is 1 and 0; at 45 degrees both are 0.7071, the sum is 1.4142 and each entry
    // becomes 0.5. The sum is never below about 1, so the division cannot meet zero.
    const float l1 = std::fabs(c) + std::fabs(s);
    cos_l1_table_[k] = c / l1;
    sin_l1_table_[k] = s / l1;
  }
}

std::vector<ts_filter*> dual_frequency_processor::get_pre_filters() {
  // Always two entries, low frequency first, and null where no engine was built. The processor
  // keeps ownership, and a later configure may replace the engines.
  return {pre_filters_[0].get(), pre_filters_[1].get()};
}

// Always one entry, which is null when no post-filter was built.
std::vector<ts_filter*> dual_frequency_processor::get_filters() { return {post_filter_.get()}; }

bool dual_frequency_processor::get_binning_factors(std::int32_t& horizontal, std::int32_t& vertical) {
  // The factors come from the post-filter engine's current state, so they can change after
  // select_preset or configure.
  std::tie(horizontal, vertical) = binning_factors(post_filter_.get());
  return true;
}

output_buffers dual_frequency_processor::buffers() {
  // The order must follow the fields of output_buffers. These are bare pointers into the planes,
  // valid only until a plane is resized.
  return {output_confidence_.data(),     vertices_int16_.data(),         vertices_float_.data(),
          cropped_confidence_.data(),    cropped_vertices_int16_.data(), cropped_vertices_float_.data(),
          binned_vertices_int16_.data(), binned_vertices_float_.data()};
}

}  // namespace tessera
