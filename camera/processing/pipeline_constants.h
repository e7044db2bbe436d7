#pragma once

// Constants both processors' frame pipelines use.

#include <cstdint>

#include "phasekit.h"
#include "tessera/performance_monitoring.h"

namespace tessera::pipeline {

inline constexpr std::int16_t iq_saturated = PHASEKIT_IQ_SATURATED;
inline constexpr float radians_to_phase = 5215.189f;  // 32768 / 2 pi
inline constexpr std::uint32_t timing = performance_bits::operations;
inline constexpr std::uint32_t fine_timing = performance_bits::fine_processing_steps;

}  // namespace tessera::pipeline
