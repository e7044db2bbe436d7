#include "processing/processing_steps.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "config/records/error_record.h"
#include "processing/band_pool.h"
#include "processing/phase_to_iq_avx2.h"
#include "processing/phase_to_iq_simd.h"
#include "step_timer.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "ts_filter.h"
#include "tq/clock.h"
#include "tq/simd_lanes.h"
#include "ts_filter.h"

namespace tessera {

namespace {

constexpr float phase_turn = 32768.0f;
// The 24-bit converter's sample width and saturation margin.
constexpr std::int32_t container_bits = 16;
constexpr std::int16_t container_margin = 2200;

// Phase codes from 0x8000 up come out negative: 32769 becomes -32767 and 32770 becomes -32766.
// fill_saturated relies on this order.
std::int16_t as_signed(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// A float rounded half up and held inside the 16-bit range.
std::int16_t rounded_int16(float value) {
  // NaN would pass both range comparisons below and reach an integer cast that is undefined for
  // it, so it is sorted out first.
  if (!std::isfinite(value)) return 0;
  const float whole = std::trunc(value + 0.5f);
  // Spelt out rather than std::clamp: the instrumented builds call that for
  // every value of whole planes.
  return static_cast<std::int16_t>(whole < -32768.0f ? -32768.0f : whole > 32767.0f ? 32767.0f : whole);
}

// The phase after a correction, or the phase itself when the value is not
// finite.
std::uint16_t corrected_phase(std::uint16_t phase, float value) {
  if (!std::isfinite(value)) return phase;
  // From 32767.5 on, adding a half would give 32768, which is 0x8000 and would read as a code
  // instead of a phase.
  if (value >= 32767.5f) return 32767;
  if (value < 0.0f) return 0;
  return static_cast<std::uint16_t>(value + 0.5f);
}

// value - offset clamped to [0, limit]; a non-finite result counts as 0.
float integration_corrected(float value, float offset, float limit) {
  const float corrected = value - offset;
  // An infinite difference also ends at 0, not at the limit, because this test comes before the
  // minimum.
  if (!std::isfinite(corrected) || corrected < 0.0f) return 0.0f;
  return std::min(corrected, limit);
}

}  // namespace

namespace {

// pixels(first_pixel, pixel_count) over the pool's bands of `count` pixels,
// or over all of them at once without a pool.
template <class Pixels>
void in_pixel_bands(band_pool* pool, std::uint64_t count, const Pixels& pixels) {
  // With a pool, pixels may run on several threads at once, so it must write only the pixels of
  // its own band.
  if (pool == nullptr) {
    pixels(std::uint64_t{0}, count);
  } else {
    pool->run_pixels(count, pixels);
  }
}

// The label of the converter raw_to_iq runs, or null when there is none.
const char* raw_converter_label(bool callable, std::uint64_t bytes_per_pixel) {
  // A null label is also raw_to_iq's test for an unsupported sample size. raw_pixels_to_iq depends
  // on it, since it treats every size other than 2 as the 24-bit form. A callback is accepted with
  // any size.
  if (callable) return "raw_to_iq";
  if (bytes_per_pixel == 2) return "phasekit_orla_1_1_16bits_quads_to_i_and_q_simd";
  if (bytes_per_pixel == 4) return "phasekit_orla_1_1_24bits_quads_to_i_and_q_simd";
  return nullptr;
}

// The pixels [first, first + count) of the components.
bool raw_pixels_to_iq(const compute_iq_callback& compute_iq, const std::array<const std::uint8_t*, 4>& components,
                      std::int16_t* i, std::int16_t* q, std::uint64_t first, std::uint64_t count,
                      std::uint64_t bytes_per_pixel) {
  std::array<const std::uint8_t*, 4> band{};
  // The components are byte pointers, while i and q advance in elements: a band starting at pixel
  // 1024 with 2-byte samples moves the components by 2048 and the outputs by 1024.
  for (std::size_t k = 0; k < band.size(); ++k) band[k] = components[k] + first * bytes_per_pixel;
  if (compute_iq) return compute_iq(band, i + first, q + first, count);
  if (bytes_per_pixel == 2) {
    phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(band.data(), i + first, q + first, count);
  } else {
    phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(band.data(), i + first, q + first, container_bits,
                                                   container_margin, count);
  }
  return true;
}

}  // namespace

// phase_steps must hold four entries. False means an unsupported sample size, with nothing
// written, or a callback that failed on some band, in which case i and q may be partly filled.
bool raw_to_iq(const compute_iq_callback& compute_iq, const configuration_data_t& configuration,
               const std::uint8_t* microframe, std::int16_t* i, std::int16_t* q, std::uint64_t pixel_count,
               std::uint64_t bytes_per_pixel, const std::uint64_t* phase_steps, band_pool* pool) {
  const char* label = raw_converter_label(static_cast<bool>(compute_iq), bytes_per_pixel);
  if (label == nullptr) return false;
  const std::uint64_t width = configuration.native_width;
  // Skipped lines count only in the distance between components, so microframe must already point
  // at the first pixel to convert. With width 224, one skipped line, 38528 pixels and 2-byte
  // samples, components lie 77504 bytes apart and phase step 2 starts at byte 155008.
  const std::uint64_t component_pixels = std::uint64_t{configuration.lines_to_skip} * width + pixel_count;
  std::array<const std::uint8_t*, 4> components{};
  for (std::size_t k = 0; k < components.size(); ++k) {
    components[k] = microframe + phase_steps[k] * bytes_per_pixel * component_pixels;
  }
  const step_timer timing(performance_bits::operations, label);
  // Atomic because bands may fail on different threads. It only ever goes from true to false, so
  // the order of the bands does not matter.
  std::atomic<bool> converted{true};
  in_pixel_bands(pool, pixel_count, [&](std::uint64_t first, std::uint64_t count) {
    if (!raw_pixels_to_iq(compute_iq, components, i, q, first, count, bytes_per_pixel)) converted = false;
  });
  return converted;
}

tq::cpu::simd_form chosen_pixel_loop_form() {
  // Detected on the first call and then kept, so later calls without an explicit form all use the
  // same loops.
  static const tq::cpu::simd_form form = tq::cpu::widest_form();
  return form;
}

void pc_to_iq(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q, const float* cosine,
              const float* sine, std::uint64_t count) {
  pc_to_iq(phase, confidence, i, q, cosine, sine, count, chosen_pixel_loop_form());
}

// The chosen SIMD form converts whole vectors from the front and k takes over where it stopped;
// any other form leaves k at 0 and the portable loop does everything. The processor must support
// the form passed in.
void pc_to_iq(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q, const float* cosine,
              const float* sine, std::uint64_t count, tq::cpu::simd_form form) {
  using tq::cpu::simd_form;
  std::uint64_t k = 0;
  if (form == simd_form::avx2) k = pc_to_iq_avx2(phase, confidence, i, q, cosine, sine, count);
  if (form == simd_form::sse41) {
    k = phase_to_iq_simd::pc_to_iq<tq::simd::sse_lanes>(phase, confidence, i, q, cosine, sine, count);
  }
  for (; k < count; ++k) {
    const std::uint16_t p = phase[k];
    // This also keeps p inside the 32768 entries of the tables. The saturated code becomes 32767
    // in both planes and every other code 32766.
    if (p >= 0x8000) {
      const float code = p == PHASEKIT_PHASE_SATURATED ? 32767.0f : 32766.0f;
      i[k] = code;
      q[k] = code;
      continue;
    }
    const auto c = static_cast<float>(as_signed(confidence[k]));
    i[k] = c * cosine[p];
    q[k] = c * sine[p];
  }
}

void depth_integration_correction(std::uint16_t* depth, std::uint64_t count, float offset, float range_m) {
  // The 16-bit plane holds no depth beyond its codes.
  const float limit = std::min(std::trunc(range_m * 1000.0f), 32000.0f);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::int16_t v = as_signed(depth[k]);
    // Codes stay as they are. Negative depths do pass this test and end at 0.
    if (v >= static_cast<std::int16_t>(depth_invalid)) continue;
    // Rounded before the clamp, hence the zero offset in the next call: depth 1500 with offset
    // 12.3 gives 1487.7 and is stored as 1488. Passing the offset there instead would let the cast
    // drop the fraction.
    const float rounded = std::trunc(static_cast<float>(v) - offset + 0.5f);
    depth[k] = static_cast<std::uint16_t>(integration_corrected(rounded, 0.0f, limit));
  }
}

void depth_integration_correction(float* depth, std::uint64_t count, float offset, float range_m) {
  const float limit = range_m * 1000.0f;
  for (std::uint64_t k = 0; k < count; ++k) {
    // NaN fails the comparison and is left alone, as are the codes from depth_invalid up. Unlike
    // the 16-bit form, the result keeps its fraction.
    if (depth[k] < static_cast<float>(depth_invalid)) depth[k] = integration_corrected(depth[k], offset, limit);
  }
}

// Adds to each phase an offset interpolated over confidence between three control points, given as
// confidence and offset pairs in rising order of confidence. With the points (100, 40), (300, 20)
// and (700, 0), confidence 200 gets 40 - 0.1 * 100 = 30, so phase 5000 becomes 5030. Below the
// first point its offset holds; from the third on the phase is unchanged.
void color_dependency_correction(std::uint16_t* phase, const std::uint16_t* confidence, std::uint64_t count,
                                 const std::array<float, 6>& control_points) {
  const auto [c1, o1, c2, o2, c3, o3] = control_points;
  // Two points of equal confidence make this division by zero, but then no confidence falls into
  // the branch that uses the slope.
  const float slope_low = (o2 - o1) / (c2 - c1);
  const float slope_high = (o3 - o2) / (c3 - c2);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint16_t p = phase[k];
    if ((p & 0x8000) != 0) continue;
    const auto c = static_cast<float>(as_signed(confidence[k]));
    if (c >= c3) continue;
    const auto value = static_cast<float>(p);
    float shifted;
    if (c < c1) {
      shifted = value + o1;
    } else if (c < c2) {
      shifted = value + o1 + slope_low * (c - c1);
    } else {
      shifted = value + o2 + slope_high * (c - c2);
    }
    // The result is held in 0 to 32767, so a shift neither wraps round nor turns a phase into a
    // code.
    phase[k] = corrected_phase(p, shifted);
  }
}

