#pragma once

// The per-pixel steps of the dual-frequency pipeline that the
// single-frequency processor has no use for: plain loops over the planes
// they are handed, keeping no state of their own.

#include <cstdint>

#include "aligned_image.h"
#include "config/records/configuration_data.h"
#include "processing/dealias_setup.h"
#include "tq/cpu.h"

namespace tessera {

class ts_filter;

// Raw confidence, accumulated over both frequencies: |I| + |Q| added to
// `raw_confidence` (at most 32767). A pixel saturated (I = 32767) in the
// frequency is marked 65535; marked in frequency 0, it ends as 0 after
// frequency 1. The plane is zero before frequency 0.
// The widest form this processor runs, chosen once per process through
// tq::cpu (TQ_FORCE_PORTABLE=1 asks for the portable one, TQ_FORCE_SSE=1 for
// SSE4.1); the forms give the same bits.
void create_raw_confidence(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                           std::uint64_t count, std::uint32_t frequency);
// In `form`, which must be one the processor runs.
void create_raw_confidence(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                           std::uint64_t count, std::uint32_t frequency, tq::cpu::simd_form form);

// Phase (0 to 32767, one turn) into radial depth: scale x phase + 0.5,
// truncated to 16 bits; 32770 gives depth 32002 (saturated), the other
// phases above 32767 give 32001 (invalid). In the chosen form, or in
// `form`, which must be one the processor runs; the forms give the same bits.
void phase_to_radial_depth(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count, float scale);
void phase_to_radial_depth(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count, float scale,
                           tq::cpu::simd_form form);

// Every pixel whose corrected phase is saturated (32770) gets 32770 in the
// map; the others keep what the map holds. In the chosen form, or in `form`,
// which must be one the processor runs; the forms give the same bits.
void create_calibrated_phase_saturation_map(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                            std::uint64_t count);
void create_calibrated_phase_saturation_map(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                            std::uint64_t count, tq::cpu::simd_form form);

// out = Q x Q + I x I in float, in that order. The SSE form does eight
// pixels a step with aligned loads and streaming stores (16-byte aligned
// planes); the last count mod 8 pixels take the portable loop, so no plane
// is read or written beyond `count`. Both forms give the same bits.
enum class squared_amplitude_form : std::uint8_t { portable, sse };
bool compute_squared_amplitudes(const std::int16_t* i, const std::int16_t* q, float* out, std::uint64_t count,
                                squared_amplitude_form form);
// The form chosen once per process through tq::cpu (TQ_FORCE_PORTABLE=1
// asks for the portable one).
bool compute_squared_amplitudes(const std::int16_t* i, const std::int16_t* q, float* out, std::uint64_t count);

// The turns of the two frequencies within the effective range: m of the
// low, n of the high, k the inverse of n modulo m (0 when m is 1).
struct dealias_turns {
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::int32_t k = 0;
};
// False when a range is not finite and positive, m or n is below 1, or n
// has no inverse modulo m below 100; `turns` is then unchanged.
bool dealias_turns_of(const configuration_data_t& configuration, dealias_turns& turns);

// The two radial depths (millimetres over each frequency's range) into one
// phase over the effective range, and the summed confidence. Depth codes
// carry over as phase codes (code + 768); a pixel without signal at either
// frequency, or whose result is not finite or out of range, gets 32769.
// False, nothing written, when dealias_turns_of refuses the configuration.
// In the widest form, as create_raw_confidence.
bool dealias_depth(const configuration_data_t& configuration, const std::uint16_t* depth0, const std::uint16_t* depth1,
                   const float* squared_amplitude0, const float* squared_amplitude1, const std::uint16_t* confidence0,
                   const std::uint16_t* confidence1, std::uint16_t* dealiased_phase, std::uint16_t* confidence,
                   std::uint64_t count);
// In `form`, which must be one the processor runs.
bool dealias_depth(const configuration_data_t& configuration, const dealias_planes& planes, std::uint64_t count,
                   tq::cpu::simd_form form);

// Pixels of `depth` that are 32001 while either frequency's confidence x
// depth² (metres) exceeds the engine's limit (scaled by its second exposure
// ratio) become 32060 with categorization on, else stay 32001. Every other
// pixel is left alone; the views must hold depth.count elements.
void highly_reflective_aliased_pixels_detection(const ts_filter& engine, image_view<std::uint16_t> depth,
                                                image_view<const std::uint16_t> depth0,
                                                image_view<const std::uint16_t> depth1,
                                                image_view<const std::uint16_t> confidence0,
                                                image_view<const std::uint16_t> confidence1);

// The filter's codes (32001 and above in `depth_copy`) into both z planes
// (at 2n of the x, y, z vertex planes): as they are, or as 32000 - code when
// the float planar conversion will turn them back.
void invalid_pixel_categorization(const std::uint16_t* depth_copy, std::int16_t* vertices_int16, float* vertices_float,
                                  std::uint64_t n, std::int32_t float_depth_calculation,
                                  std::int32_t radial_depth_output);

// Copies [begin, end) with negative values as 0; the end of the output.
std::uint16_t* copy_clamped_to_unsigned(const std::int16_t* begin, const std::int16_t* end, std::uint16_t* out);

}  // namespace tessera
