#pragma once

// Hand-made raw frames of 4-byte pixels (two 11-bit tap words) for the
// auto-exposure tests, and a scene model whose taps grow with exposure times
// reflectance up to the 11-bit ceiling.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/records/configuration_data.h"

namespace tessera::testing {

// A mode of `width` x `height` pixels, four components per microframe,
// ascending phase steps, and auto-exposure parameters over the whole image
// without subsampling.
inline configuration_data_t tap_mode(std::uint32_t width, std::uint32_t height, std::uint32_t frequencies = 1,
                                     std::uint32_t microframes_per_frequency = 1, std::uint64_t accumulation = 1) {
  configuration_data_t mode;
  mode.uid = 0x7A01;
  mode.native_width = width;
  mode.native_height = height;
  mode.bytes_per_pixel = 4;
  mode.number_of_components = 4;
  mode.mode_meta.component_count = 4;
  mode.modulation_frequencies.assign(frequencies, 100.0f);
  mode.number_of_microframes = frequencies * microframes_per_frequency;
  mode.accumulation_size = accumulation;
  const std::uint64_t microframes = accumulation * mode.number_of_microframes;
  for (std::uint64_t m = 0; m < microframes; ++m) {
    for (std::uint64_t c = 0; c < 4; ++c) mode.phase_steps.push_back(c);
  }
  // Each microframe holds its four components one after another.
  mode.payload_size = microframes * 4 * 4 * std::uint64_t{width} * height;
  mode.region_of_interest = {0, 0, width, height};
  mode.auto_exposure_parameters.roi = {0, 0, width, height};
  mode.auto_exposure_parameters.subsampling_ratio_x = 1;
  mode.auto_exposure_parameters.subsampling_ratio_y = 1;
  return mode;
}

inline configuration_data_t with_algorithm(configuration_data_t mode, std::int32_t algo_id) {
  mode.auto_exposure_parameters.algo_id = algo_id;
  return mode;
}

// The taps (a, b) of component c of microframe m at pixel p; above 2047 a
// tap is saturated.
using tap_source =
    std::function<std::pair<std::uint16_t, std::uint16_t>(std::uint64_t m, std::uint64_t c, std::uint64_t p)>;

inline std::vector<std::uint8_t> tap_payload(const configuration_data_t& mode, const tap_source& taps) {
  std::vector<std::uint8_t> payload(mode.payload_size);
  const std::uint64_t pixels = std::uint64_t{mode.native_width} * mode.native_height;
  const std::uint64_t microframes = mode.accumulation_size * mode.number_of_microframes;
  for (std::uint64_t m = 0; m < microframes; ++m) {
    for (std::uint64_t c = 0; c < 4; ++c) {
      for (std::uint64_t p = 0; p < pixels; ++p) {
        const auto [a, b] = taps(m, c, p);
        std::uint8_t* at = payload.data() + 4 * ((m * 4 + c) * pixels + p);
        // Bits 12 to 15 carry noise the reader masks; bit 11 marks a
        // saturated tap, as the sensor writes it.
        const auto word = [](std::uint16_t v) -> std::uint16_t { return v > 2047 ? 0xF800 : v | 0xF000; };
        at[0] = static_cast<std::uint8_t>(word(a));
        at[1] = static_cast<std::uint8_t>(word(a) >> 8);
        at[2] = static_cast<std::uint8_t>(word(b));
        at[3] = static_cast<std::uint8_t>(word(b) >> 8);
      }
    }
  }
  return payload;
}

// Every tap of every pixel at `value`.
inline std::vector<std::uint8_t> flat_payload(const configuration_data_t& mode, std::uint16_t value) {
  return tap_payload(mode, [&](std::uint64_t, std::uint64_t, std::uint64_t) { return std::pair{value, value}; });
}

// A scene whose signal is exposure x reflectance over a dark level, split
// between the taps by phase, saturated above 2047.
struct tap_scene {
  std::function<double(std::uint64_t pixel)> reflectance;
  double dark = 180.0;

  std::vector<std::uint8_t> frame(const configuration_data_t& mode, std::int32_t exposure) const {
    static constexpr double share[4] = {1.0, 0.5, 0.0, 0.5};
    return tap_payload(mode, [&](std::uint64_t, std::uint64_t c, std::uint64_t p) {
      const double signal = exposure * reflectance(p);
      const auto tap = [&](double part) {
        return static_cast<std::uint16_t>(std::min(2048.0, dark + signal * (0.25 + 0.75 * part)));
      };
      return std::pair{tap(share[c]), tap(1.0 - share[c])};
    });
  }
};

}  // namespace tessera::testing
