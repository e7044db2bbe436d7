#pragma once

// Small helpers the filter tests share: a sized context on a chosen form
// and float comparisons in units in the last place.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tq/cpu.h"
#include "tsfilter_internal.h"

namespace tessera::filter_test {

// The forms a filter runs in; each SIMD path is the one of its form.
enum class path { portable, sse, avx2 };

inline std::string path_name(path p) {
  return p == path::avx2 ? "avx2" : p == path::sse ? "sse" : "portable";
}

inline std::uint8_t form_of(path p) {
  return p == path::avx2 ? TSFILTER_FORM_AVX2 : p == path::sse ? TSFILTER_FORM_SSE : TSFILTER_FORM_PORTABLE;
}

// Whether this machine can run the form.
inline bool path_available(path p) {
  return p == path::avx2 ? tq::cpu::has_avx2() : p == path::sse ? tq::cpu::has_sse41() : true;
}

// The forms this machine can run, narrowest first.
inline std::vector<path> available_paths() {
  std::vector<path> paths;
  for (path p : {path::portable, path::sse, path::avx2})
    if (path_available(p)) paths.push_back(p);
  return paths;
}

struct context_deleter {
  void operator()(tsfilter_context_box* context) const { tsfilter_context_destroy(context); }
};
using context_ptr = std::unique_ptr<tsfilter_context_box, context_deleter>;

// A context of the size on the path's form; the caller skips forms the
// machine lacks (path_available).
inline context_ptr make_context(int width, int height, path p) {
  context_ptr context(tsfilter_context_create());
  tsfilter_context_set_size(context.get(), width, height);
  tessera::filter::set_simd_form(context.get(), form_of(p));
  return context;
}

struct body_deleter {
  void operator()(tsfilter_body_state_t* s) const { tsfilter_body_destroy(s); }
};
struct anisotropic_deleter {
  void operator()(tsfilter_anisotropic_diffusion_state_t* s) const { tsfilter_anisotropic_diffusion_destroy(s); }
};
struct epsilon_deleter {
  void operator()(tsfilter_epsilon_state_t* s) const { tsfilter_epsilon_destroy(s); }
};
using body_ptr = std::unique_ptr<tsfilter_body_state_t, body_deleter>;
using anisotropic_ptr = std::unique_ptr<tsfilter_anisotropic_diffusion_state_t, anisotropic_deleter>;
using epsilon_ptr = std::unique_ptr<tsfilter_epsilon_state_t, epsilon_deleter>;

// Distance in representable floats (0 for equal values, +0 and -0 equal).
inline std::int64_t ulp_distance(float a, float b) {
  const auto ordered = [](float v) {
    std::int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits < 0 ? std::int64_t{INT32_MIN} - bits : std::int64_t{bits};
  };
  return std::llabs(ordered(a) - ordered(b));
}

// One unit in the last place at the magnitude of `value`.
inline float ulp_of(float value) {
  const float magnitude = std::fabs(value);
  return std::nextafter(magnitude, INFINITY) - magnitude;
}

// Every argument of an epsilon call, at the state's creation values.
struct epsilon_settings {
  std::uint8_t spatial_process = 1, temporal_process = 1;
  float spatial_slope = 0.01f, spatial_intercept = 3.5f, temporal_slope = 0.01f, temporal_intercept = 3.5f;
  std::int32_t spatial_tap = 7;
  float spatial_k[4] = {1.0f, 2.0f, 3.0f, 3.0f};
  std::int32_t spatial_verylow = 16, spatial_low = 1, spatial_med = 3;
  std::int32_t temporal_tap = 1;
  float temporal_k[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  std::int32_t temporal_verylow = 16, temporal_low = 1, temporal_med = 3;
  std::uint8_t return_rate_enable = 1;
  float return_rate = 0.5f;
  std::uint8_t gaussian = 0;
};

inline tsfilter_status_t run_epsilon(tsfilter_epsilon_state_t* state, const float* in_i, const float* in_q,
                                     float* out_i, float* out_q, const epsilon_settings& s) {
  return tsfilter_epsilon_filter(state, in_i, in_q, out_i, out_q, s.spatial_process, s.temporal_process,
                                 s.spatial_slope, s.spatial_intercept, s.temporal_slope, s.temporal_intercept,
                                 s.spatial_tap, s.spatial_k[0], s.spatial_k[1], s.spatial_k[2], s.spatial_k[3],
                                 s.spatial_verylow, s.spatial_low, s.spatial_med, s.temporal_tap, s.temporal_k[0],
                                 s.temporal_k[1], s.temporal_k[2], s.temporal_k[3], s.temporal_verylow,
                                 s.temporal_low, s.temporal_med, s.return_rate_enable, s.return_rate, s.gaussian);
}

inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace tessera::filter_test
