/*
 * Turns the text parameters of a named action into typed values and uses them to write user-data
 * entries into SPI registers. The action from make_set_spi_registers_action calls
 * set_spi_registers, which takes a key from the checked parameters, extracts the entries for it
 * and patches the registers one after another. A bad parameter travels as a check outcome up to
 * the parser, which logs it and gives up the whole list. Two further camera methods stand apart
 * from this path: one latches a failure and powers the module down, the other builds the decoders
 * for a mode's meta data.
 */
#include "camera/custom_functions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "camera/spi_access.h"
#include "camera/tq720_camera.h"
#include "camera/user_data.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::string_view hexadecimal_prefix = "0x";

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_hexadecimal_digit(char c) { return is_decimal_digit(c) || (c >= 'A' && c <= 'F'); }
bool all_decimal(std::string_view text) { return std::all_of(text.begin(), text.end(), is_decimal_digit); }

// "0", or a decimal number without a leading zero.
bool is_decimal_integer(std::string_view text) {
  // "0" needs its own case because the leading-zero rule would refuse it. "10" passes; "007", "-5"
  // and the empty text do not, so no sign is ever accepted.
  return text == "0" || (!text.empty() && text.front() != '0' && all_decimal(text));
}

// "0x" and upper-case hexadecimal digits; "0x" alone matches but does not
// convert.
bool is_hexadecimal_integer(std::string_view text) {
  return text.starts_with(hexadecimal_prefix) &&
         std::all_of(text.begin() + hexadecimal_prefix.size(), text.end(), is_upper_hexadecimal_digit);
}

// Digits, one point, digits.
bool is_decimal_fraction(std::string_view text) {
  const auto point = text.find('.');
  // A point at either end is refused, so ".5" and "5." fail while "0.5" passes. A second point
  // fails too: "1.2.3" splits into "1" and "2.3", and the latter is not all digits.
  return point != std::string_view::npos && point != 0 && point + 1 != text.size() &&
         all_decimal(text.substr(0, point)) && all_decimal(text.substr(point + 1));
}

// Converts the whole of `digits`; nothing when it does not fit T.
template <class T, class... Format>
std::optional<T> convert(std::string_view digits, Format... format) {
  T value{};
  // The trailing arguments are what std::from_chars expects for T: a base for integers, a
  // chars_format for floats.
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value, format...);
  // Success alone is not enough, since from_chars stops quietly at the first character it cannot
  // use; the end pointer must have reached the end of the text.
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Keeps a text of the wrong form (out_of_specification) apart from one of the right form that does
// not convert (abnormal), because the two are logged differently.
enum class check { accepted, out_of_specification, abnormal, not_applicable };

struct checked {
  check outcome;
  custom_parameter value;
};

// The form is tested before the conversion. "0x1F" is no decimal integer because of its leading
// zero, so it takes the second branch and gives 31; "0x1f" fails both tests.
checked check_integer(std::string_view text) {
  std::optional<std::int32_t> value;
  if (is_decimal_integer(text)) {
    value = convert<std::int32_t>(text, 10);
  } else if (is_hexadecimal_integer(text)) {
    // The prefix is cut off because from_chars does not accept "0x" in base 16. The digits are
    // read as a positive number, so "0x80000000" (2147483648) is abnormal and not a negative
    // value.
    value = convert<std::int32_t>(text.substr(hexadecimal_prefix.size()), 16);
  } else {
    return {check::out_of_specification, {}};
  }
  if (!value) return {check::abnormal, {}};
  return {check::accepted, *value};
}

checked check_float(std::string_view text) {
  if (!is_decimal_fraction(text)) return {check::out_of_specification, {}};
  // The fixed format matches the form just checked, which has no exponent and no sign.
  const auto value = convert<float>(text, std::chars_format::fixed);
  if (!value) return {check::abnormal, {}};
  return {check::accepted, *value};
}

// The code is cast unchecked; a number outside the enumeration matches no case and leaves the
// switch as not_applicable. Text is accepted as it is, and its view still points into the caller's
// string.
checked check_parameter(std::string_view text, std::int32_t type) {
  switch (static_cast<custom_parameter_type>(type)) {
    case custom_parameter_type::integer:
      return check_integer(text);
    case custom_parameter_type::floating_point:
      return check_float(text);
    case custom_parameter_type::text:
      return {check::accepted, text};
  }
  return {check::not_applicable, {}};
}

void log_refusal(check outcome) {
  switch (outcome) {
    case check::out_of_specification:
      log_error("Out of specification parameters");
      break;
    case check::abnormal:
      log_error("Abnormal parameter");
      break;
    case check::not_applicable:
      log_error("parameter is not applicable");
      break;
    case check::accepted:
      break;
  }
}

