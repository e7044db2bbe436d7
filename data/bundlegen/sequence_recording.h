#pragma once

// Every action a sequence file runs, recorded as the library's action
// interpreter hands it to the device instead of being sent.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json_source.h"
#include "msgpack_writer.h"

namespace bundlegen {

// The custom functions a camera offers its sequences; any other name fails
// on the device.
inline constexpr std::array<std::string_view, 2> camera_custom_functions{"patch_configuration", "update_uid"};
inline constexpr std::string_view camera_custom_function_with_params = "set_spi_registers";

// The target of the sensor's register actions.
inline constexpr std::int32_t sensor_target = 1;

struct recorded_action {
  std::string type;  // the callable's name: "set_register", "i2c_write", "custom_function", …
  std::int32_t target = 0;
  std::vector<std::uint64_t> operands;  // in the callable's order; floats by their bits
  std::vector<std::string> names;       // a custom function's name and parameters

  bool operator==(const recorded_action&) const = default;
};

// Runs the sequence record through the library's interpreter with every
// callable recording; throws a source_error naming the file when it does not
// run.
std::vector<recorded_action> record_actions(const json_file& file, const bytes& record);

}  // namespace bundlegen
