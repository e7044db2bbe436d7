#pragma once

// The register space behind the sensor's SPI master, reached through the five
// sensor registers a mode's register map names: a command word goes into the
// transmit buffer, a write of the start trigger runs it, and a read takes its
// answer from the receive buffer.
//
// These take no operation gate: the camera's SPI operations hold it around
// them, and the custom function that patches SPI registers runs inside a
// sequence whose caller already holds it.

#include <cstdint>
#include <vector>

#include "config/records/error_record.h"
#include "config/records/mode_meta_data.h"
#include "device/tq720_usb_control.h"

namespace tessera {

// Writes `data_length` bytes of `value` (least significant first) at the
// device address given by `address_length` bytes of `address`. The two
// lengths sum to at most 3, else -1 before any register access.
int spi_write(tq720_usb_control& control, const std::vector<register_definition_t>& register_map, std::uint32_t address,
              std::uint8_t address_length, std::uint32_t value, std::uint8_t data_length, tq720_error_details_t* error);

// Places one command word (`byte_count`, the address bytes, the data bytes)
// and starts its transfer. -1 when the map lacks a register, the master is
// busy or the command word cannot hold the bytes; -7 when a register access
// fails, leaving what was written so far.
int spi_transfer(tq720_usb_control& control, const std::vector<register_definition_t>& register_map,
                 std::uint32_t address, std::uint8_t address_length, std::uint32_t value, std::uint8_t data_length,
                 std::uint8_t byte_count, tq720_error_details_t* error);

// Reads `data_length` (at most 4) bytes from the device address into `value`,
// least significant first; a data length of 0 reads 0. An address length
// above 3 is refused before any register access.
int spi_read(tq720_usb_control& control, const std::vector<register_definition_t>& register_map, std::uint32_t address,
             std::uint8_t address_length, std::uint32_t& value, std::uint8_t data_length, tq720_error_details_t* error);

}  // namespace tessera
