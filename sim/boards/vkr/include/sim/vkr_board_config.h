#pragma once

// The two VKR boards as one table, like the capture drivers' own board
// configuration: product, board slave, channels and the board registers
// that differ.

#include <cstdint>
#include <string_view>

namespace sim {

namespace vkr_register {
inline constexpr std::uint32_t architecture = 0x10204;  // VKR210 only: 0xFFFF Cobalt, 0x0300 Garnet
inline constexpr std::uint32_t garnet_fpga_version = 0x10208;
inline constexpr std::uint32_t sensor_enable = 0x40004;  // bit n: channel n
inline constexpr std::uint32_t channel_mask = 0x40010;   // channels a broadcast write reaches
inline constexpr std::uint32_t burst_mode = 0x40C00;
inline constexpr std::uint16_t cobalt = 0xFFFF;
inline constexpr std::uint16_t garnet = 0x0300;
// Bits 31..24 of a channel-addressed register: 0x21 + channel, or 0x28 for
// every channel set in the channel mask.
inline constexpr std::uint8_t first_window = 0x21;
inline constexpr std::uint8_t broadcast_window = 0x28;
// The VKR-217 variant's slave and its version register.
inline constexpr std::uint8_t vkr217_slave = 0x18;
inline constexpr std::uint32_t vkr217_version = 0x10100;
}  // namespace vkr_register

struct vkr_board_config {
  std::string_view name;  // as TQ_SIM names it
  std::uint16_t product_id = 0;
  std::uint8_t board_slave = 0;
  std::uint32_t channels = 0;
  std::uint32_t first_channel_slave_register = 0;
  std::uint32_t channel_slave_register_step = 0;
  bool has_architecture_register = false;
  std::uint32_t cobalt_fpga_version_register = 0;
  std::uint8_t sensor_enable_reset = 0;
  bool carries_module = false;  // its frames are its module's parts
};

inline constexpr std::uint16_t vkr_vendor_id = 0x7E2B;

inline constexpr vkr_board_config vkr210_config{"vkr210", 0x8011, 16, 4, 0x40700, 4, true, 0x40F00, 0x0F, false};
inline constexpr vkr_board_config vkr610_config{"vkr610", 0x0C57, 30, 6, 0x40108, 0x10, false, 0x83FF0000, 0x01, true};

}  // namespace sim
