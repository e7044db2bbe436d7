/*
 * Runs the processing of a dual-frequency depth frame as separate steps over a rendered scene, so
 * that they can be timed one by one. frame_source reads the mode and its filter presets, renders
 * one noisy raw microframe per frequency and prepares the correction tables. default_frame passes
 * data from step to step through member planes: raw samples to I/Q, to phase and confidence, to
 * radial depth, to one dealiased phase. The three filter engines share their input and output
 * planes, so one engine's input, filter and output steps must finish before the next engine
 * begins. The constructor goes through this chain once, which gives a step run alone real input.
 */
#include "default_frame.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/scene/encoders.h"
#include "sim/scene/sampling_pass.h"
#include "source_paths.h"
#include "test_modes.h"

namespace tessera::bench {

namespace {

using json = nlohmann::json;

constexpr std::uint16_t phase_invalid = PHASEKIT_PHASE_INVALID;
constexpr std::uint16_t phase_saturated = PHASEKIT_PHASE_SATURATED;
constexpr std::uint16_t depth_invalid = PHASEKIT_DEPTH_INVALID;
constexpr std::uint16_t depth_saturated = PHASEKIT_DEPTH_SATURATED;

// Throws when the file cannot be opened, and the parser throws on malformed text, so a bad path or
// document ends the setup instead of giving an empty one.
json read_json(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  return json::parse(file);
}

// Sigma is a line, slope times input plus intercept, so the weight must scale both terms: slope
// 0.02 and intercept 3 at weight 0.5 become 0.01 and 1.5. engine_filter therefore passes no
// weight. The values are returned in the member order of anisotropic_preset; a missing key or an
// unknown id throws.
anisotropic_preset anisotropic_of(const json& presets, std::uint32_t id) {
  for (const json& preset : presets.at("tq720_filter_presets").at("presets")) {
    if (preset.at("id").get<std::uint32_t>() != id) continue;
    const json& a = preset.at("filters").at("anisotropic");
    const float spatial_weight = a.at("spatial_sigma_weight").get<float>();
    const float temporal_weight = a.at("temporal_sigma_weight").get<float>();
    return {a.at("spatial_iteration_count").get<std::int32_t>(),
            a.at("temporal_iteration_count").get<std::int32_t>(),
            a.at("spatial_sigma_slope").get<float>() * spatial_weight,
            a.at("spatial_sigma_y_intercept").get<float>() * spatial_weight,
            a.at("temporal_sigma_slope").get<float>() * temporal_weight,
            a.at("temporal_sigma_y_intercept").get<float>() * temporal_weight};
  }
  throw std::runtime_error("no filter preset " + std::to_string(id));
}

// A wall behind the high frequency's range with a box in front of it, with
// sensor noise, so that dealiasing and the filters have real work.
sim::scene::scene wall_and_box() {
  sim::scene::scene s;
  s.planes.push_back({{0.0, 0.0, 3.1}, {0.0, 0.0, -1.0}, 0.8});
  s.boxes.push_back({{-0.4, -0.3, 1.2}, {0.3, 0.4, 1.6}, 0.5});
  return s;
}

// Radial depth in millimetres over `range_m` of a phase, with the depth
// codes for the phase codes.
void phase_to_radial_depth(const std::uint16_t* phase, float range_m, std::uint16_t* depth, std::size_t n) {
  // Millimetres per phase step, a full turn being 32768 steps. With a range of 1.5 m, phase 16384
  // gives 750 mm.
  const float scale = range_m * 1000.0f * (1.0f / 32768.0f);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint16_t p = phase[k];
    // Saturation is tested first, because the range test after it would turn that code into the
    // invalid one.
    depth[k] = p == phase_saturated ? depth_saturated
               : p >= 32768         ? depth_invalid
                                    : static_cast<std::uint16_t>(static_cast<std::int32_t>(scale * p + 0.5f));
  }
}

// A filtered value as a valid 16-bit sample, rounded half away from zero.
std::int16_t rounded_sample(float value) {
  // Clamping comes before rounding, so the cast to 16 bits cannot overflow and the result stays
  // within ±32766. The half takes the value's sign because the cast truncates: 2.5 becomes 3 and
  // -2.5 becomes -3.
  const float clamped = std::clamp(value, -32766.0f, 32766.0f);
  return static_cast<std::int16_t>(static_cast<std::int32_t>(clamped + std::copysign(0.5f, clamped)));
}

}  // namespace

