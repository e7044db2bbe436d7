#pragma once

// Constants both processors' frame pipelines use.

#include <array>
#include <cstdint>

#include "phasekit.h"
#include "tessera/performance_monitoring.h"

namespace tessera::pipeline {

inline constexpr std::int16_t iq_saturated = PHASEKIT_IQ_SATURATED;
inline constexpr float radians_to_phase = 5215.189f;  // 32768 / 2 pi
inline constexpr std::uint32_t timing = performance_bits::operations;
inline constexpr std::uint32_t fine_timing = performance_bits::fine_processing_steps;

// The phase steps of the direction tables and the parallax blocks both
// processors generate when they configure.
inline constexpr float phase_step_radians = 1.9174760e-4f;  // 2 pi / 32768
inline constexpr float parallax_epsilon = 1e-5f;
// The emitter's place beside the sensor (metres) that the parallax blocks
// are generated for, then unused values.
inline constexpr std::array<float, 16> parallax_constants{0.00765f, 0.00003f, 0.00115f, 0.0f};

}  // namespace tessera::pipeline
