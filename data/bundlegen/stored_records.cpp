/*
 * Builds two kinds of stored record from JSON objects and checks them by reading them back.
 * Building turns the named fields into a payload, which a framing helper then wraps. Checking
 * hands the finished bytes to the tessera readers and compares what they return with the JSON. A
 * verify function therefore needs the same object its record was built from, and a mismatch is
 * thrown as a source_error that carries the file's name.
 */
#include "stored_records.h"

#include "config/record_keys.h"
#include "config/records/calibration_data.h"
#include "config/records/crc8.h"
#include "config/records/production_data.h"
#include "config/records/stored_record.h"
#include "record_schema.h"
#include "source_error.h"

namespace bundlegen {
namespace {

// Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void append_u32(bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The value is read as a signed 32-bit number and then reinterpreted, so -1 comes out as
// 0xFFFFFFFF.
std::uint32_t number(const json_file& file, const json& object, const char* field) {
  return static_cast<std::uint32_t>(to_int32(file, require(file, object, field), field));
}

// An absent field counts as false, so a source states it only to ask for a broken CRC.
bool corrupt_crc(const json_file& file, const json& object) {
  return object.contains("corrupt_crc") && require_bool(file, object, "corrupt_crc");
}

void fail(const json_file& file, const std::string& field, const std::string& message) {
  throw source_error(file.name, field, message);
}

}  // namespace

// The payload is a length byte, the serial, its CRC and three 32-bit numbers: n + 14 bytes for a
// serial of n characters.
bytes production_record(const json_file& file, const json& object) {
  const auto magic = require_text(file, object, "magic");
  if (magic != "RB" && magic != "RC") {
    fail(file, "magic", "must be \"RB\" or \"RC\"");
  }
  const auto serial = require_text(file, object, "serial_number");
  // The length has one byte in the payload, so 256 would be written as 0.
  if (serial.size() > 255) {
    fail(file, "serial_number", "holds more than 255 characters");
  }
  // Fills one byte more than the serial needs with the length; the copy then overwrites all but
  // the first. "AB" gives 2 2 2, then 2 'A' 'B'.
  bytes payload(serial.size() + 1, static_cast<std::uint8_t>(serial.size()));
  std::copy(serial.begin(), serial.end(), payload.begin() + 1);
  // The CRC covers the serial's characters and leaves out the length byte before them.
  auto crc = tessera::compute_crc8(payload.data() + 1, serial.size());
  if (corrupt_crc(file, object)) {
    // Inverting every bit gives a value that differs from the right CRC whatever that is.
    crc = static_cast<std::uint8_t>(~crc);
  }
  payload.push_back(crc);
  append_u32(payload, number(file, object, "prv_number"));
  append_u32(payload, number(file, object, "second_value"));
  append_u32(payload, number(file, object, "software_id"));
  return short_framed(magic, payload);
}

// The fields are packed as schema::calibration() lays them out, and the frame goes round the
// finished payload, so packing has to be complete before mp_framed is called.
bytes calibration_record(const json_file& file, const json& object) {
  msgpack_writer writer;
  pack_object(writer, file, object, schema::calibration(), {"kind", "calibration", "offset"});
  return mp_framed(writer.payload());
}

void verify_production_record(const json_file& file, const json& object, const bytes& record) {
  const auto [ok, data] = tessera::read_production_record(tessera::memory_block_source(record), nullptr);
  const auto serial = require_text(file, object, "serial_number");
  // The serial starts at offset 5, after four bytes of frame and the length byte. This reads as
  // many bytes as the source's serial has, before ok is looked at, so the record must come from
  // production_record for this object.
  const bool crc_valid = tessera::compute_crc8(record.data() + 5, serial.size()) == data.serial_crc;
  // The serial is compared up to its first NUL; without one, find gives npos and the whole text
  // counts. The CRC test fails when both flags are equal: a valid CRC belongs to a source without
  // corrupt_crc, an invalid one to a source with it.
  if (!ok || data.serial_number != serial.substr(0, serial.find('\0')) ||
      data.software_id != number(file, object, "software_id") ||
      data.prv_number != number(file, object, "prv_number") || crc_valid == corrupt_crc(file, object) ||
      data.raw != record) {
    fail(file, "(production record)", "does not read back as written");
  }
}

void verify_calibration_record(const json_file& file, const json& object, const bytes& record) {
  tq720_error_details_t error{};
  const auto [ok, calibration] = tessera::read_calibration_record(tessera::memory_block_source(record), &error);
  if (!ok) {
    fail(file, "(calibration record)", std::string("does not read back: ") + error.message);
  }
  // An absent list counts as zero entries and must read back as empty.
  const auto count = [&](const char* field) { return object.contains(field) ? object.at(field).size() : 0; };
  const bool same_shape = calibration.modes.size() == count("modes") &&
                          calibration.cyclic_errors.size() == count("cyclic_errors") &&
                          calibration.gradient_errors.size() == count("gradient_errors") &&
                          calibration.temperature_errors.size() == count("temperature_errors") &&
                          calibration.strings.size() == count("strings") && calibration.raw == record;
  // This has to come before the loop over the modes: equal counts are what keep
  // object.at("modes").at(index) in range, and with no modes the loop never looks the field up.
  if (!same_shape) {
    fail(file, "(calibration record)", "does not read back as written");
  }
  if (object.contains("intrinsics")) {
    const auto& intrinsics = object.at("intrinsics");
    // A field the source leaves out is expected to read back as 0.
    const auto value = [&](const char* field) {
      return intrinsics.contains(field) ? to_float(file, intrinsics.at(field), field) : 0.0f;
    };
    // Without a distortion list five zeros are expected; a stated list replaces them whole.
    std::vector<float> distortion(5, 0.0f);
    if (intrinsics.contains("distortion")) {
      distortion.clear();
      for (const auto& coefficient : intrinsics.at("distortion")) {
        distortion.push_back(to_float(file, coefficient, "distortion"));
      }
    }
    const auto& read = calibration.intrinsics;
    // Floats are compared exactly, with no tolerance. The distortion vectors must also agree in
    // length, so a source with fewer coefficients than the reader returns fails here.
    if (read.focal_x != value("focal_x") || read.focal_y != value("focal_y") || read.centre_x != value("centre_x") ||
        read.centre_y != value("centre_y") ||
        distortion != std::vector<float>(read.distortion.begin(), read.distortion.end())) {
      fail(file, "intrinsics", "do not read back as written");
    }
  }
  for (std::size_t index = 0; index < calibration.modes.size(); ++index) {
    const auto& mode = object.at("modes").at(index);
    const auto& read = calibration.modes[index];
    const auto indices = [&](const char* field) {
      return mode.contains(field) ? to_int32_list(file, mode.at(field), field) : std::vector<std::int32_t>{};
    };
    // Pointers keep the list of pairs from copying the index vectors. Order counts in the
    // comparison: 1, 2 does not match 2, 1.
    for (const auto& [table, field] : {std::pair{&read.cyclic_indices, "cyclic_indices"},
                                       std::pair{&read.gradient_indices, "gradient_indices"},
                                       std::pair{&read.temperature_indices, "temperature_indices"}}) {
      if (*table != indices(field)) {
        fail(file, std::string("modes.") + field, "do not read back as written");
      }
    }
    if (read.uid != to_int32(file, require(file, mode, "uid"), "uid")) {
      fail(file, "modes.uid", "does not read back as written");
    }
  }
}

}  // namespace bundlegen
