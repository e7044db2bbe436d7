#include "camera/custom_functions.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::string_view hexadecimal_prefix = "0x";

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_hexadecimal_digit(char c) { return is_decimal_digit(c) || (c >= 'A' && c <= 'F'); }
bool all_decimal(std::string_view text) { return std::all_of(text.begin(), text.end(), is_decimal_digit); }

// "0", or a decimal number without a leading zero.
bool is_decimal_integer(std::string_view text) {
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
  return point != std::string_view::npos && point != 0 && point + 1 != text.size() &&
         all_decimal(text.substr(0, point)) && all_decimal(text.substr(point + 1));
}

// Converts the whole of `digits`; nothing when it does not fit T.
template <class T, class... Format>
std::optional<T> convert(std::string_view digits, Format... format) {
  T value{};
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value, format...);
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

enum class check { accepted, out_of_specification, abnormal, not_applicable };

struct checked {
  check outcome;
  custom_parameter value;
};

checked check_integer(std::string_view text) {
  std::optional<std::int32_t> value;
  if (is_decimal_integer(text)) {
    value = convert<std::int32_t>(text, 10);
  } else if (is_hexadecimal_integer(text)) {
    value = convert<std::int32_t>(text.substr(hexadecimal_prefix.size()), 16);
  } else {
    return {check::out_of_specification, {}};
  }
  if (!value) return {check::abnormal, {}};
  return {check::accepted, *value};
}

checked check_float(std::string_view text) {
  if (!is_decimal_fraction(text)) return {check::out_of_specification, {}};
  const auto value = convert<float>(text, std::chars_format::fixed);
  if (!value) return {check::abnormal, {}};
  return {check::accepted, *value};
}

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

}  // namespace

std::optional<std::vector<custom_parameter>> parse_custom_function_parameters(const std::vector<std::string>& texts,
                                                                              std::span<const std::int32_t> types) {
  if (texts.size() != types.size()) {
    log_error("size mismatch");
    return std::nullopt;
  }
  std::vector<custom_parameter> values;
  values.reserve(texts.size());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    auto [outcome, value] = check_parameter(texts[n], types[n]);
    if (outcome != check::accepted) {
      log_refusal(outcome);
      return std::nullopt;
    }
    values.push_back(value);
  }
  return values;
}

}  // namespace tessera