// Patches one register from a user-data entry.
bool write_user_data_entry(tq720_usb_control& control, const std::vector<register_definition_t>& register_map,
                           const user_data_entry& entry) {
  constexpr std::uint32_t full_mask = 0xFF;
  constexpr std::uint32_t read_bit = 0x80;
  log_debug("[UserData] : address        : 0x{:08x}", entry.address);
  log_debug("[UserData] : data           : 0x{:08x}", entry.data);
  log_debug("[UserData] : data_mask      : 0x{:08x}", entry.data_mask);
  log_debug("[UserData] : data_length    : 0x{:02x}", entry.data_length);
  log_debug("[UserData] : address_length : 0x{:02x}", entry.address_length);

  tq720_error_details_t error{0, error_text::success};
  std::uint32_t register_value = 0;
  std::uint32_t new_value = entry.data;
  // A full mask replaces the whole value, so the read is skipped; register_value then stays 0, and
  // the last debug line shows 0 as the old value.
  if (entry.data_mask != full_mask) {
    if (spi_read(control, register_map, entry.address | read_bit, entry.address_length, register_value,
                 entry.data_length, &error) != 0) {
      log_error("[custom function] spi register read error : {} ", error.message);
      return false;
    }
    // Worked example: register 0xC3, data 0x5A and mask 0x0F keep 0xC0, take 0x0A and write 0xCA.
    const std::uint32_t kept = register_value & ~entry.data_mask;
    const std::uint32_t written = entry.data & entry.data_mask;
    new_value = written | kept;
    log_debug(
        "[custom function] register val 0x{:08x} / write val 0x{:08x} / mask 0x{:08x}=> [ masked register val "
        "0x{:08x} | masked write val 0x{:08x}]",
        register_value, entry.data, entry.data_mask, kept, written);
  }
  log_debug("[custom function] register setting change 0x{:08x} => 0x{:08x} ", register_value, new_value);
  // The same address serves both transfers: the read bit is set for the read above and cleared
  // here, whatever the entry holds in that bit.
  if (spi_write(control, register_map, entry.address & ~read_bit, entry.address_length, new_value, entry.data_length,
                &error) != 0) {
    log_error("[custom function] spi register write error : {} ", error.message);
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<custom_parameter>> parse_custom_function_parameters(const std::vector<std::string>& texts,
                                                                              std::span<const std::int32_t> types) {
  // Checked first because the loop indexes both lists with the same n.
  if (texts.size() != types.size()) {
    log_error("size mismatch");
    return std::nullopt;
  }
  std::vector<custom_parameter> values;
  values.reserve(texts.size());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    auto [outcome, value] = check_parameter(texts[n], types[n]);
    // One refused text discards the values converted so far, so a caller never sees a partial
    // list.
    if (outcome != check::accepted) {
      log_refusal(outcome);
      return std::nullopt;
    }
    values.push_back(value);
  }
  return values;
}

bool set_spi_registers(tq720_usb_control& control, const std::vector<register_definition_t>& register_map,
                       std::span<const std::uint8_t> user_data, const parameter_list& parameters) {
  // Returns before the parameters are looked at, so even malformed ones succeed when there is no
  // user data.
  if (user_data.empty()) return true;
  std::uint8_t key_high = 0;
  std::uint8_t key_low = 0;
  if (!parameters.empty()) {
    // The first value is checked but carries nothing.
    static constexpr std::array<std::int32_t, 3> types{1, 1, 1};
    const auto values = parse_custom_function_parameters(parameters, types);
    if (!values) return false;
    // std::get cannot throw here: three integer type codes were asked for, so an accepted list
    // holds three integers. The cast keeps the low eight bits of each.
    key_high = static_cast<std::uint8_t>(std::get<std::int32_t>((*values)[1]));
    key_low = static_cast<std::uint8_t>(std::get<std::int32_t>((*values)[2]));
  }
  tq720_error_details_t error{0, error_text::success};
  const auto [found, entries] = extract_user_data(user_data, key_high, key_low, &error);
  if (!found) {
    log_error("[custom function] extract user_data fail : {} ", error.message);
    return false;
  }
  // all_of stops at the first entry that fails, so the entries after it are not attempted; an
  // empty list counts as success.
  return std::all_of(entries.begin(), entries.end(),
                     [&](const user_data_entry& entry) { return write_user_data_entry(control, register_map, entry); });
}

custom_function_with_params tq720::make_set_spi_registers_action(std::uint32_t uid,
                                                                 std::vector<std::uint8_t> user_data) {
  // The action owns its copy of the user data, so a later import shows only in actions made after
  // it. The register map is looked up at each call instead. It captures this, so it must not
  // outlive the camera.
  return [this, uid, user_data = std::move(user_data)](parameter_list parameters) {
    return set_spi_registers(*control_, handler_->configuration_for_uid(uid).mode_meta.register_map, user_data,
                             parameters);
  };
}

void tq720::emergency_shutdown(std::int32_t code, const char* text) {
  log_warning("Emergency shutdown is called");
  // Whoever finds the module powered down finds the failure latched: a stop
  // then leaves the sensor alone.
  latch_.set(code, text);
  // The failure is latched even for a disconnected module; only the power-down is skipped.
  if (is_disconnected()) return;
  control_->power_down();
}

meta_slot_t tq720::make_meta_decoding(const configuration_data_t& configuration) {
  // Parser and part reader are built from one settings value, so the two cannot disagree about the
  // layout they decode.
  const meta_decoder_settings settings = handler_->decoder_settings(properties_.decoder_switches(), configuration);
  return {settings.meta_kind, make_meta_data_parser(settings), make_part_uid_reader(settings), configuration.uid};
}

}  // namespace tessera
