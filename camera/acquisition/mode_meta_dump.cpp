/*
 * Writes a mode's meta data to a stream as labelled text. print_mode_meta fixes the order of the
 * items and writes the single values itself, while lists and durations go through small helpers
 * that add the brackets or the unit.
 */
#include "acquisition/mode_meta_dump.h"

#include <ios>
#include <string_view>
#include <vector>

namespace tessera {
namespace {

// Every value followed by ", ", inside the brackets the caller writes.
template <typename T>
void print_values(std::ostream& out, const std::vector<T>& values) {
  // The separator also follows the last value, and an empty list prints nothing.
  for (const T& value : values) out << value << ", ";
}

template <typename T>
void print_list(std::ostream& out, std::string_view label, const std::vector<T>& values) {
  // The label brings its own colon and spacing; values 3 and 5 come out as [3, 5, ] after it.
  out << label << '[';
  print_values(out, values);
  out << "]\n";
}

// The value is printed unscaled, so it must already be in seconds.
void print_seconds(std::ostream& out, std::string_view label, float value) { out << label << value << " seconds\n"; }

}  // namespace

void print_mode_meta(std::ostream& out, const mode_meta_data_t& meta) {
  // std::hex stays set on the stream, so without std::dec the counts below would print in
  // hexadecimal too. The uid is not padded: 255 prints as 0xff.
  out << "uid: 0x" << std::hex << meta.uid << std::dec << '\n';
  out << "microframe_count: " << meta.uframe_count << '\n';
  out << "component_count: " << meta.component_count << '\n';
  out << "hardware_height: " << meta.hardware_height << '\n';
  out << "hardware_width: " << meta.hardware_width << '\n';
  print_list(out, "modulation_frequencies: ", meta.modulation_frequencies);
  print_list(out, "phase_steps: ", meta.phase_steps);
  print_seconds(out, "component_length: ", meta.component_length);
  print_seconds(out, "flush_reset_length: ", meta.flush_reset_length);
  print_seconds(out, "frame_dead_length: ", meta.frame_dead_length);
  print_seconds(out, "integration_length: ", meta.integration_length);
  print_seconds(out, "readout_length: ", meta.readout_length);
  print_seconds(out, "reset_length: ", meta.reset_length);
  print_seconds(out, "substrate_flush_length: ", meta.substrate_flush_length);
  print_seconds(out, "microframe_dead_length: ", meta.uframe_dead_length);
  out << "master_clock: " << meta.master_clock << '\n';
  out << "line_length : " << meta.line_length << '\n';
  out << "stream_type: " << meta.stream_type << '\n';
  out << "duformat    : " << meta.key101_value << '\n';
  print_list(out, "exttemp_location : ", meta.exttemp_location);
  out << "regs : [\n";
  for (const register_definition_t& entry : meta.register_map) {
    // A stream writes 8-bit integers as characters; the conversion to unsigned makes bit numbers
    // print as digits, so bits 7 to 0 end the line with [7:0].
    out << entry.name << ':' << entry.address << '[' << unsigned{entry.msb} << ':' << unsigned{entry.lsb} << "]\n";
  }
  out << "]\n";
  print_list(out, "exposure_uframes : ", meta.exposure_uframes);
  print_list(out, "temp_quadratic_params : ", meta.temp_quadratic_params);
}

}  // namespace tessera
