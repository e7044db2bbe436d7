/*
 * Checks a packed sequence record by reading its meta map back through the library and running its
 * actions against a simulated sensor. check_sequence leads: sequence_run refuses accesses that the
 * sensor map does not know and records the order of writes, and the register image it leaves is
 * then examined. A stop sequence must leave streaming off; a start sequence must switch it on
 * last. Where a start sequence carries a meta map, its register definitions and timing are
 * checked, and the registers left by the run must equal the values derived from it. The first
 * mismatch is thrown as a source_error.
 */
#include "sequence_check.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "config/bundle/stream_read_callable.h"
#include "config/sequence_file.h"
#include "device/action_interpreter.h"
#include "sim/mode_registers.h"
#include "sim/sensor_bus.h"
#include "sequence_recording.h"
#include "source_error.h"

namespace bundlegen {
namespace {

// Actions with this target reach the board's callables in sequence_run: set_io and i2c_write.
constexpr std::int32_t board_target = 3;

// Address and both bit bounds must agree: an access to bits 3..0 does not match a field of bits
// 7..0 at the same address.
const sim::register_field* exact_field(const std::vector<sim::register_field>& fields, std::uint32_t address,
                                       unsigned lsb, unsigned msb) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
    return field.address == address && field.lsb == lsb && field.msb == msb;
  });
  return found == fields.end() ? nullptr : &*found;
}

// Compares the address alone, for i2c_write, which carries no bit range.
bool has_register(const std::vector<sim::register_field>& fields, std::uint32_t address) {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return field.address == address; });
}

// Runs the actions on a bus image, refusing writes the sensor map does not
// know, and notes whether streaming was the last register write.
class sequence_run {
 public:
  // Starts from the reset values, so a register that the sequence leaves alone reads as after a
  // reset. The callables capture `this`, so the object must stay where it was built, and the file
  // and sensor map, held by reference, must outlive it.
  sequence_run(const json_file& file, const sim::sensor_map& sensor)
      : file_(file), sensor_(sensor), streaming_(sensor.at(sensor.streaming_field)) {
    bus_.sensor = sim::register_image(sensor.reset_values());
    tessera::callable_set sensor_set;
    sensor_set.set_register = [this](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t value) {
      require_field(address, lsb, msb, "set_register");
      note_write(address);
      return bus_.sensor.write_field(address, lsb, msb, value);
    };
    // Reports the awaited value as reached at once; what is checked is that the field exists.
    // Neither the image nor the write order changes.
    sensor_set.wait_register = [this](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t,
                                      float) {
      require_field(address, lsb, msb, "wait_register");
      return true;
    };
    tessera::callable_set board_set;
    board_set.set_io = [](std::uint32_t, std::uint8_t) { return true; };
    board_set.i2c_write = [this](std::uint8_t slave, std::uint32_t address, std::uint8_t, std::uint32_t value,
                                 std::uint8_t value_size, std::int8_t) {
      i2c_write(slave, address, value, value_size);
      return true;
    };
    tessera::callable_set sleep_set;
    sleep_set.sleep = [](std::int32_t) { return true; };
    interpreter_.install_set(sensor_target, sensor_set);
    interpreter_.install_set(board_target, board_set);
    interpreter_.install_set(tessera::action_interpreter::sleep_set, sleep_set);
    tessera::custom_function_map functions;
    for (const auto name : camera_custom_functions) {
      functions.emplace(name, [] { return true; });
    }
    interpreter_.replace_custom_functions(std::move(functions));
    interpreter_.replace_custom_functions_with_params(
        {{std::string(camera_custom_function_with_params), [](tessera::parameter_list) { return true; }}});
  }

  // Throws with the interpreter's message when an action fails. Errors found by the callables are
  // source_errors of their own.
  void run(const bytes& record) {
    tq720_error_details_t error{};
    if (!interpreter_.run_sequence_from_stream(tessera::memory_block_source(record), &error)) {
      throw source_error(file_.name, "actions", std::string("do not run: ") + error.message);
    }
  }

