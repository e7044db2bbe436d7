/*
 * Prints a text report on each connected camera module and saves its raw production and
 * calibration records to files. run_info starts the enumerator, takes the device list and passes
 * each device to print_device_block, which opens a control object for that device and reads the
 * records through the enumerator. The parsed calibration and the software id from the production
 * record then decide which modes are listed. Report text goes to one stream and failure messages
 * to another, and a failure in one device's block still lets the next device be reported.
 */
#include "device_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>

#include "config/configuration_handler.h"
#include "device/tq720_usb_control.h"
#include "processing/calibration_tables.h"

namespace tessera {
namespace {

constexpr const char* block_rule = "--------------------------";

// Where the modules keep their records, as every tq720 module is built.
constexpr std::uint64_t eeprom_size = 2048;
constexpr std::uint8_t sensor_slave = 16;
constexpr std::uint32_t production_offset = 0;
constexpr std::uint32_t calibration_offset = 64;

// The text must be a zero-terminated string and not null; the quotes make an empty value visible.
void print_quoted(const char* label, const char* text, std::ostream& out) {
  out << '\t' << label << '"' << text << '"' << std::endl;
}

void print_identity(const tq720_device_t& device, std::ostream& out) {
  out << block_rule << std::endl << "Device info:" << std::endl << std::endl;
  // The hex setting stays on a stream until it is changed, so dec is restored before the decimal
  // fields that follow. No padding is set: 0x04b4 prints as 0x4b4.
  out << "\tvid: 0x" << std::hex << device.vid << std::dec << std::endl;
  out << "\tpid: 0x" << std::hex << device.pid << std::dec << std::endl;
  out << "\trevision: " << static_cast<std::int32_t>(device.revision) << std::endl;
  out << "\tprv: " << static_cast<std::int32_t>(device.prv) << std::endl;
  print_quoted("serial number: ", device.serial_number, out);
  print_quoted("control path: ", device.control_path, out);
  print_quoted("stream path: ", device.stream_path, out);
}

void print_firmware(tq720_usb_control& control, std::ostream& out, std::ostream& err) {
  out << std::endl << "Firmware:" << std::endl << std::endl;
  // The names bind by position, so their order must match the returned type's: minor comes before
  // major here, although the version is printed major first.
  const auto [bus_width, minor, major, valid] = control.get_firmware_version();
  if (valid == 0) {
    err << "\tFailure" << std::endl;
    return;
  }
  // Widening to unsigned prints a number where a byte-sized field would print as a character; the
  // braces reject a conversion that could lose bits.
  out << "\tVersion: " << unsigned{major} << "." << unsigned{minor} << std::endl;
  out << "\tBus width: " << unsigned{bus_width} << " bits" << std::endl;
}

void print_configuration(const configuration_data_t& configuration, std::ostream& out) {
  out << "\tuid: 0x" << std::hex << configuration.uid << std::dec << std::endl;
  print_quoted("name: ", configuration.name.c_str(), out);
  out << "\tunambiguous_range: " << configuration.effective_unambiguous_range << std::endl;
  out << "\tresolution: " << static_cast<std::int32_t>(configuration.region_of_interest.width) << " x "
      << static_cast<std::int32_t>(configuration.region_of_interest.height) << std::endl;
  out << "\tnominal framerate: " << configuration.user_frame_rate << std::endl;
  out << std::endl;
}

// The confirmation is printed only once the file holds every byte.
bool dump_record(const char* title, const std::vector<std::uint8_t>& raw, const char* kind, const char* file,
                 std::ostream& out, std::ostream& err) {
  out << std::endl << title << std::endl << std::endl;
  // The dump comes before the write, so the bytes are in the report even when the file fails.
  print_hex_dump(raw, out);
  const tq::win32::file_save saved = write_binary_file(raw, file);
  if (saved == tq::win32::file_save::link_refused) {
    err << "tq720_info: cannot write '" << file << "': it is a symbolic link, which is not followed" << std::endl;
    return false;
  }
  if (saved != tq::win32::file_save::saved) {
    const int reason = errno;
    err << "tq720_info: cannot write '" << file << "': " << std::strerror(reason) << std::endl;
    return false;
  }
  out << "binary " << kind << " data written to '" << file << "'" << std::endl;
  return true;
}

}  // namespace

void print_configurations(tq720_configuration_handler& handler, const sequence_meta_reader& meta_reader,
                          const device_calibration& calibration, std::uint32_t software_id, std::ostream& out,
                          std::ostream& err) {
  out << std::endl << "Available configurations:" << std::endl << std::endl;
  if (!handler.load_configurations(meta_reader, calibration, software_id, nullptr)) {
    err << "\tFailure" << std::endl;
    return;
  }
  for (const std::uint32_t uid : handler.uids()) {
    const auto& configuration = handler.configuration_for_uid(uid);
    if (configuration.is_calibrated) print_configuration(configuration, out);
  }
}

void print_hex_dump(const std::vector<std::uint8_t>& bytes, std::ostream& out) {
  static constexpr char digits[] = "0123456789abcdef";
  out << '\t';
  std::size_t on_line = 0;
  for (const std::uint8_t byte : bytes) {
    // High half first: 0xa7 prints as "a7 ".
    out << digits[byte >> 4] << digits[byte & 0x0f] << ' ';
    // The break follows the sixteenth byte at once: 20 bytes give lines of 16 and 4, exactly 16
    // give a full line and then one holding only the tab, and no bytes give just the tab.
    if (++on_line == 16) {
      out << std::endl << '\t';
      on_line = 0;
    }
  }
  out << std::endl;
}

tq::win32::file_save write_binary_file(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // The names are fixed, so a link there was put by someone else: it is
  // refused rather than followed to overwrite the file it names.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The view carries an explicit length, so zero bytes in a record do not cut it short.
  return tq::win32::replace_file(name, text, tq::win32::link_at_name::refuse);
}

bool print_device_block(tq720_enumerator& enumerator, const tq720_device_t& device, std::ostream& out,
                        std::ostream& err) {
  // Declared outside the try so that the handler below can still name the device.
  const std::string control_path = device.control_path;
  try {
    print_identity(device, out);
    // Created after the identity is printed, so a device that cannot be opened is still identified
    // in the report.
    tq720_usb_control control(control_path, eeprom_size, sensor_slave, production_offset, calibration_offset);
    print_firmware(control, out, err);
    const auto calibration = enumerator.get_calibration_data(control_path);
    // Tables that fail to parse leave only the stored modes calibrated.
    const auto tables = parse_calibration_error_tables(calibration, nullptr).second;
    tq720_configuration_handler handler("");
    const auto production = enumerator.get_production_data(control_path);
    // Captures the control by reference; that object is declared earlier in this scope and so
    // outlives both this reader and the handler.
    const sequence_meta_reader meta_reader = [&control](std::span<const std::uint8_t> bytes) {
      return control.read_meta_data_from_memory(bytes);
    };
    print_configurations(handler, meta_reader, to_device_calibration(tables), production.software_id, out, err);
    // Both records are written before the results are combined, so a failed production file does
    // not keep the calibration file from being written.
    const bool production_written =
        dump_record("Production data:", production.raw, "production", "production.bin", out, err);
    const bool calibration_written =
        dump_record("Calibration data:", calibration.raw, "calibration", "calibration.bin", out, err);
    out << block_rule << std::endl;
    return production_written && calibration_written;
  } catch (const std::exception& e) {
    err << "tq720_info: " << control_path << ": " << e.what() << std::endl;
    // Closes the block on the error path too, so the next device's report starts after a rule.
    out << block_rule << std::endl;
    return false;
  }
}

int run_info(std::ostream& out, std::ostream& err) {
  try {
    const auto enumerator = std::make_unique<tq720_enumerator>(nullptr, nullptr, nullptr, std::string{});
    enumerator->start(nullptr);
    tq720_device_t** list = nullptr;
    std::size_t count = 0;
    if (!enumerator->get_device_list(&list, &count, nullptr)) {
      err << "Failed to list devices" << std::endl;
      return -1;
    }
    bool complete = true;
    for (std::size_t i = 0; i < count; ++i) {
      // The call stands left of the && so that it runs for every device. With three devices and a
      // failure in the second, the third is still reported and the result is 1.
      complete = print_device_block(*enumerator, *list[i], out, err) && complete;
      // Released only after its block, which reads the device's fields; the list itself goes after
      // the loop has used its last entry.
      tq720_enumerator::release_device(list[i]);
    }
    tq720_enumerator::release_device_list(list);
    return complete ? 0 : 1;
  } catch (const std::exception& e) {
    // Reached by errors from creating or starting the enumerator or from listing; library errors
    // within a device's block are already handled there.
    err << "tq720_info: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace tessera
