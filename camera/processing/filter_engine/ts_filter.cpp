/*
 * Builds, owns and reconfigures what the filter chain needs for one fixed image size. The
 * constructor allocates the planes and tables, creates the filter library's handles and copies a
 * listed preset into the editable current one. Selecting a preset rebuilds nothing; setting the
 * range rebuilds the phase tables at once, and the two refresh methods rebuild a state only when
 * its parameters no longer match the current preset. Rebuilds make the replacement first and then
 * swap it in, so an exception leaves the old one in place.
 */
#include "ts_filter.h"

#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

#include "aligned_float_vector.h"
#include "camera_geometry/ray_table.h"

namespace tessera {

namespace {

// Called by the first two member initialisers, so a negative size is refused before any plane is
// allocated. Zero passes.
std::uint64_t checked_side(std::int32_t side) {
  // A negative side would read as an enormous plane.
  if (side < 0) throw std::length_error("vector<T> too long");
  return static_cast<std::uint64_t>(side);
}

bilateral_parameters bilateral_parameters_of(const filter_preset_t& preset) {
  return {preset.bilateral.enabled, preset.bilateral.kernel_size, preset.bilateral.spatial_sigma,
          preset.bilateral.range_sigma};
}

// Turns a null handle into an exception, so the owning pointers are never reset to a failed
// creation.
template <typename T>
T* checked_handle(T* handle) {
  if (handle == nullptr) throw filter::allocation_failure();
  return handle;
}

}  // namespace

// The members are built in the order they are declared, which is the order
// of construction; an exception destroys those already built, in reverse.
// Planes start at 0, so that an engine's state depends only on its frames.
ts_filter::ts_filter(const ts::camera_geometry::camera_parameters& size, std::uint16_t invalid_value,
                     const tsfilter_band_runner_t& band_runner)
    : width_(checked_side(size.width)),
      height_(checked_side(size.height)),
      presets_(load_builtin_filter_presets()),
      current_preset_id_(1),
      current_preset_(presets_.at(1)),
      invalid_value_(invalid_value),
      band_runner_(band_runner),
      phase_tables_(make_phase_tables(width_ * height_, current_preset_.unambiguous_range)),
      bilateral_state_(make_bilateral_state(width_, height_, bilateral_parameters_of(current_preset_))),
      depth_work_(width_, height_, 0),
      confidence_u16_work_(width_, height_, 0),
      confidence_(width_, height_, 0.0f),
      i_out_(width_, height_, 0.0f),
      q_out_(width_, height_, 0.0f),
      i_work_(width_, height_, 0.0f),
      q_work_(width_, height_, 0.0f),
      float_work_a_(width_, height_, 0.0f),
      float_work_b_(width_, height_, 0.0f),
      sharpening_state_(make_sharpening_state(width_, height_)),
      point_cloud_(width_ * height_),
      ray_table_(ts::camera_geometry::build_ray_table(size)),
      labeling_state_(width_, height_),
      contour_tracer_(width_, height_),
      line_fill_state_(width_, height_),
      binning_temporal_state_(make_binning_temporal_state(width_, height_, current_preset_.binning.temporal_sigma,
                                                          current_preset_.binning.temporal_blend_ratio)),
      adaptive_min_reflectance_factor_(1.0f),
      adaptive_max_reflectance_factor_(1.0f),
      unfiltered_depth_(width_, height_, 0),
      unfiltered_confidence_(width_, height_, 0.0f) {
  // If this throws, the destructor does not run, because construction has not finished. The
  // unique_ptr members then release the handles made so far, the context last, since it is
  // declared before the three states.
  create_filter_library_handles();
  select_preset(current_preset_id_);
}

// The filter library's states go first, then the context they read; the
// other members follow in reverse order of declaration.
ts_filter::~ts_filter() {
  epsilon_state_.reset();
  anisotropic_state_.reset();
  body_state_.reset();
  context_.reset();
}

void ts_filter::create_filter_library_handles() {
  context_.reset(checked_handle(tsfilter_context_create()));
  // Both sides started as non-negative int32 values in checked_side, so casting them back loses
  // nothing.
  tsfilter_context_set_size(context_.get(), static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_));
  tsfilter_context_set_invalid_value(context_.get(), invalid_value_);
  tsfilter_context_set_band_runner(context_.get(), band_runner_);
  body_state_.reset(checked_handle(tsfilter_body_create(context_.get())));
  anisotropic_state_.reset(checked_handle(tsfilter_anisotropic_diffusion_create(context_.get())));
  epsilon_state_.reset(checked_handle(tsfilter_epsilon_create(context_.get())));
}

// The first match wins if ids repeat. The list entry overwrites the current preset, so edits made
// through current_preset() are lost, including a range set by set_unambiguous_range; set the range
// after selecting.
void ts_filter::select_preset(std::uint32_t id) {
  for (const auto& preset : presets_) {
    if (preset.id == id) {
      filter_preset_t copy = preset;  // a failed copy changes nothing
      current_preset_ = std::move(copy);
      current_preset_id_ = id;
      return;
    }
  }
  throw std::runtime_error("tq280a error: unsupported preset : " + std::to_string(id));
}

void ts_filter::set_unambiguous_range(float range) {
  // This is the step that can throw, so it comes before the swap and the assignment; tables and
  // stored range thus change together or not at all. The old tables are freed when fresh goes out
  // of scope.
  phase_tables fresh = make_phase_tables(width_ * height_, range);
  phase_tables_.swap(fresh);
  current_preset_.unambiguous_range = range;
}

void ts_filter::refresh_bilateral_state() {
  const bilateral_parameters wanted = bilateral_parameters_of(current_preset_);
  if (!differ_bitwise(wanted, bilateral_state_.parameters)) return;
  bilateral_state fresh = make_bilateral_state(width_, height_, wanted);
  bilateral_state_.swap(fresh);
}

void ts_filter::refresh_binning_temporal_state() {
  const auto& binning = current_preset_.binning;
  // Comparing bits instead of values lets a NaN setting match itself; with == it would force a
  // rebuild at every call. The price is that 0.0 and -0.0 count as different.
  if (std::bit_cast<std::uint32_t>(binning.temporal_sigma) ==
          std::bit_cast<std::uint32_t>(binning_temporal_state_.temporal_sigma) &&
      std::bit_cast<std::uint32_t>(binning.temporal_blend_ratio) ==
          std::bit_cast<std::uint32_t>(binning_temporal_state_.blend_ratio)) {
    return;
  }
  binning_temporal_state fresh =
      make_binning_temporal_state(width_, height_, binning.temporal_sigma, binning.temporal_blend_ratio);
  binning_temporal_state_.swap(fresh);
}

}  // namespace tessera
