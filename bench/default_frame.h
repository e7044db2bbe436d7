#pragma once

// The default dual-frequency frame: the tq720a's vga_dual_30fps mode at
// 640x480, rendered once from a synthetic scene, taken through the depth
// chain in the dual-frequency processor's order. phasekit does the depth
// math, the filter library the two pre-filters and the post-filter with the
// bundle's filter presets of the mode; small loops of our own stand in for
// the steps the processor and its filter engines do themselves (phase and
// confidence to float I/Q, filtered I/Q back to depth, dealiasing).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "phasekit.h"
#include "test_planes.h"
#include "tsfilter.h"

namespace tessera::bench {

// The anisotropic group of a filter preset, each sigma already multiplied by
// its weight, as the filter engine passes it.
struct anisotropic_preset {
  std::int32_t spatial_iterations = 0;
  std::int32_t temporal_iterations = 0;
  float spatial_slope = 0.0f, spatial_intercept = 0.0f;
  float temporal_slope = 0.0f, temporal_intercept = 0.0f;
};

// What every form shares: the mode, its presets, the raw microframes and the
// configure-time tables. Building it renders the scene (about a second).
struct frame_source {
  frame_source();

  int width = 0, height = 0;
  std::size_t pixels = 0;
  std::array<float, 2> range_m{};  // per frequency, low first
  float effective_range_m = 0.0f;
  std::array<anisotropic_preset, 3> presets;  // low pre-filter, high pre-filter, post-filter
  std::array<std::vector<std::uint8_t>, 2> raw;  // one microframe per frequency
  std::size_t component_stride_bytes = 0;
  std::vector<std::int16_t> cyclic_table;
  std::vector<std::int16_t> field_int16;  // over the effective range
  std::array<phasekit_parallax_t, 2> parallax{};
  std::vector<float> cos_l1, sin_l1;      // |cos| + |sin| = 1 per phase
};

// One step of a frame; `library_call` marks the calls of phasekit and the
// filter library, the rest being the processor's and its engines' loops.
struct frame_step {
  bool library_call;
  std::function<void()> run;
};

// The planes and the three filter engines of one frame. The filter contexts
// choose their form when the frame is made.
class default_frame {
 public:
  static constexpr int post_engine = 2;  // after the two pre-filters, low first

  explicit default_frame(const frame_source& source);
  ~default_frame();
  default_frame(const default_frame&) = delete;
  default_frame& operator=(const default_frame&) = delete;

  // The form the filter contexts report: "portable", "sse" or "avx2".
  std::string filter_form() const;

  // phasekit, both frequencies.
  void raw_to_iq();
  void phase_and_confidence();
  void corrections();
  void depth();  // of the dealiased phase, 16-bit
  // The processor's loops.
  void radial_depth();  // of both frequencies' phases, without pre-filters
  void dealias();       // with the squared amplitudes
  // A filter engine: its float I/Q from phase and confidence, the filter
  // call, and the way back to radial depth (pre-filters) or phase (post).
  void engine_input(int engine);
  void engine_filter(int engine);
  void engine_output(int engine);

  // The frame in the processor's order, dealiasing left out (it is the same
  // with and without filters): the steps with and without the filters.
  std::vector<frame_step> frame(bool filtered);

 private:
  struct engine;

  const frame_source& source_;
  std::unique_ptr<engine> engines_[3];
  std::array<std::vector<std::int16_t>, 2> i_, q_;
  std::array<std::vector<std::uint16_t>, 2> phase_, confidence_, radial_depth_;
  std::array<std::vector<float>, 2> squared_amplitude_;
  std::vector<std::uint16_t> dealiased_phase_, output_confidence_, filtered_phase_, filtered_confidence_;
  std::vector<std::int16_t> filtered_i_, filtered_q_, depth_;
  filter_test::aligned_plane in_i_, in_q_, out_i_, out_q_;
};

}  // namespace tessera::bench