frame_source::frame_source() {
  const std::string bundle = TQ_BUNDLE_SOURCE_DIR;
  const json mode = read_json(bundle + "/modes/tq720a/1000_vga_dual_30fps.json");
  const json preset_document = read_json(bundle + "/tq720_filter_presets.json");
  const json& meta = mode.at("meta");
  width = meta.at("hardware_width").get<int>();
  height = meta.at("hardware_height").get<int>();
  pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

  // Frequency 0 is the low one, as the processor numbers them.
  const auto& frequencies = meta.at("modulation_frequencies");
  std::array<double, 2> frequency_hz{frequencies.at(0).get<double>(), frequencies.at(4).get<double>()};
  // Sorting fixes index 0 as the low frequency whatever the order in the mode file. Ranges,
  // presets, raw microframes and parallax data all rely on that index.
  std::sort(frequency_hz.begin(), frequency_hz.end());
  // The two frequencies together are unambiguous over the range of their greatest common divisor.
  // For example, 50 and 80 MHz repeat after about 3.00 m and 1.87 m, but share 10 MHz and so about
  // 14.99 m, which holds the first range 5 times and the second 8 times.
  const auto common = std::gcd(static_cast<std::int64_t>(frequency_hz[0]), static_cast<std::int64_t>(frequency_hz[1]));
  for (int f = 0; f < 2; ++f) range_m[f] = static_cast<float>(sim::scene::unambiguous_range_m(frequency_hz[f]));
  effective_range_m = static_cast<float>(sim::scene::unambiguous_range_m(static_cast<double>(common)));
  // The order of the keys is the order of the engines: the two pre-filters have the index of their
  // frequency and the post-filter comes last.
  const char* preset_keys[] = {"tsfilter_preset_pre_low_fmod", "tsfilter_preset_pre_high_fmod", "tsfilter_preset_post"};
  for (int e = 0; e < 3; ++e)
    presets[e] = anisotropic_of(preset_document, mode.at(preset_keys[e]).get<std::uint32_t>());

  sim::scene::sensor_setup sensor;
  sensor.width = width;
  sensor.height = height;
  sensor.lines_to_skip = mode.at("lines_to_skip").get<int>();
  sensor.intrinsics = tessera::phasekit::test::lens_640().intrinsics;
  const double exposure_us = meta.at("integration_length").get<double>() * 1e6;
  sensor.microframes = {{frequency_hz[0], exposure_us}, {frequency_hz[1], exposure_us}};
  sensor.phase_steps_deg = {0.0, 90.0, 180.0, 270.0};
  sensor.signal_gain = 3000.0 / 2.0 / exposure_us;  // I/Q amplitude 3000 at 1 m
  sensor.noise = {true, 1, 2.0, 0.5};
  const auto scene = wall_and_box();
  const auto geometry = sim::scene::compute_geometry(scene, sensor);
  // In bytes, as raw_to_iq adds it to a byte pointer to get from one of the four phase components
  // to the next.
  component_stride_bytes = sim::scene::component_stride_pixels(sensor) * sim::scene::bytes_per_pixel(sensor.format);
  for (int f = 0; f < 2; ++f) {
    raw[f].resize(sim::scene::microframe_bytes(sensor));
    sim::scene::encode_microframe(sensor, sim::scene::sample_microframe(scene, sensor, geometry, f), raw[f]);
  }

  // The calibration of the simulated tq720a: an indirect cyclic table, the
  // temperature offset and parallax; its coefficients are zero, which costs
  // the same per pixel.
  cyclic_table.assign(PHASEKIT_CYCLIC_TABLE_SIZE, 0);
  const float cyclic_coefficients[PHASEKIT_CYCLIC_COEFFICIENTS] = {};
  phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(cyclic_table.data(), cyclic_coefficients);
  std::vector<float> projection(2 * pixels);
  phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &sensor.intrinsics, width, height);
  // Three planes of one value per pixel, one after another. The parallax correction takes all of
  // them, the depth conversion just the third, at offset 2 * pixels. They are scaled to the
  // effective range, so that conversion fits a dealiased phase and not the phase of a single
  // frequency.
  field_int16.resize(3 * pixels);
  phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), field_int16.data(), effective_range_m,
                                                         pixels);
  const float emitter[3] = {0.01f, 0.0f, 0.0f};
  for (int f = 0; f < 2; ++f)
    phasekit_generate_parallax_data_for_int16_vectors_scalar(&parallax[f], emitter, &sensor.intrinsics, 1e-5f,
                                                             range_m[f]);

  // One entry per phase step of a full turn, divided so that the absolute values of each pair add
  // up to 1: step 0 gives 1 and 0, step 4096 (45 degrees) gives 0.5 and 0.5. The divisor is at
  // least 1 at any angle.
  cos_l1.resize(32768);
  sin_l1.resize(32768);
  for (int t = 0; t < 32768; ++t) {
    const double angle = 2.0 * M_PI * t / 32768.0;
    const double norm = std::fabs(std::cos(angle)) + std::fabs(std::sin(angle));
    cos_l1[t] = static_cast<float>(std::cos(angle) / norm);
    sin_l1[t] = static_cast<float>(std::sin(angle) / norm);
  }
}