void depth_to_phase(const std::uint16_t* depth, std::uint16_t* phase, std::uint64_t count, float range_mm) {
  depth_to_phase(depth, phase, count, range_mm, chosen_pixel_loop_form());
}

void depth_to_phase(const std::uint16_t* depth, std::uint16_t* phase, std::uint64_t count, float range_mm,
                    tq::cpu::simd_form form) {
  using tq::cpu::simd_form;
  // A range of 7500 mm gives about 4.369 steps per millimetre, so depth 3750 becomes phase 16384,
  // half a turn.
  const float scale = phase_turn / range_mm;
  std::uint64_t k = 0;
  if (form == simd_form::avx2) k = depth_to_phase_avx2(depth, phase, count, scale);
  if (form == simd_form::sse41) k = phase_to_iq_simd::depth_to_phase<tq::simd::sse_lanes>(depth, phase, count, scale);
  for (; k < count; ++k) {
    const std::int16_t d = as_signed(depth[k]);
    // The codes are matched before scaling, since they would otherwise be converted as distances
    // of some 32 metres. Negative depths are no codes and clamp to phase 0.
    if (d == static_cast<std::int16_t>(depth_invalid)) {
      phase[k] = phase_invalid;
    } else if (d >= static_cast<std::int16_t>(depth_saturated)) {
      phase[k] = phase_saturated;
    } else {
      // The range itself is one whole turn, which the 15-bit phase cannot
      // hold: it stays on the last step.
      const float value = std::trunc(static_cast<float>(d) * scale + 0.5f);
      phase[k] = static_cast<std::uint16_t>(std::clamp(value, 0.0f, 32767.0f));
    }
  }
}

