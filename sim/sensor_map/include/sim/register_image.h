#pragma once

// A byte-addressed register image in which 32-bit registers are big-endian:
// the register at A occupies bytes A..A+3, most significant byte first. Both
// field writes and single-byte writes land in the same bytes, so a sequence
// may configure a register either way. Every write gets a serial number, so
// callers can tell which register was written last.

#include <cstdint>
#include <map>
#include <span>

namespace sim {

class register_image {
 public:
  register_image() = default;
  // Starts from these 32-bit register values.
  explicit register_image(const std::map<std::uint32_t, std::uint32_t>& registers);

  // Replaces bits lsb..msb of the register at `address`. False, touching
  // nothing, for msb < lsb or msb > 31.
  bool write_field(std::uint32_t address, unsigned lsb, unsigned msb, std::uint32_t value);
  void write_byte(std::uint32_t address, std::uint8_t value);
  void write_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes);

  std::uint32_t read_register(std::uint32_t address) const;
  // Bits lsb..msb of the register; 0 for a field the image cannot hold.
  std::uint32_t read_field(std::uint32_t address, unsigned lsb, unsigned msb) const;
  std::uint8_t read_byte(std::uint32_t address) const;

  // Serial number of the last write touching bytes A..A+3; 0 when none did.
  std::uint64_t last_write(std::uint32_t address) const;
  std::uint64_t write_count() const { return writes_; }

 private:
  void store(std::uint32_t address, std::uint8_t value);

  std::map<std::uint32_t, std::uint8_t> bytes_;
  std::map<std::uint32_t, std::uint64_t> written_;  // by byte address
  std::uint64_t writes_ = 0;
};

}  // namespace sim
