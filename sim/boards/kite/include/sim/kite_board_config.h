#pragma once

// Numbers of the simulated KITE board: its USB identity, board kinds, the
// FPGA addresses and commands it gives meaning to, and the I2C slaves on
// its bus.

#include <array>
#include <cstdint>

namespace sim {

inline constexpr std::uint16_t kite_vendor_id = 0x7E2B;
inline constexpr std::uint16_t kite_product_id = 0x01B1;

// Board kinds as command 0x30 answers them.
namespace kite_kind {
inline constexpr std::uint8_t kite1 = 2;
inline constexpr std::uint8_t kite2 = 3;
inline constexpr std::uint8_t mini = 4;
inline constexpr std::uint8_t f1 = 5;
inline constexpr std::uint8_t mini2 = 6;
inline constexpr std::uint8_t mini_g = 7;
inline constexpr std::uint8_t kite3 = 8;
inline constexpr std::uint8_t emb = 16;
inline constexpr std::uint8_t hbusb30 = 17;
inline constexpr std::uint8_t meridian_cam = 80;
}  // namespace kite_kind

// FPGA addresses with answer tables: the four channels, the extension FPGA
// that carries the serial bridge and the probe address.
namespace kite_address {
inline constexpr std::uint8_t first_channel = 0x00;
inline constexpr std::uint8_t last_channel = 0x03;
inline constexpr std::uint8_t extension = 0x11;
inline constexpr std::uint8_t probe = 0x13;
}  // namespace kite_address

namespace kite_command {
inline constexpr std::uint8_t board_kind = 0x30;
inline constexpr std::uint8_t rtl_version = 0x31;
inline constexpr std::uint8_t select_fpga_address = 0x38;
inline constexpr std::uint8_t select_dvi_channel = 0x3D;
inline constexpr std::uint8_t power = 0x64;
inline constexpr std::uint8_t three_wire = 0x65;
inline constexpr std::uint8_t bridge_i2c = 0x66;
inline constexpr std::uint8_t bridge_spi = 0x67;
inline constexpr std::uint8_t three_wire_answer = 0x6B;
inline constexpr std::uint8_t data_size = 0x85;
inline constexpr std::uint8_t capture_control = 0x86;
inline constexpr std::uint8_t image_size = 0x87;
inline constexpr std::uint8_t fpga_version = 0x88;
inline constexpr std::uint8_t bulk_write_size = 0x8C;
inline constexpr std::uint8_t dvi_write = 0xC8;
inline constexpr std::uint8_t dvi_write16 = 0xC9;
inline constexpr std::uint8_t bulk_target = 0xCA;
inline constexpr std::uint8_t interface_mode_ext = 0xD4;
}  // namespace kite_command

// Codes of command 0x86.
namespace kite_capture {
inline constexpr std::uint8_t one_frame = 0x00;
inline constexpr std::uint8_t continuous = 0x20;
inline constexpr std::uint8_t stop = 0x21;
inline constexpr std::uint8_t drop_buffered = 0x22;
}  // namespace kite_capture

// The reply byte of a failed ReadFPGA or I2C request.
inline constexpr std::uint8_t kite_error_status = 0x11;

inline constexpr std::uint8_t kite_eeprom_slave = 0xA2;
inline constexpr std::uint32_t kite_eeprom_size = 16 * 1024;
inline constexpr std::uint8_t kite_sensor_slave = 0x20;
inline constexpr std::uint8_t kite_f1_sensor_slave = 0x72;
inline constexpr std::size_t kite_adjust_block_size = 112;
// The adjust block's signature: these three letters and '1' or '2'.
inline constexpr std::array<std::uint8_t, 3> kite_adjust_letters{'K', 'I', 'T'};

}  // namespace sim