// Scales in place, so it must run just once on a set of vertices. The planes x, y and z follow
// each other, n values each, in both forms; a null vertices_int16 leaves only the float form.
void vertices_to_millimetres(float* vertices, std::int16_t* vertices_int16, std::uint64_t n) {
  float* const x = vertices;
  float* const y = vertices + n;
  float* const z = vertices + 2 * n;
  // One pass for both forms: each vertex is rounded while it is at hand.
  for (std::uint64_t k = 0; k < n; ++k) {
    x[k] *= 1000.0f;
    y[k] *= 1000.0f;
    // A negative z is a code, not a distance: -1 becomes 32001, the invalid depth, and -2 becomes
    // 32002.
    z[k] = z[k] >= 0.0f ? z[k] * 1000.0f : 32000.0f - z[k];
    if (vertices_int16 == nullptr) continue;
    vertices_int16[k] = rounded_int16(x[k]);
    vertices_int16[n + k] = rounded_int16(y[k]);
    vertices_int16[2 * n + k] = rounded_int16(z[k]);
  }
}

namespace {

// Gives saturated pixels without confidence the largest confidence found elsewhere in the plane:
// with 80, 0 and 120, the middle pixel saturated, it becomes 120. It takes two passes because the
// largest value must be known before the first pixel is filled.
template <typename Depth>
void fill_saturated(std::uint16_t* confidence, const std::uint16_t* unfiltered_phase, const Depth* depth,
                    std::uint64_t count, std::uint16_t saturated_code) {
  constexpr std::int16_t saturated_signed = static_cast<std::int16_t>(phase_saturated);
  std::int16_t largest = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    // In signed order the valid phases lie above the saturated code and the invalid code lies
    // below it, so this one comparison leaves out both kinds of pixel.
    if (as_signed(unfiltered_phase[k]) > saturated_signed) largest = std::max(largest, as_signed(confidence[k]));
  }
  for (std::uint64_t k = 0; k < count; ++k) {
    // A confidence that is already set is kept, even on a saturated pixel.
    if (confidence[k] != 0) continue;
    const bool saturated =
        unfiltered_phase[k] == saturated_code || (depth != nullptr && depth[k] == static_cast<Depth>(depth_saturated));
    if (saturated) confidence[k] = static_cast<std::uint16_t>(largest);
  }
}

}  // namespace

