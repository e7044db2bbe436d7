#pragma once

// Raw samples of the two-tap form (two 16-bit samples per pixel in each of
// four planes, samples 2k and 2k + 1 for pixel k) to I and Q, in a portable,
// an SSE4.1 and an AVX2 form that give the same values: bit 11 of a sample
// marks an invalid tap, and any invalid tap among a pixel's eight gives
// I = Q = 32767; else, with the 11-bit tap values,
// I = (P0[2k] - P2[2k]) - (P0[2k+1] - P2[2k+1]), Q likewise from P1 and P3.

#include <cstdint>

#include "tq/cpu.h"

namespace tessera {

// The widest form, chosen once per process (TQ_FORCE_PORTABLE=1 asks for the
// portable one, TQ_FORCE_SSE=1 for SSE4.1).
tq::cpu::simd_form chosen_two_tap_form();

// Converts `pixels` pixels; `form` must be one the processor runs.
void two_taps_to_iq(const std::uint8_t* const planes[4], std::int16_t* i, std::int16_t* q, std::uint64_t pixels,
                    tq::cpu::simd_form form);

}  // namespace tessera
