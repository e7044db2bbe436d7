/*
 * Keeps registers as a sparse map of single bytes and assembles 32-bit values on demand, so field
 * and byte access see the same state. A field write reads the register, merges its bits and stores
 * all four bytes back. The public writers raise the counter before storing, and each stored byte
 * is stamped with that number, which last_write compares.
 */
#include "sim/register_image.h"

#include <algorithm>

namespace sim {
namespace {

std::uint32_t field_mask(unsigned lsb, unsigned msb) {
  const unsigned width = msb - lsb + 1;
  // Shifting by the full 32 bits would be undefined, so a whole-register field gets its mask
  // directly; width 4 gives 0xF.
  return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

bool valid_field(unsigned lsb, unsigned msb) { return lsb <= msb && msb <= 31; }

}  // namespace

register_image::register_image(const std::map<std::uint32_t, std::uint32_t>& registers) {
  // Initial values bypass the stamps, so last_write stays 0 until a later write.
  for (const auto& [address, value] : registers) {
    for (unsigned index = 0; index < 4; ++index) {
      bytes_[address + index] = static_cast<std::uint8_t>(value >> (24 - 8 * index));
    }
  }
}

void register_image::store(std::uint32_t address, std::uint8_t value) {
  bytes_[address] = value;
  written_[address] = writes_;
}

bool register_image::write_field(std::uint32_t address, unsigned lsb, unsigned msb, std::uint32_t value) {
  if (!valid_field(lsb, msb)) {
    return false;
  }
  // Value bits above the field are masked off, the neighbours kept: 0x0F01 into bits 0..15 of
  // 0x80000000 gives 0x80000F01.
  const auto mask = field_mask(lsb, msb) << lsb;
  const auto merged = (read_register(address) & ~mask) | ((value << lsb) & mask);
  ++writes_;
  for (unsigned index = 0; index < 4; ++index) {
    store(address + index, static_cast<std::uint8_t>(merged >> (24 - 8 * index)));
  }
  return true;
}

void register_image::write_byte(std::uint32_t address, std::uint8_t value) {
  ++writes_;
  store(address, value);
}

void register_image::write_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  // The whole span shares one serial number, and an empty span still uses one up.
  ++writes_;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    store(address + static_cast<std::uint32_t>(index), bytes[index]);
  }
}

std::uint8_t register_image::read_byte(std::uint32_t address) const {
  const auto found = bytes_.find(address);
  return found == bytes_.end() ? 0 : found->second;
}

std::uint32_t register_image::read_register(std::uint32_t address) const {
  std::uint32_t value = 0;
  for (unsigned index = 0; index < 4; ++index) {
    value = (value << 8) | read_byte(address + index);
  }
  return value;
}

std::uint32_t register_image::read_field(std::uint32_t address, unsigned lsb, unsigned msb) const {
  return valid_field(lsb, msb) ? (read_register(address) >> lsb) & field_mask(lsb, msb) : 0;
}

std::uint64_t register_image::last_write(std::uint32_t address) const {
  std::uint64_t last = 0;
  for (unsigned index = 0; index < 4; ++index) {
    const auto found = written_.find(address + index);
    if (found != written_.end()) {
      last = std::max(last, found->second);
    }
  }
  return last;
}

}  // namespace sim
