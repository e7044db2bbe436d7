#pragma once

// The AVX2 form of the two-tap I/Q loop (two_tap_iq_avx2.cpp, the only
// source of the camera compiled with -mavx2). It answers how many pixels it
// converted; the caller takes the rest.

#include <cstdint>

namespace tessera {

std::uint64_t two_taps_to_iq_avx2(const std::uint8_t* const planes[4], std::int16_t* i, std::int16_t* q,
                                  std::uint64_t pixels);

}  // namespace tessera
