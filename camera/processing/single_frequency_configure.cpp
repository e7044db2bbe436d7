// The single-frequency processor's construction and configure: every plane,
// table and field one mode's frames need.
#include <cmath>
#include <string_view>

#include "config/records/error_record.h"
#include "preset_selection.h"
#include "processing/mode_check.h"
#include "processing/pipeline_constants.h"
#include "processing/processing_steps.h"
#include "processing/single_frequency_processor.h"
#include "step_timer.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "ts_filter.h"

namespace tessera {

namespace {

// Bounds the loops over gradient maps, cyclic tables and parallax blocks alike.
constexpr std::size_t table_slots = 2;
// One entry for each phase from 0 to 32767; codes with bit 15 set have no entry, and pc_to_iq
// handles them apart.
constexpr std::size_t direction_table_size = 32768;

// The lens the processor works with: the mode's, or a default pinhole when
// the calibration has no focal lengths.
phasekit_intrinsics_t usable_intrinsics(const configuration_data_t& configuration,
                                        const phasekit_intrinsics_t& intrinsics) {
  // NaN and infinite focal lengths count as missing, just as zero does.
  const bool usable =
      std::isfinite(intrinsics.fx) && std::isfinite(intrinsics.fy) && intrinsics.fx != 0.0f && intrinsics.fy != 0.0f;
  if (usable) return intrinsics;
  log_warning("no lens intrinsics for uid 0x{:04X}, using a default pinhole", configuration.uid);
  phasekit_intrinsics_t pinhole{};
  pinhole.unused[0] = configuration.native_width;
  pinhole.unused[1] = configuration.native_height;
  pinhole.fx = static_cast<float>(configuration.native_width);
  pinhole.fy = pinhole.fx;
  // The centre lies midway between the first and last pixel index: a 640 x 480 mode gets cx = 639
  // / 2 = 319.5 and cy = 239.5, with both focal lengths 640.
  pinhole.cx = (static_cast<float>(configuration.native_width) - 1.0f) / 2.0f;
  pinhole.cy = (static_cast<float>(configuration.native_height) - 1.0f) / 2.0f;
  return pinhole;
}

// The processor keeps two slots of each table; more entries are dropped.
void warn_beyond_slots(std::size_t entries, std::string_view what, std::uint32_t uid) {
  if (entries > table_slots) {
    log_warning("uid 0x{:04X} lists {} {}, using the first two", uid, entries, what);
  }
}

}  // namespace

// The direction tables only get their size here; configure fills them, so they hold no usable
// directions before it.
single_frequency_processor::single_frequency_processor(compute_iq_callback compute_iq, std::int32_t workers)
    : processor(std::move(compute_iq)), pool_(workers) {
  cosine_.resize(direction_table_size);
  sine_.resize(direction_table_size);
}

single_frequency_processor::~single_frequency_processor() = default;

// The unnamed argument is the pre-filtering value, which has no use here. The engine pointer is
// null when the last configure built no engine.
bool single_frequency_processor::select_preset(const configuration_data_t& configuration, std::uint64_t,
                                               std::int32_t filtering, tq720_error_details_t* error) {
  if (!select_post_filter_preset(engine_.get(), configuration, filtering, error)) return false;
  return succeed(error);
}

// The order of the steps matters. size_planes sets the pixel count, the dimensions and the buffers
// that the output records and the builders use, and the vector fields must exist before the
// parallax step takes a pointer to them. The mode check comes first, so a refused mode leaves the
// earlier configuration untouched.
bool single_frequency_processor::configure(const configuration_data_t& configuration,
                                           const calibration_entry& calibration,
                                           const phasekit_intrinsics_t& intrinsics,
                                           const processing_properties& properties,
                                           std::span<const std::uint8_t> filter_presets, tq720_error_details_t* error) {
  if (!check_processing_mode(configuration, error)) return false;
  uid_ = configuration.uid;
  // The builders below read intrinsics_, not the argument, so that they all work with the fallback
  // pinhole when it is in use.
  intrinsics_ = usable_intrinsics(configuration, intrinsics);
  // Must be set before build_vector_fields, which keeps the int16 field for radial output only
  // when this is on.
  parallax_on_ = calibration.parallax != 0;
  size_planes(configuration, properties);
  crop_ = configuration.region_of_interest.width != configuration.native_width ||
          configuration.region_of_interest.height != configuration.native_height;
  // The records hold raw pointers into the buffers, so they are made after size_planes, whose
  // resizing may move the storage. The assignment destroys the earlier record: a pointer obtained
  // from output() or output_info() before this call must be fetched again.
  output_ = std::make_unique<processor_output_t>(
      configured_output(configuration, buffers(), crop_ != 0, output_flags::from(properties)));
  output_info_ = std::make_unique<processor_output_info_t>();
  // Three of the six info planes are set; the others stay null with count 0.
  output_info_->planes[processor_output_info_t::phase] = {work(phase_plane), pixel_count_};
  output_info_->planes[processor_output_info_t::i_float] = {i_float_.data(), pixel_count_};
  output_info_->planes[processor_output_info_t::q_float] = {q_float_.data(), pixel_count_};

  build_gradient_maps(calibration);
  // Both conditions are needed for an engine: with filtering on but a post preset of 0, none is
  // held.
  if (properties.filtering == 1 && configuration.tsfilter_preset_post != 0) {
    if (!build_filter_engine(configuration, filter_presets, error)) return false;
  } else {
    // An engine of an earlier mode would carry that mode's size and state.
    engine_.reset();
  }
  build_vector_fields(configuration, properties);
  build_cyclic_tables(calibration);
  build_parallax_blocks(configuration, calibration);
  build_direction_tables();
  // An unknown algorithm leaves the processor without auto exposure.
  auto_exposure_ = create_auto_exposure(configuration);
  return succeed(error);
}

// Two sizes run through this method: n pixels of the native frame for the working planes, and r
// pixels of the region of interest for the region and binned planes.
void single_frequency_processor::size_planes(const configuration_data_t& configuration,
                                             const processing_properties& properties) {
  // The first factor is widened before multiplying, so the product is formed in 64 bits.
  pixel_count_ = std::uint64_t{configuration.native_width} * configuration.native_height;
  const std::uint64_t n = pixel_count_;
  const std::uint64_t r =
      std::uint64_t{configuration.region_of_interest.width} * configuration.region_of_interest.height;
  // 16 elements of 16 bits: 32 bytes.
  plane_stride_ = (n + 15) / 16 * 16;
  work_.resize(work_plane_count * plane_stride_);
  // Kept as floats and cast back to integers by the builders; a float holds whole numbers up to
  // 2^24 exactly, so the round trip loses nothing for dimensions in that range.
  width_ = static_cast<float>(configuration.native_width);
  height_ = static_cast<float>(configuration.native_height);

  i_float_.resize(n);
  q_float_.resize(n);
  i_float_.zero();
  q_float_.zero();
  // Cleared so that a new mode does not start from values an earlier one left in the reused
  // storage. Only the n pixels are cleared, not the padding up to the stride.
  for (const auto plane : {accumulated_i_plane, accumulated_q_plane, unfiltered_phase_plane}) {
    std::fill_n(work(plane), n, std::uint16_t{0});
  }
  region_confidence_.resize(r);
  // Three planes of n values, x, y and z one after the other, sized whatever depth forms are on.
  vertices_int16_.resize(3 * n);
  vertices_float_.resize(3 * n);
  // Unlike the vertices, the region and binned planes shrink to size 0 when their depth form is
  // off.
  region_int16_.resize(properties.int16_depth == 1 ? 3 * r : 0);
  binned_int16_.resize(properties.int16_depth == 1 ? 3 * r : 0);
  region_float_.resize(properties.float_depth == 1 ? 3 * r : 0);
  binned_float_.resize(properties.float_depth == 1 ? 3 * r : 0);
  saved_filter_depth_.resize(n);
  remap_copy_.resize(n);
  hdr_saturation_.resize(n);
}

// A slot whose entry is absent or disabled ends with an empty map, even if an earlier mode had
// filled it.
void single_frequency_processor::build_gradient_maps(const calibration_entry& calibration) {
  warn_beyond_slots(calibration.gradient_errors.size(), "gradient error entries", uid_);
  for (std::size_t k = 0; k < table_slots; ++k) {
    auto& map = gradient_maps_[k];
    // The size test must stay first: with one entry, k = 1 stops there and gradient_errors[1] is
    // not read.
    if (k >= calibration.gradient_errors.size() || calibration.gradient_errors[k].enable == 0) {
      map.resize(0);
      continue;
    }
    const step_timer timing(performance_bits::operations, "phasekit_gradient_distortion_correction_map_scalar");
    map.resize(pixel_count_);
    phasekit_gradient_distortion_correction_map_scalar(calibration.gradient_errors[k].coefficients.data(), map.data(),
                                                       static_cast<std::int32_t>(width_),
                                                       static_cast<std::int32_t>(height_));
  }
}

bool single_frequency_processor::build_filter_engine(const configuration_data_t& configuration,
                                                     std::span<const std::uint8_t> filter_presets,
                                                     tq720_error_details_t* error) {
  // A view of the preset bytes without a copy; its length comes from the span, so no terminating
  // zero is needed.
  const std::string_view document(reinterpret_cast<const char*>(filter_presets.data()), filter_presets.size());
  auto engine =
      load_post_filter_engine(filter_camera_parameters(configuration, intrinsics_), document, configuration, error,
                              pool_.runner());
  // engine_ is replaced only after a successful load; on failure it keeps what it held and
  // configure returns false.
  if (!engine) return false;
  engine_ = std::move(engine);
  return true;
}

// Radial output without parallax needs no field at all, and with parallax only the int16 one.
// Otherwise the int16 field is built, the float field joins it when float depth is on, and the
// remap table when fisheye or confidence remapping is on.
void single_frequency_processor::build_vector_fields(const configuration_data_t& configuration,
                                                     const processing_properties& properties) {
  const bool radial = properties.radial_depth != 0;
  const bool remapping = properties.confidence_remapping == 1 || properties.fisheye == 1;
  // The parallax correction reads the int16 field, radial output or not.
  const bool int16_field = !radial || parallax_on_;
  if (!int16_field) {
    // Emptied so that fields of an earlier mode do not linger.
    field_int16_.resize(0);
    field_float_.resize(0);
    remap_table_.resize(0);
    return;
  }
  const step_timer timing(performance_bits::fine_filter_steps, "vector field");
  const auto width = static_cast<std::int32_t>(width_);
  const auto height = static_cast<std::int32_t>(height_);
  const float range = configuration.effective_unambiguous_range;
  // Two floats a pixel, from which both vector fields below are computed with the same range.
  projection_.resize(2 * pixel_count_);
  field_int16_.resize(3 * pixel_count_);
  if (properties.fisheye == 1) {
    phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar(projection_.data(), &intrinsics_, width, height);
  } else {
    phasekit_radial_to_cartesian_projection_estimate_scalar(projection_.data(), &intrinsics_, width, height);
  }
  // Confidence remapping alone is enough for this table, so it may exist while the projection
  // above came from the non-fisheye estimate.
  remap_table_.resize(!radial && remapping ? 2 * pixel_count_ : 0);
  if (!remap_table_.empty()) {
    phasekit_radial_to_cartesian_projection_fisheye_scalar(remap_table_.data(), &intrinsics_, width, height);
  }
  phasekit_radial_to_cartesian_vector_field_int16_scalar(projection_.data(), field_int16_.data(), range, pixel_count_);
  field_float_.resize(!radial && properties.float_depth == 1 ? 3 * pixel_count_ : 0);
  if (!field_float_.empty()) {
    phasekit_radial_to_cartesian_vector_field_float_scalar(projection_.data(), field_float_.data(), range,
                                                           pixel_count_);
  }
  // The projection is only needed here; its storage stays for the next mode.
  projection_.resize(0);
}

void single_frequency_processor::build_cyclic_tables(const calibration_entry& calibration) {
  warn_beyond_slots(calibration.cyclic_errors.size(), "cyclic error entries", uid_);
  for (std::size_t k = 0; k < table_slots; ++k) {
    auto& table = cyclic_tables_[k];
    // A missing entry counts as kind 0 and so empties its slot below, as an unknown kind does.
    const std::int32_t kind = k < calibration.cyclic_errors.size() ? calibration.cyclic_errors[k].kind : 0;
    if (kind != 1 && kind != 2) {
      table.resize(0);
      continue;
    }
    const step_timer timing(performance_bits::operations, "cyclic error lut");
    // The size is fixed by phasekit and does not depend on the frame, unlike that of the gradient
    // maps.
    table.resize(PHASEKIT_CYCLIC_TABLE_SIZE);
    const float* coefficients = calibration.cyclic_errors[k].coefficients.data();
    if (kind == 1) {
      phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd(table.data(), coefficients);
    } else {
      phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(table.data(), coefficients);
    }
  }
}

void single_frequency_processor::build_parallax_blocks(const configuration_data_t& configuration,
                                                       const calibration_entry& calibration) {
  // Reset first, so a slot that gets no range below does not keep the block of an earlier mode.
  parallax_blocks_ = {};
  const bool parallax = calibration.parallax != 0 && !field_int16_.empty();
  // Called even with parallax off, then with null, because build_vector_fields may have moved or
  // emptied the field whose pointer an earlier call was given.
  parallax_bands_.prepare(parallax ? field_int16_.data() : nullptr, pixel_count_, pool_.workers());
  if (calibration.parallax == 0) return;
  const step_timer timing(performance_bits::operations, "parallax data");
  warn_beyond_slots(configuration.unambiguous_ranges.size(), "unambiguous ranges", configuration.uid);
  // With a single unambiguous range only block 0 is generated, and block 1 stays as the reset left
  // it.
  const std::size_t ranges = std::min(table_slots, configuration.unambiguous_ranges.size());
  for (std::size_t k = 0; k < ranges; ++k) {
    phasekit_generate_parallax_data_for_int16_vectors_scalar(&parallax_blocks_[k], pipeline::parallax_constants.data(),
                                                             &intrinsics_, pipeline::parallax_epsilon,
                                                             configuration.unambiguous_ranges[k]);
  }
}

// The entries depend on no configuration, so each configure writes the same values.
void single_frequency_processor::build_direction_tables() {
  for (std::size_t i = 0; i < direction_table_size; ++i) {
    const float a = static_cast<float>(i) * pipeline::phase_step_radians;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float n = 1.0f / (std::fabs(s) + std::fabs(c));
    cosine_[i] = c * n;
    sine_[i] = s * n;
  }
}

}  // namespace tessera