// One filter engine: a context of the frame's size and its anisotropic state.
struct default_frame::engine {
  engine(int width, int height, const anisotropic_preset& preset) : preset(preset) {
    context = tsfilter_context_create();
    tsfilter_context_set_size(context, width, height);
    state = tsfilter_anisotropic_diffusion_create(context);
  }
  ~engine() {
    // The state was created from the context, so it goes first.
    tsfilter_anisotropic_diffusion_destroy(state);
    tsfilter_context_destroy(context);
  }

  tsfilter_context_t context = nullptr;
  tsfilter_anisotropic_diffusion_state_t* state = nullptr;
  anisotropic_preset preset;
};

default_frame::default_frame(const frame_source& source)
    : source_(source), in_i_(source.pixels), in_q_(source.pixels), out_i_(source.pixels), out_q_(source.pixels) {
  const std::size_t n = source.pixels;
  for (int e = 0; e < 3; ++e) engines_[e] = std::make_unique<engine>(source.width, source.height, source.presets[e]);
  for (int f = 0; f < 2; ++f) {
    for (auto* plane : {&i_[f], &q_[f]}) plane->resize(n);
    for (auto* plane : {&phase_[f], &confidence_[f], &radial_depth_[f]}) plane->resize(n);
    squared_amplitude_[f].resize(n);
  }
  for (auto* plane : {&dealiased_phase_, &output_confidence_, &filtered_phase_, &filtered_confidence_})
    plane->resize(n);
  for (auto* plane : {&filtered_i_, &filtered_q_, &depth_}) plane->resize(n);
  // Every plane holds this frame's values from here on.
  raw_to_iq();
  phase_and_confidence();
  corrections();
  // A pre-filter leaves its result in radial_depth_ of its frequency; the planes it filtered in
  // are overwritten by the next engine. Both radial depths must be there before dealias, and its
  // phase before the post-filter.
  for (int e = 0; e < post_engine; ++e) {
    engine_input(e);
    engine_filter(e);
    engine_output(e);
  }
  dealias();
  engine_input(post_engine);
  engine_filter(post_engine);
  engine_output(post_engine);
}

// Defined here, where engine is a complete type, as the unique_ptr members need in order to delete
// it.
default_frame::~default_frame() = default;

std::string default_frame::filter_form() const {
  // One engine answers for the three, since their contexts are created in the same way with the
  // same size.
  switch (tsfilter_context_get_simd_form(engines_[0]->context)) {
    case TSFILTER_FORM_AVX2:
      return "avx2";
    case TSFILTER_FORM_SSE:
      return "sse";
    default:
      return "portable";
  }
}

void default_frame::raw_to_iq() {
  for (int f = 0; f < 2; ++f) {
    const std::uint8_t* raw = source_.raw[f].data();
    const std::size_t stride = source_.component_stride_bytes;
    const std::uint8_t* const components[4] = {raw, raw + stride, raw + 2 * stride, raw + 3 * stride};
    phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(components, i_[f].data(), q_[f].data(), source_.pixels);
  }
}

void default_frame::phase_and_confidence() {
  for (int f = 0; f < 2; ++f)
    phasekit_i_and_q_to_phase_and_confidence_simd(i_[f].data(), q_[f].data(), phase_[f].data(), confidence_[f].data(),
                                                  0, source_.pixels);
}

// Works in place on phase_, so a second call without phase_and_confidence in between would correct
// values that are already corrected.
void default_frame::corrections() {
  for (int f = 0; f < 2; ++f) {
    std::uint16_t* phase = phase_[f].data();
    phasekit_cyclic_error_correction_lut(phase, phase, source_.cyclic_table.data(), source_.pixels);
    phasekit_add_phase_offset_simd(phase, phase, 0, source_.pixels);
    phasekit_parallax_correction_with_int16_vectors_simd(phase, phase, &source_.parallax[f], source_.field_int16.data(),
                                                         source_.pixels);
  }
}