  const sim::register_image& sensor_image() const { return bus_.sensor; }
  // Compares positions in the write order. Streaming written third after two other writes gives 3
  // > 2, true; a further write elsewhere makes it 3 > 4, false. With no write at all both are 0
  // and the answer is false.
  bool streaming_written_last() const { return streaming_write_ > last_other_write_; }

 private:
  void require_field(std::uint32_t address, unsigned lsb, unsigned msb, const char* action) const {
    if (exact_field(sensor_.registers, address, lsb, msb) == nullptr) {
      throw source_error(file_.name, "actions",
                         fmt::format("{} of 0x{:04X} bits {}..{}, which the {} map does not have", action, address,
                                     msb, lsb, sensor_.sensor));
    }
  }

  // Takes two routes: the alias slave reaches the sensor's own registers, in 4-byte writes, and
  // other slaves must be devices in the sensor map with the matching value size. The bus image
  // changes after the checks have passed.
  void i2c_write(std::uint8_t slave, std::uint32_t address, std::uint32_t value, std::uint8_t value_size) {
    if (slave == sim::sensor_bus::sensor_alias_slave) {
      if (value_size != 4 || !has_register(sensor_.registers, address)) {
        throw source_error(file_.name, "actions",
                           fmt::format("i2c_write of {} bytes to sensor register 0x{:04X}, which the {} map does not "
                                       "have as a 32-bit register",
                                       value_size, address, sensor_.sensor));
      }
      note_write(address);
    } else {
      const auto* device = sensor_.find_device(slave);
      // The value must also fit its size: 0x1FF in one byte leaves 1 after the shift by 8 and is
      // refused. The test for less than 4 bytes comes first, since shifting a 32-bit value by 32
      // is undefined.
      if (device == nullptr || value_size != device->value_size || !has_register(device->registers, address) ||
          (value_size < 4 && value >> (8 * value_size) != 0)) {
        throw source_error(file_.name, "actions",
                           fmt::format("i2c_write of 0x{:X} to slave 0x{:02X} register 0x{:02X}, which the {} map "
                                       "does not have",
                                       value, slave, address, sensor_.sensor));
      }
      // A device write counts as another write, so one that follows streaming breaks the rule that
      // streaming comes last.
      ++writes_;
      last_other_write_ = writes_;
    }
    bus_.i2c_write(slave, address, value, value_size);
  }

  // Goes by address, so a write to any field in streaming's register counts as a streaming write.
  void note_write(std::uint32_t address) {
    ++writes_;
    (address == streaming_.address ? streaming_write_ : last_other_write_) = writes_;
  }

  const json_file& file_;
  const sim::sensor_map& sensor_;
  const sim::register_field& streaming_;
  sim::sensor_bus bus_;
  tessera::action_interpreter interpreter_;
  // Positions start at 1, which leaves 0 to mean that no such write has happened.
  std::uint64_t writes_ = 0;
  std::uint64_t streaming_write_ = 0;
  std::uint64_t last_other_write_ = 0;
};

// First compares the definitions present with the sensor map, then asks for the names that must be
// there. Either of the two frame line registers is enough.
void check_register_map(const json_file& file, const tessera::mode_meta_data_t& meta, const sim::sensor_map& sensor) {
  check_register_definitions(file.name, "meta.reg_define", meta.register_map, sensor, sensor_target);
  const auto defines = [&](const std::string& name) {
    return std::any_of(meta.register_map.begin(), meta.register_map.end(),
                       [&](const auto& definition) { return definition.name == name; });
  };
  for (const auto* name : {"integ_clk", "tagid", "streaming"}) {
    if (!defines(name)) {
      throw source_error(file.name, "meta.reg_define", std::string("lacks \"") + name + "\"");
    }
  }
  if (!defines("frame_length_line") && !defines("frame_su_line")) {
    throw source_error(file.name, "meta.reg_define", "lacks \"frame_length_line\" or \"frame_su_line\"");
  }
}

