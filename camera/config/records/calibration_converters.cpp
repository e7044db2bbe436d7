#include <span>

#include "config/record_keys.h"
#include "config/records/calibration_data.h"
#include "config/records/error_record.h"

namespace tessera::calibration_converters {
namespace {

namespace keys = record_keys::calibration;

std::int32_t to_calibration_key(const msgpack::object& key) {
  const auto value = key.as<std::int32_t>();
  return value >= 0 && value <= keys::largest_key ? value : -1;
}

bool is(const msgpack::object& object, msgpack::type::object_type type, tq720_error_details_t* error) {
  if (object.type != type) {
    set_error(error, -3, error_text::parse_failed);
    return false;
  }
  return true;
}

std::span<const msgpack::object_kv> map_entries(const msgpack::object& object) {
  return {object.via.map.ptr, object.via.map.size};
}

std::span<const msgpack::object> array_elements(const msgpack::object& object) {
  return {object.via.array.ptr, object.via.array.size};
}

template <typename Element>
bool read_array(const msgpack::object& object, std::vector<Element>& destination, tq720_error_details_t* error) {
  if (!is(object, msgpack::type::ARRAY, error)) {
    return false;
  }
  for (const auto& element : array_elements(object)) {
    destination.push_back(element.template as<Element>());
  }
  return true;
}

// Kinds whose listed values are 0 and 1; anything else is -1.
std::int32_t zero_one_kind(const msgpack::object& object) {
  const auto kind = object.as<std::int32_t>();
  return kind == 0 || kind == 1 ? kind : -1;
}

// An array of maps, each converted by `convert`; the first failure fails all.
template <typename Entry, typename Converter>
bool read_entries(const msgpack::object& object, std::vector<Entry>& destination, Converter convert,
                  tq720_error_details_t* error) {
  if (!is(object, msgpack::type::ARRAY, error)) {
    return false;
  }
  for (const auto& element : array_elements(object)) {
    auto entry = convert(element, error);
    if (!entry) {
      return false;
    }
    destination.push_back(std::move(*entry));
  }
  return true;
}

template <typename Value, typename Converter>
bool read_nested(const msgpack::object& object, Value& destination, Converter convert,
                 tq720_error_details_t* error) {
  auto value = convert(object, error);
  if (!value) {
    return false;
  }
  destination = std::move(*value);
  return true;
}

}  // namespace

std::optional<intrinsics_t> to_intrinsics(const msgpack::object& object, tq720_error_details_t* error) {
  namespace k = keys::intrinsics_keys;
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  intrinsics_t intrinsics;
  for (const auto& entry : map_entries(object)) {
    const auto key = to_calibration_key(entry.key);
    if (key == k::focal_x) {
      intrinsics.focal_x = entry.val.as<float>();
    } else if (key == k::focal_y) {
      intrinsics.focal_y = entry.val.as<float>();
    } else if (key == k::centre_x) {
      intrinsics.centre_x = entry.val.as<float>();
    } else if (key == k::centre_y) {
      intrinsics.centre_y = entry.val.as<float>();
    } else if (key >= k::first_distortion && key <= k::last_distortion) {
      intrinsics.distortion[static_cast<std::size_t>(key - k::first_distortion)] = entry.val.as<float>();
    }
  }
  return intrinsics;
}

std::optional<calibration_mode_t> to_mode(const msgpack::object& object, tq720_error_details_t* error) {
  namespace k = keys::mode_keys;
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  calibration_mode_t mode;
  for (const auto& entry : map_entries(object)) {
    bool ok = true;
    switch (to_calibration_key(entry.key)) {
      case k::uid:
        mode.uid = entry.val.as<std::int32_t>();
        break;
      case k::flag:
        mode.flag = entry.val.as<bool>();
        break;
      case k::cyclic_indices:
        ok = read_array(entry.val, mode.cyclic_indices, error);
        break;
      case k::gradient_indices:
        ok = read_array(entry.val, mode.gradient_indices, error);
        break;
      case k::temperature_indices:
        ok = read_array(entry.val, mode.temperature_indices, error);
        break;
      default:
        break;
    }
    if (!ok) {
      return std::nullopt;
    }
  }
  return mode;
}

std::optional<cyclic_error_t> to_cyclic_error(const msgpack::object& object, tq720_error_details_t* error) {
  namespace k = keys::entry_keys;
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  cyclic_error_t entry_value;
  for (const auto& entry : map_entries(object)) {
    const auto key = to_calibration_key(entry.key);
    if (key == k::cyclic_value) {
      entry_value.value = entry.val.as<std::int32_t>();
    } else if (key == k::kind) {
      const auto kind = entry.val.as<std::int32_t>();
      entry_value.kind = kind == 1 || kind == 2 ? kind : 0;
    } else if (key == k::values && !read_array(entry.val, entry_value.coefficients, error)) {
      return std::nullopt;
    }
  }
  return entry_value;
}

std::optional<gradient_error_t> to_gradient_error(const msgpack::object& object, tq720_error_details_t* error) {
  namespace k = keys::entry_keys;
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  gradient_error_t entry_value;
  for (const auto& entry : map_entries(object)) {
    const auto key = to_calibration_key(entry.key);
    if (key == k::kind) {
      entry_value.kind = zero_one_kind(entry.val);
    } else if (key == k::values && !read_array(entry.val, entry_value.coefficients, error)) {
      return std::nullopt;
    }
  }
  return entry_value;
}

std::optional<temperature_error_t> to_temperature_error(const msgpack::object& object,
                                                        tq720_error_details_t* error) {
  namespace k = keys::entry_keys;
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  temperature_error_t entry_value;
  for (const auto& entry : map_entries(object)) {
    const auto key = to_calibration_key(entry.key);
    if (key == k::kind) {
      entry_value.kind = zero_one_kind(entry.val);
    } else if ((key == k::first_values && !read_array(entry.val, entry_value.first_values, error)) ||
               (key == k::values && !read_array(entry.val, entry_value.second_values, error))) {
      return std::nullopt;
    }
  }
  return entry_value;
}

std::optional<calibration_key26_t> to_key26(const msgpack::object& object, tq720_error_details_t* error) {
  namespace k = keys::entry_keys;
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  calibration_key26_t value;
  for (const auto& entry : map_entries(object)) {
    const auto key = to_calibration_key(entry.key);
    if (key == k::kind) {
      value.kind = zero_one_kind(entry.val);
    } else if (key == k::values && !read_array(entry.val, value.values, error)) {
      return std::nullopt;
    }
  }
  return value;
}

std::optional<calibration_key27_t> to_key27(const msgpack::object& object, tq720_error_details_t* error) {
  namespace k = keys::entry_keys;
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  calibration_key27_t value;
  for (const auto& entry : map_entries(object)) {
    const auto key = to_calibration_key(entry.key);
    if (key == k::kind) {
      value.mode = zero_one_kind(entry.val);
    } else if (key == k::key27_float) {
      value.value = entry.val.as<float>();
    }
  }
  return value;
}

std::optional<std::vector<std::string>> to_strings(const msgpack::object& object, tq720_error_details_t* error) {
  std::vector<std::string> strings;
  if (!read_array(object, strings, error)) {
    return std::nullopt;
  }
  return strings;
}

std::optional<calibration_data_t> to_calibration(const msgpack::object& object, tq720_error_details_t* error) {
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  calibration_data_t calibration;
  for (const auto& entry : map_entries(object)) {
    bool ok = true;
    switch (to_calibration_key(entry.key)) {
      case keys::modes:
        ok = read_entries(entry.val, calibration.modes, to_mode, error);
        break;
      case keys::intrinsics:
        ok = read_nested(entry.val, calibration.intrinsics, to_intrinsics, error);
        break;
      case keys::cyclic_errors:
        ok = read_entries(entry.val, calibration.cyclic_errors, to_cyclic_error, error);
        break;
      case keys::gradient_errors:
        ok = read_entries(entry.val, calibration.gradient_errors, to_gradient_error, error);
        break;
      case keys::temperature_errors:
        ok = read_entries(entry.val, calibration.temperature_errors, to_temperature_error, error);
        break;
      case keys::key26_table:
        ok = read_nested(entry.val, calibration.key26, to_key26, error);
        break;
      case keys::key27_value:
        ok = read_nested(entry.val, calibration.key27, to_key27, error);
        break;
      case keys::strings:
        ok = read_nested(entry.val, calibration.strings, to_strings, error);
        break;
      default:
        break;
    }
    if (!ok) {
      return std::nullopt;
    }
  }
  return calibration;
}

}  // namespace tessera::calibration_converters
