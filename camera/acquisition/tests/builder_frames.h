/*
 * Derives decoder settings from a simulated frame's geometry: settings_for translates the family
 * and divides the payload by parts_per_frame to get the chunk size, and bytes lends a built part
 * to a parser without copying it.
 */
#pragma once

// Frames of the simulated sensor (sim_frame) paired with the decoder settings
// the configuration handler would give for the same mode.

#include <cstdint>
#include <span>
#include <vector>

#include "acquisition/embedded_data_decoders.h"
#include "sim/frame/raw_frame.h"

namespace tessera::testing {

inline sensor_family to_sensor_family(sim::frame::family f) {
  switch (f) {
    case sim::frame::family::tq720:
      return sensor_family::tq720;
    case sim::frame::family::tq590:
      return sensor_family::tq590;
    case sim::frame::family::tq280:
      break;
  }
  return sensor_family::tq280;
}

// With 5 microframes, 1 meta frame and 3 components, stream type 1 gives 15 parts, type 2 gives 1
// and the others give 5.
inline std::uint64_t parts_per_frame(const sim::frame::geometry& g, int stream_type) {
  const std::uint64_t uframes = std::uint64_t{g.microframes} * g.meta_frames;
  switch (stream_type) {
    case 1:
      return uframes * g.components;
    case 2:
      return 1;
    default:
      return uframes;
  }
}

inline meta_decoder_settings settings_for(sim::frame::family f, const sim::frame::geometry& g, int stream_type,
                                          std::uint32_t uid) {
  meta_decoder_settings s;
  s.family = to_sensor_family(f);
  s.native_width = g.width;
  s.native_height = g.height;
  s.bytes_per_pixel = g.bytes_per_pixel;
  s.bytes_per_chunk = sim::frame::payload_bytes(f, g) / parts_per_frame(g, stream_type);
  s.uid = uid;
  // Clears the lowest byte, so 0x1234 gives 0x1200.
  s.uid_base = uid & 0xFFFFFF00u;
  s.master_clock = 120000000;
  s.number_of_microframes = g.microframes;
  return s;
}

// A part view of builder bytes.
inline std::span<const std::uint8_t> bytes(const std::vector<std::uint8_t>& part) { return {part.data(), part.size()}; }

}  // namespace tessera::testing