// One frequency per microframe, steps ascending within it, and a frame
// period that is a whole number of lines giving the nominal rate exactly.
void check_mode_timing(const json_file& file, const tessera::mode_meta_data_t& meta, double period,
                       const sim::register_values& values) {
  // A component count of 0 is refused here, before the modulo below divides by it. The size checks
  // also keep the indexing of both lists within bounds.
  const std::size_t components = meta.component_count;
  if (components == 0 || meta.uframe_count == 0 ||
      meta.modulation_frequencies.size() != components * meta.uframe_count ||
      meta.phase_steps.size() != meta.modulation_frequencies.size()) {
    throw source_error(file.name, "meta", "needs one frequency and one phase step per component of every microframe");
  }
  for (std::size_t index = 0; index < meta.phase_steps.size(); ++index) {
    // The first index of the same microframe: with 3 components, index 4 gives 4 - 1 = 3.
    const auto first = index - index % components;
    if (meta.modulation_frequencies[index] != meta.modulation_frequencies[first]) {
      throw source_error(file.name, "meta.modulation_frequencies", "change within a microframe");
    }
    // Equal neighbours are refused as well. The first step of a microframe is not compared with
    // the last of the one before.
    if (index != first && meta.phase_steps[index] <= meta.phase_steps[index - 1]) {
      throw source_error(file.name, "meta.phase_steps", "are not ascending within each microframe");
    }
  }
  // A register without an expected value counts as 0, so a mode that lacks one of the two line
  // counts still adds up.
  const auto value = [&](const char* name) {
    const auto found = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == name; });
    return found == values.end() ? 0u : found->second;
  };
  // The sensor's period is frame_length_line x line_length + frame_su_length:
  // it must be the period of the timing values, and in master-clock cycles
  // (set-up and frame lines of line_length_clk each) give the nominal rate.
  const auto nominal = std::llround(1.0 / period);
  const auto clock = std::llround(meta.master_clock);
  const auto lines = static_cast<long long>(value("frame_length_line")) + value("frame_su_line");
  // Whole numbers, so that the test below is exact: 1000 lines of 2000 clocks are 2,000,000
  // clocks, and at 50 frames per second that is a 100,000,000 Hz clock.
  const auto frame_clocks = lines * value("line_length_clk");
  const auto sensor_period = value("frame_length_line") * static_cast<double>(meta.line_length) + meta.frame_su_length;
  // A period above two seconds rounds to a rate of 0 and is refused. The two periods may differ by
  // a hundredth of a line, 0.2 µs for a line of 20 µs, which leaves room for single-precision
  // rounding.
  if (nominal <= 0 || frame_clocks * nominal != clock ||
      std::abs(sensor_period - period) > 0.01 * static_cast<double>(meta.line_length)) {
    throw source_error(file.name, "meta",
                       fmt::format("timing gives {} lines of {} clocks ({} s, the timing values {} s), not exactly {} "
                                   "frames per second at {} Hz",
                                   lines, value("line_length_clk"), sensor_period, period, nominal, clock));
  }
}

}  // namespace

// The clock and the lengths go through as_written: 0.1f widened directly would be 0.100000001...,
// while by way of the text "0.1" it becomes the double 0.1. Frequencies and phase steps are
// widened as they are.
sim::mode_facts facts_of(const tessera::mode_meta_data_t& meta) {
  // The library reads single precision; the shortest decimal form of each
  // figure is the one its source wrote.
  const auto as_written = [](float value) { return std::stod(fmt::format("{}", value)); };
  sim::mode_facts mode;
  mode.uid = meta.uid;
  mode.width = meta.hardware_width;
  mode.height = meta.hardware_height;
  mode.components = meta.component_count;
  mode.microframes = meta.uframe_count;
  mode.stream_type = meta.stream_type;
  mode.frequencies.assign(meta.modulation_frequencies.begin(), meta.modulation_frequencies.end());
  mode.phase_steps.assign(meta.phase_steps.begin(), meta.phase_steps.end());
  mode.master_clock = as_written(meta.master_clock);
  mode.integration_length = as_written(meta.integration_length);
  mode.component_length = as_written(meta.component_length);
  mode.uframe_dead_length = as_written(meta.uframe_dead_length);
  mode.frame_dead_length = as_written(meta.frame_dead_length);
  mode.frame_su_length = as_written(meta.frame_su_length);
  mode.line_length = as_written(meta.line_length);
  return mode;
}