void update_vertices_to_millimetres(float* vertices, std::int16_t* vertices_int16, std::uint64_t n,
                                    const processing_properties& properties) {
  // Only planar float vertices are still in metres here. When both forms are asked for,
  // phase_to_vertices fills just the float one, and the 16-bit planes get their values from this
  // conversion.
  if (properties.float_depth != 1 || properties.radial_depth != 0) return;
  const step_timer step(performance_bits::operations, "x_y_depth update");
  vertices_to_millimetres(vertices, properties.int16_depth == 1 ? vertices_int16 : nullptr, n);
}

// Tells whether the engine's current preset deals with saturated confidence. Binning alone is
// enough; saturation filling also needs either its confidence option or the matching of invalid
// depth with null confidence. Without an engine the answer is false.
bool engine_fills_saturation(const ts_filter* engine) {
  if (engine == nullptr) return false;
  const filter_preset_t& preset = engine->current_preset();
  return preset.binning.enabled ||
         (preset.saturation_filling.enabled &&
          (preset.saturation_filling.enabled_on_confidence || preset.match_invalid_depth_with_null_confidence.enabled));
}

// A null depth is allowed: saturation is then judged by the unfiltered phase alone.
void confidence_saturation_filling(std::uint16_t* confidence, const std::uint16_t* unfiltered_phase,
                                   const std::int16_t* depth, std::uint64_t count, std::uint16_t saturated_code) {
  fill_saturated(confidence, unfiltered_phase, depth, count, saturated_code);
}

void confidence_saturation_filling_float(std::uint16_t* confidence, const std::uint16_t* unfiltered_phase,
                                         const float* depth, std::uint64_t count, std::uint16_t saturated_code) {
  fill_saturated(confidence, unfiltered_phase, depth, count, saturated_code);
}

// Float output takes precedence: with both depth flags set, only the float vertices are written.
// With neither set, nothing is.
void phase_to_vertices(const std::uint16_t* phase, const std::int16_t* field_int16, const float* field_float,
                       std::int16_t* vertices_int16, float* vertices_float, std::uint64_t n,
                       const processing_properties& properties, band_pool* pool) {
  constexpr std::uint32_t timing = performance_bits::operations;
  const bool x_and_y = properties.x_and_y == 1;
  const auto in_bands = [&](const auto& pixels) { in_pixel_bands(pool, n, pixels); };
  if (properties.float_depth == 1) {
    if (x_and_y) {
      const step_timer step(timing, "phasekit_phase_to_planar_vertices_float_simd");
      // Runs in one call even with a pool: n is the only size passed, so a band's smaller count
      // could not also say where the y and z planes lie.
      phasekit_phase_to_planar_vertices_float_simd(phase, field_float, vertices_float, n);
    } else {
      const step_timer step(timing, "phasekit_phase_to_depth_float_simd");
      // Depth alone needs only the third plane, 2 * n values in, of both the field and the
      // vertices, so it can be cut into bands. The x and y planes are not touched.
      in_bands([&](std::uint64_t first, std::uint64_t count) {
        phasekit_phase_to_depth_float_simd(phase + first, field_float + 2 * n + first, vertices_float + 2 * n + first,
                                           count);
      });
    }
  } else if (properties.int16_depth == 1) {
    if (x_and_y) {
      const step_timer step(timing, "phasekit_phase_to_planar_vertices_int16_simd");
      phasekit_phase_to_planar_vertices_int16_simd(phase, field_int16, vertices_int16, n);
    } else {
      const step_timer step(timing, "phasekit_phase_to_depth_int16_simd");
      in_bands([&](std::uint64_t first, std::uint64_t count) {
        phasekit_phase_to_depth_int16_simd(phase + first, field_int16 + 2 * n + first, vertices_int16 + 2 * n + first,
                                           count);
      });
    }
  }
}