void default_frame::depth() {
  phasekit_phase_to_depth_int16_simd(dealiased_phase_.data(), source_.field_int16.data() + 2 * source_.pixels,
                                     depth_.data(), source_.pixels);
}

void default_frame::radial_depth() {
  for (int f = 0; f < 2; ++f)
    phase_to_radial_depth(phase_[f].data(), source_.range_m[f], radial_depth_[f].data(), source_.pixels);
}

// Phase and confidence to float I/Q with the L1 direction tables, so that
// |I| + |Q| is the confidence; the phase codes become the filter library's
// pass-through values.
void default_frame::engine_input(int e) {
  const std::uint16_t* phase = e == post_engine ? dealiased_phase_.data() : phase_[e].data();
  const std::uint16_t* confidence = e == post_engine ? output_confidence_.data() : confidence_[e].data();
  const float* cos_l1 = source_.cos_l1.data();
  const float* sin_l1 = source_.sin_l1.data();
  for (std::size_t k = 0; k < source_.pixels; ++k) {
    const std::uint16_t p = phase[k];
    // Read as signed, so a confidence must not exceed 32767; dealias caps its sum at that value.
    // With confidence 1000, phase 0 gives I/Q 1000 and 0, phase 4096 gives 500 and 500.
    const float c = static_cast<float>(static_cast<std::int16_t>(confidence[k]));
    const float marker = p == phase_saturated ? 32767.0f : 32766.0f;
    const bool code = p >= 32768;
    in_i_[k] = code ? marker : c * cos_l1[p & 0x7FFF];
    in_q_[k] = code ? marker : c * sin_l1[p & 0x7FFF];
  }
}

void default_frame::engine_filter(int e) {
  const anisotropic_preset& p = engines_[e]->preset;
  tsfilter_anisotropic_diffusion_filter(engines_[e]->state, in_i_.data(), in_q_.data(), out_i_.data(), out_q_.data(),
                                        p.spatial_iterations, p.temporal_iterations, p.spatial_slope,
                                        p.spatial_intercept, p.temporal_slope, p.temporal_intercept);
}

// The engine's way back: the filtered I/Q rounded to 16 bits (the
// pass-through values to the saturated marker or to no signal), turned into
// phase and confidence, then the radial depth of a pre-filter's frequency.
void default_frame::engine_output(int e) {
  for (std::size_t k = 0; k < source_.pixels; ++k) {
    const float i = out_i_[k], q = out_q_[k];
    const std::int16_t marker = i >= 32767.0f ? PHASEKIT_IQ_SATURATED : 0;
    const bool code = i >= 32766.0f;
    filtered_i_[k] = code ? marker : rounded_sample(i);
    filtered_q_[k] = code ? marker : rounded_sample(q);
  }
  phasekit_i_and_q_to_phase_and_confidence_simd(filtered_i_.data(), filtered_q_.data(), filtered_phase_.data(),
                                                filtered_confidence_.data(), 0, source_.pixels);
  // The post-filter's phase covers the effective range and belongs to neither frequency, so it has
  // no entry in range_m or radial_depth_.
  if (e != post_engine)
    phase_to_radial_depth(filtered_phase_.data(), source_.range_m[e], radial_depth_[e].data(), source_.pixels);
}