// Name, address and both bit bounds must agree with the sensor map. Without a `target` the
// definition's target is not compared. An empty list passes.
void check_register_definitions(const std::string& file, const std::string& field,
                                const std::vector<tessera::register_definition_t>& definitions,
                                const sim::sensor_map& sensor, std::optional<std::int32_t> target) {
  for (const auto& definition : definitions) {
    // Shipped register maps spell the general enable register both ways.
    const auto* known = sensor.find(definition.name == "genaral_enable" ? "general_enable" : definition.name);
    if (known == nullptr || (target && definition.target != *target) || known->address != definition.address ||
        known->lsb != definition.lsb || known->msb != definition.msb) {
      throw source_error(file, field,
                         fmt::format("\"{}\" (target {}, 0x{:04X} bits {}..{}) is not a register of the {} map",
                                     definition.name, definition.target, definition.address, definition.msb,
                                     definition.lsb, sensor.sensor));
    }
  }
}

// Reads the record as the library does, so the later checks see its single-precision figures and
// not the JSON source's.
tessera::mode_meta_data_t read_back_meta(const json_file& file, const bytes& record) {
  tq720_error_details_t error{};
  auto [ok, meta] = tessera::read_sequence_meta_data(tessera::memory_block_source(record), &error);
  if (!ok) {
    throw source_error(file.name, "meta", std::string("does not read back: ") + error.message);
  }
  return meta;
}

// Returns the meta map as read back, which is empty for a stop sequence and for a start sequence
// that carries none.
tessera::mode_meta_data_t check_sequence(const json_file& file, const bytes& record, const sim::sensor_map& sensor,
                                         sequence_role role) {
  const auto meta = read_back_meta(file, record);
  // A meta map equal to a default-constructed one counts as absent.
  const bool has_meta = !(meta == tessera::mode_meta_data_t{});
  if (role == sequence_role::stop && has_meta) {
    throw source_error(file.name, "meta", "must be empty in a stop sequence");
  }
  sequence_run run(file, sensor);
  // Has to come before the sensor image is read below, since the image shows the registers as the
  // actions left them.
  run.run(record);
  const auto& streaming = sensor.at(sensor.streaming_field);
  const auto streams = run.sensor_image().read_field(streaming.address, streaming.lsb, streaming.msb);
  if (role == sequence_role::stop) {
    if (streams != 0) {
      throw source_error(file.name, "actions", "leave the sensor streaming");
    }
    return meta;
  }
  if (streams != 1 || !run.streaming_written_last()) {
    throw source_error(file.name, "actions", "must set \"streaming\" after every other register write");
  }
  // Without a meta map there is nothing to derive register values from, so the streaming checks
  // are the last ones.
  if (!has_meta) {
    return meta;
  }
  check_register_map(file, meta, sensor);
  const auto mode = facts_of(meta);
  const auto values = sim::expected_registers(sim::settings_of(mode, sensor, meta.dutof_mode));
  check_mode_timing(file, meta, mode.nominal_period(), values);
  for (const auto& [name, expected] : values) {
    const auto* field = sensor.find(name);
    if (field == nullptr) {
      throw source_error(file.name, "meta", "needs register \"" + name + "\", which the " + sensor.sensor +
                                                " map does not have");
    }
    // A register that the actions did not write still holds its reset value, and passes if that is
    // the value expected.
    const auto left = run.sensor_image().read_field(field->address, field->lsb, field->msb);
    if (left != expected) {
      throw source_error(file.name, "actions",
                         fmt::format("leave \"{}\" at {}, the meta map gives {}", name, left, expected));
    }
  }
  return meta;
}

}  // namespace bundlegen
