#pragma once

// The two LYNX board models the simulated board plays: the USB product id
// and the FPGA registers that tell them apart.

#include <cstdint>
#include <string_view>

namespace sim {

struct lynx_model {
  std::string_view name;  // "LYNX100", "LYNX301"
  std::uint16_t product_id;
  std::uint16_t fpga_version_register;
  std::uint16_t frame_period_register;  // four registers, least significant first
  std::uint16_t bit_depth_register;     // code in bits 2..4
  std::uint16_t preview_register;       // frames flow while it holds 2
  std::uint8_t sensor_target;           // byte 4 of the sensor selection
};

inline constexpr lynx_model lynx100_model{"LYNX100", 0x0B90, 0x2000, 0x3160, 0x3170, 0x3010, 0};
inline constexpr lynx_model lynx301_model{"LYNX301", 0x0CD4, 0x1000, 0x5060, 0x5070, 0x4010, 1};

inline constexpr std::uint16_t lynx_vendor_id = 0x7E2B;

// Pipes: command packets out, their replies in, frames in.
inline constexpr std::uint8_t lynx_command_out = 0x03;
inline constexpr std::uint8_t lynx_reply_in = 0x84;
inline constexpr std::uint8_t lynx_frame_in = 0x81;
inline constexpr std::size_t lynx_packet_size = 512;

// The boot loader's vendor request and the most data one request carries.
inline constexpr std::uint8_t lynx_load_request = 0xA0;
inline constexpr std::size_t lynx_load_chunk = 4096;

// Reply bytes of a failed command: status, and the detail of its cause.
inline constexpr std::uint8_t lynx_failure_status = 2;
namespace lynx_detail {
inline constexpr std::uint8_t unknown_command = 0x01;
inline constexpr std::uint8_t no_target = 0x11;  // bus not selected, or no such slave
inline constexpr std::uint8_t bad_selection = 0x13;
}  // namespace lynx_detail

// The preview register value at which frames flow.
inline constexpr std::uint8_t lynx_preview_on = 2;

// Sample bits of a bit-depth code (bits 2..4 of the register); 0 for code 0.
unsigned lynx_bits_of_code(unsigned code);

}  // namespace sim
