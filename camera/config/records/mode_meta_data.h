#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

// One register of a mode's register map, found by its name.
struct register_definition_t {
  std::string name;
  std::int32_t target = 0;
  std::uint32_t address = 0;
  std::uint8_t lsb = 0;
  std::uint8_t msb = 0;

  bool operator==(const register_definition_t&) const = default;
};

// Geometry, timing and registers of one mode, as its meta data states them.
// Lengths in seconds, frequencies in hertz, phase steps in degrees.
struct mode_meta_data_t {
  std::uint32_t uframe_count = 0;
  std::uint32_t component_count = 0;
  std::uint32_t hardware_height = 0;
  std::uint32_t hardware_width = 0;
  std::uint32_t uid = 0;
  std::int32_t stream_type = -1;
  std::vector<float> modulation_frequencies;
  std::vector<float> phase_steps;
  float component_length = 0.0f;
  float flush_reset_length = 0.0f;
  float frame_dead_length = 0.0f;
  float integration_length = 0.0f;
  float readout_length = 0.0f;
  float reset_length = 0.0f;
  float substrate_flush_length = 0.0f;
  float uframe_dead_length = 0.0f;
  std::uint32_t tap_offset_first = 0;   // meta key 34
  std::uint32_t tap_offset_second = 0;  // meta key 32
  std::uint32_t key33_value = 0;
  float master_clock = 0.0f;
  float line_length = 0.0f;
  float frame_su_length = 0.0f;
  std::uint32_t dutof_mode = 4;
  std::uint32_t key101_value = 255;
  std::vector<std::uint32_t> exttemp_location;
  std::vector<register_definition_t> register_map;
  std::vector<std::uint32_t> exposure_uframes;
  // Five parameters and a flag: 0 when exactly five were stored, else -1.
  std::vector<float> temp_quadratic_params{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f};

  bool operator==(const mode_meta_data_t&) const = default;
};

}  // namespace tessera
