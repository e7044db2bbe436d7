#pragma once

#include "json_source.h"
#include "msgpack_writer.h"

namespace bundlegen {

// "RB"/"RC" production record from {magic, serial_number, prv_number,
// second_value, software_id[, corrupt_crc]}; the serial CRC is computed
// (and deliberately broken when corrupt_crc is true).
bytes production_record(const json_file& file, const json& object);

// "MP" calibration record from its named source.
bytes calibration_record(const json_file& file, const json& object);

// Reads each record back with the library's readers and compares what the
// source states; throws a source_error naming the file otherwise.
void verify_production_record(const json_file& file, const json& object, const bytes& record);
void verify_calibration_record(const json_file& file, const json& object, const bytes& record);

}  // namespace bundlegen