void correct_depth_for_exposure(const configuration_data_t& configuration, const orla_meta_data& meta,
                                const processing_properties& properties, std::int16_t* depth_int16, float* depth_float,
                                std::uint64_t n) {
  // integration_length is scaled by a million to the exposure's unit. An exposure of 1200 against
  // a length of 0.001 with slope 0.01 gives (1200 - 1000) * 0.01 = 2, taken off each depth in
  // millimetres.
  const float offset =
      (static_cast<float>(meta.extra_data.exposure) - configuration.mode_meta.integration_length * 1000000.0f) *
      configuration.processor_parameters.depth_integration_correction_slope;
  const float range = configuration.effective_unambiguous_range;
  // The two planes are corrected independently, so with both flags set each must already hold its
  // depth.
  if (properties.int16_depth == 1) {
    depth_integration_correction(reinterpret_cast<std::uint16_t*>(depth_int16), n, offset, range);
  }
  if (properties.float_depth == 1) depth_integration_correction(depth_float, n, offset, range);
}

void remap_plane(std::uint16_t* plane, std::uint16_t* copy, const float* table, const phasekit_intrinsics_t& lens,
                 std::uint64_t width, std::uint64_t height) {
  const std::uint64_t count = width * height;
  // Pixels are read from the copy because the plane is overwritten as the loop goes. copy needs
  // room for width * height values and must not overlap plane.
  std::memcpy(copy, plane, count * sizeof(std::uint16_t));
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  for (std::uint64_t k = 0; k < count; ++k) {
    const float u = table[2 * k] * lens.fx + lens.cx;
    const float v = table[2 * k + 1] * lens.fy + lens.cy;
    // Written as a negation so that NaN coordinates are skipped too. A skipped pixel keeps its old
    // value.
    if (!(u >= 0.0f && u < w && v >= 0.0f && v < h)) continue;
    // The last half pixel rounds onto the next column or row: held inside.
    const std::uint64_t x = std::min(static_cast<std::uint64_t>(u + 0.5f), width - 1);
    const std::uint64_t y = std::min(static_cast<std::uint64_t>(v + 0.5f), height - 1);
    // Takes the nearest pixel without blending, so a code is moved whole and never averaged with
    // its neighbours.
    plane[k] = copy[x + y * width];
  }
}

ts::camera_geometry::camera_parameters filter_camera_parameters(const configuration_data_t& configuration,
                                                                const phasekit_intrinsics_t& intrinsics) {
  ts::camera_geometry::camera_parameters camera;
  camera.width = static_cast<std::int32_t>(configuration.native_width);
  camera.height = static_cast<std::int32_t>(configuration.native_height);
  camera.fx = intrinsics.fx;
  camera.fy = intrinsics.fy;
  camera.cx = intrinsics.cx;
  camera.cy = intrinsics.cy;
  camera.k1 = intrinsics.k1;
  camera.k2 = intrinsics.k2;
  camera.k3 = intrinsics.k3;
  // The names do not line up: the lens's k4 and k5 go into extra, and the filter's own k4 stays
  // zero.
  camera.k4 = 0.0f;
  camera.extra[0] = intrinsics.k4;
  camera.extra[1] = intrinsics.k5;
  return camera;
}

// Answers the horizontal factor, then the vertical one. Binning without subsampling counts as 1 by
// 1, like no engine at all.
std::pair<std::int32_t, std::int32_t> binning_factors(const ts_filter* engine) {
  if (engine == nullptr) return {1, 1};
  const auto& binning = engine->current_preset().binning;
  if (!binning.enabled || !binning.subsampling) return {1, 1};
  return {binning.num_h, binning.num_v};
}

bool report_filter_failure(std::int32_t status, std::int64_t& last_ms, tq720_error_details_t* error) {
  constexpr auto interval = std::chrono::seconds(1);
  const auto now = tq::clock::now();
  // Logs at most once a second, while the error is reported on each call. last_ms belongs to the
  // caller and starts negative for "never logged": failures at 5000, 5400 and 6000 ms log the
  // first and the third.
  if (last_ms < 0 || now - tq::clock::time_point(std::chrono::milliseconds(last_ms)) >= interval) {
    last_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    log_error("Failed to filter depth map - status {}", status);
  }
  return fail(error, -1, "failed to filter depth map");
}

// Either plane may be null if its flag is off. Codes reach the float plane as the same numbers,
// since the values are only converted, not scaled.
void copy_radial_depth(const std::uint16_t* filtered, std::int16_t* depth_int16, float* depth_float, std::uint64_t n,
                       const processing_properties& properties) {
  for (std::uint64_t k = 0; k < n; ++k) {
    if (properties.int16_depth == 1) depth_int16[k] = as_signed(filtered[k]);
    if (properties.float_depth == 1) depth_float[k] = static_cast<float>(as_signed(filtered[k]));
  }
}

}  // namespace tessera
