#pragma once
// What tq720_info prints and writes for the connected camera modules.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "config/configuration_handler.h"
#include "device/tq720_enumerator.h"
#include "tq/win32/regular_file.h"

namespace tessera {

// A tab, then each byte as two lower-case hex digits and a space, sixteen to
// a line, every line starting with a tab; ends with a line feed.
void print_hex_dump(const std::vector<std::uint8_t>& bytes, std::ostream& out);

// "Available configurations:" and, once the handler has loaded the modes of
// `software_id`, every calibrated one in the handler's order; "\tFailure" on
// `err` when the load fails.
void print_configurations(tq720_configuration_handler& handler, const sequence_meta_reader& meta_reader,
                          const device_calibration& calibration, std::uint32_t software_id, std::ostream& out,
                          std::ostream& err);

// Replaces the file `name` with the bytes at once (the old file stays whole
// when the write fails); a symbolic link at the name is refused. On failure
// errno tells why.
tq::win32::file_save write_binary_file(const std::vector<std::uint8_t>& bytes, const std::string& name);

// One device's block: identity, firmware, calibrated modes and both raw
// records (dumped and written to "production.bin" and "calibration.bin").
// False when the block could not be completed: a library error (reported
// with the control path, the block then closed) or a file not written.
bool print_device_block(tq720_enumerator& enumerator, const tq720_device_t& device, std::ostream& out,
                        std::ostream& err);

// Reports every connected module. 0 when all blocks were complete, 1 when
// one was not, -1 when the device list could not be obtained.
int run_info(std::ostream& out, std::ostream& err);

}  // namespace tessera
