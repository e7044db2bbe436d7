#pragma once

// The measurement side of a simulated VKR board for the register
// translator's tests: scripted ADC and monitor samples, and the board's
// voltage calibration content.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

class vkr_board;

// The 2-byte samples one channel answers at 0x500110 + 2c: `values` in
// turn, then `final_value` for every later read. With `ready_after`, bit 7
// of the second byte is set from that poll on (1: the first read); without
// it the sample bytes stay as scripted.
struct vkr_sample_script {
  std::vector<std::uint16_t> values;
  std::uint16_t final_value = 0;
  std::optional<std::uint64_t> ready_after;
};

inline constexpr std::uint32_t vkr_sample_register = 0x500110;
inline constexpr std::uint32_t vkr_sample_channels = 56;

// Answers reads of the sample registers of the scripted channels through a
// register hook on the board slave; everything else of the range (and every
// write) stays plain memory.
void add_vkr_measurement_samples(vkr_board& board, std::map<std::uint32_t, vkr_sample_script> scripts);

// The calibration area: the stamp (6 BCD bytes at 0xB80100) and the four
// error blocks of 28 raw 16-bit entries at 0xB80108, 0xB80188, 0xB80208 and
// 0xB80288.
struct vkr_calibration {
  std::array<std::uint8_t, 6> stamp{};
  std::array<std::array<std::uint16_t, 28>, 4> blocks{};
};

inline constexpr std::uint32_t vkr_calibration_stamp = 0xB80100;
inline constexpr std::array<std::uint32_t, 4> vkr_calibration_blocks{0xB80108, 0xB80188, 0xB80208, 0xB80288};

void write_vkr_calibration(vkr_board& board, const vkr_calibration& calibration);

}  // namespace sim