// Dealiasing of the two radial depths into one phase over the effective
// range, the amplitude-weighted rule of the dual-frequency processor for a
// mode whose effective range holds each frequency's range a whole number of
// times.
void default_frame::dealias() {
  const std::size_t n = source_.pixels;
  for (int f = 0; f < 2; ++f)
    for (std::size_t k = 0; k < n; ++k) {
      // The weights come from the unfiltered I/Q planes, even when the radial depths were
      // filtered.
      const float i = i_[f][k], q = q_[f][k];
      squared_amplitude_[f][k] = q * q + i * i;
    }
  const float e = source_.effective_range_m, r0 = source_.range_m[0], r1 = source_.range_m[1];
  // How often each frequency's range fits into the effective range, rounded because the floats may
  // fall just short. With 50 and 80 MHz, m is 5 and turns_high 8.
  const auto m = static_cast<std::int32_t>(e / r0 + 0.5f);
  const auto turns_high = static_cast<std::int32_t>(e / r1 + 0.5f);
  // Looks for the inverse of turns_high modulo m, which later turns a depth difference into a
  // count of low-frequency turns. For 8 and 5 it is 2, as 16 % 5 is 1. With m equal to 1 it stays
  // 0, and so does the turn count.
  std::int32_t inverse = 0;
  for (std::int32_t k = 1; k < 100 && inverse == 0; ++k)
    if ((k * turns_high) % m == 1) inverse = k;
  // In units of the high range divided by m, the difference of two matching depths is a whole
  // number from 1 - turns_high to m - 1. The limits add half a unit of noise on either side, so
  // -7.5 to 4.5 for 5 and 8.
  const float lower = 0.5f - static_cast<float>(turns_high), upper = static_cast<float>(m) - 0.5f;
  const float a = static_cast<float>(m) / (r1 * 1000.0f);
  const float g = 32768.0f / static_cast<float>(m * turns_high);
  const float ratio = static_cast<float>(m) / static_cast<float>(turns_high);
  // Depth noise grows with a frequency's range, so the low frequency's squared amplitude is scaled
  // down by the squared ratio of the ranges before the two are weighed against each other.
  const float w2 = ratio * ratio;
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t sum = confidence_[0][k] + confidence_[1][k];
    output_confidence_[k] = static_cast<std::uint16_t>(sum > 32767 ? 32767 : sum);
    const auto d0 = static_cast<std::int16_t>(radial_depth_[0][k]);
    const auto d1 = static_cast<std::int16_t>(radial_depth_[1][k]);
    if (d0 >= 32001 || d1 >= 32001) {
      // If both depths are codes, the low frequency's one wins. Adding 768 moves a depth code into
      // the phase codes: 32001 becomes 32769, above the 32768 from which later steps take a phase
      // as a code.
      const std::uint16_t code = d0 >= 32001 ? radial_depth_[0][k] : radial_depth_[1][k];
      dealiased_phase_[k] = static_cast<std::uint16_t>(code + 768);
      if (code == depth_saturated) output_confidence_[k] = 0;
      continue;
    }
    float t = static_cast<float>(d1 - d0) * a;
    if (!(t >= lower && upper > t)) {
      dealiased_phase_[k] = phase_invalid;
      continue;
    }
    while (t < 0.0f) t += static_cast<float>(m);
    // t is no longer negative here, so adding a half rounds it. A t of -0.3 with m = 5 was raised
    // to 4.7 and gives j = 5, which the modulo below takes back to turn 0 while t - j is still
    // -0.3.
    const auto j = static_cast<std::int16_t>(t + 0.5f);
    // At 3.1 m, 50 and 80 MHz give depths of about 102 and 1226 mm, so t is about 3 and r = 3 * 2
    // % 5 = 1: one full low-frequency turn lies before the measured depth.
    const std::int32_t r = (j * inverse) % m;
    const float sq0 = squared_amplitude_[0][k], sq1 = squared_amplitude_[1][k];
    const float w = sq1 / (w2 * sq0 + sq1);
    // Whole turns plus the low-frequency depth, moved towards the high-frequency one by its
    // weight, all in the same units. The 3.1 m example gives 8 + 0.27 of 40 units, a phase of
    // about 6777.
    const float v = (static_cast<float>(r * turns_high) + static_cast<float>(d0) * a + (t - j) * w) * g;
    // Noise near either end of the range can push the result outside it. From 32767.5 on, rounding
    // would give 32768, which reads as a code, so such values become invalid.
    dealiased_phase_[k] = v < 0.0f || v >= 32767.5f ? phase_invalid : static_cast<std::uint16_t>(v + 0.5f);
  }
}

std::vector<frame_step> default_frame::frame(bool filtered) {
  // The flag is true for steps made up of library calls alone and false for those with loops of
  // this file. The steps hold this, so they must not be run after the object is gone.
  std::vector<frame_step> steps{
      {true, [this] { raw_to_iq(); }}, {true, [this] { phase_and_confidence(); }}, {true, [this] { corrections(); }}};
  const auto add_engine = [&](int e) {
    steps.push_back({false, [this, e] { engine_input(e); }});
    steps.push_back({true, [this, e] { engine_filter(e); }});
    steps.push_back({false, [this, e] { engine_output(e); }});
  };
  if (filtered) {
    for (int e = 0; e < 3; ++e) add_engine(e);
    steps.push_back({true, [this] {
                       // Takes the post-filter's output, still in filtered_phase_ from the step
                       // before, whereas depth() reads the unfiltered dealiased phase.
                       phasekit_phase_to_depth_int16_simd(filtered_phase_.data(),
                                                          source_.field_int16.data() + 2 * source_.pixels,
                                                          depth_.data(), source_.pixels);
                     }});
  } else {
    steps.push_back({false, [this] { radial_depth(); }});
    steps.push_back({true, [this] { depth(); }});
  }
  return steps;
}

}  // namespace tessera::bench
