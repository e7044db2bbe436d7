#pragma once

// The camera's custom functions, called by name from a mode's register
// sequences, and the checker that turns their text parameters into values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/records/mode_meta_data.h"
#include "device/callable_set.h"
#include "device/tq720_usb_control.h"

namespace tessera {

// Parameter type codes as the sequences' callers list them.
enum class custom_parameter_type : std::int32_t { integer = 1, floating_point = 2, text = 3 };

// One checked parameter: an integer, a float, or the parameter's own text
// (a view into the caller's texts, valid while they are).
using custom_parameter = std::variant<std::int32_t, float, std::string_view>;

// Checks each text against its type code, in order, and converts it:
// integers are "0", a decimal without leading zero or "0x" with upper-case
// hexadecimal digits, and must fit a signed 32-bit value ("0x" alone does
// not); floats have digits
// on both sides of one point and must fit a float. Logs at error level and
// answers nothing on the first failure: "size mismatch" (counts differ),
// "Out of specification parameters" (text does not match its type),
// "parameter is not applicable" (unknown type code), "Abnormal parameter"
// (value out of range).
std::optional<std::vector<custom_parameter>> parse_custom_function_parameters(const std::vector<std::string>& texts,
                                                                              std::span<const std::int32_t> types);

// "set_spi_registers": writes the SPI register entries of the user-data
// blocks with the key given as parameters {any integer, key high, key low}
// (no parameters: key 0x0000), through the mode's register map. An entry
// whose mask is not 0xFF keeps the register's bits outside the mask (read,
// then written). True at once without user data; false, with the reason
// logged, at the first refusal; entries written before stay written.
bool set_spi_registers(tq720_usb_control& control, const std::vector<register_definition_t>& register_map,
                       std::span<const std::uint8_t> user_data, const parameter_list& parameters);

}  // namespace tessera
