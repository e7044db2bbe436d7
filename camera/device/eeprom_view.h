#pragma once

// Bounded views onto a module's EEPROM, read by the record readers as
// stream sources.

#include <cstdint>
#include <functional>

#include "config/bundle/stream_read_callable.h"

namespace tessera {

enum class eeprom_view : std::int32_t {
  type_raw = 0,
  type_production_data = 1,
  type_calibration_data = 2,
  type_user_data = 3,
};

class eeprom_view_reader {
 public:
  using block_read = std::function<bool(std::uint64_t address, std::uint8_t* buffer, std::uint64_t length)>;

  eeprom_view_reader(block_read read, std::uint64_t size, std::uint64_t offset)
      : read_(std::move(read)), size_(size), offset_(offset) {}

  // Reads the next `length` bytes of the view. A read past the view's end
  // raises "invalid length"; a failed block read returns false and keeps
  // the position.
  bool read(std::uint8_t* buffer, std::uint64_t length);

  std::uint64_t size() const { return size_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t position() const { return position_; }

  // The view as a record source: a copy of this reader, so it stays valid
  // after the reader is gone; it reads on from the current position.
  stream_read_callable source() const;

 private:
  block_read read_;
  std::uint64_t size_;
  std::uint64_t offset_;
  std::uint64_t position_ = 0;
};

}  // namespace tessera
