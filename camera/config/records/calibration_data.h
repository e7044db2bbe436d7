#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <msgpack.hpp>

#include "config/bundle/stream_read_callable.h"
#include "tq720.h"

namespace tessera {

// Calibration of one mode: its uid and, per modulation frequency, indices
// into the three error tables (-1 for none).
struct calibration_mode_t {
  std::int32_t uid = -1;
  bool flag = false;
  std::vector<std::int32_t> cyclic_indices;
  std::vector<std::int32_t> gradient_indices;
  std::vector<std::int32_t> temperature_indices;

  bool operator==(const calibration_mode_t&) const = default;
};

struct gradient_error_t {
  std::int32_t kind = 0;  // 0, 1, or -1 for anything else
  std::vector<float> coefficients;

  bool operator==(const gradient_error_t&) const = default;
};

struct cyclic_error_t {
  std::int32_t value = 0;
  std::int32_t kind = 0;  // 1, 2, or 0 for anything else
  std::vector<float> coefficients;

  bool operator==(const cyclic_error_t&) const = default;
};

struct temperature_error_t {
  std::int32_t kind = 0;  // 0, 1, or -1 for anything else
  std::vector<float> first_values;
  std::vector<float> second_values;

  bool operator==(const temperature_error_t&) const = default;
};

// Focal lengths, centre and the five distortion coefficients.
struct intrinsics_t {
  float focal_x = 0.0f;
  float focal_y = 0.0f;
  float centre_x = 0.0f;
  float centre_y = 0.0f;
  std::array<float, 5> distortion{};

  bool operator==(const intrinsics_t&) const = default;
};

// The key-26 and key-27 values are carried for their users, not read here.
struct calibration_key26_t {
  std::int32_t kind = 0;
  std::vector<float> values;

  bool operator==(const calibration_key26_t&) const = default;
};

struct calibration_key27_t {
  std::int32_t mode = 0;
  float value = std::numeric_limits<float>::max();

  bool operator==(const calibration_key27_t&) const = default;
};

struct calibration_data_t {
  intrinsics_t intrinsics;
  calibration_key26_t key26;
  calibration_key27_t key27;
  std::vector<calibration_mode_t> modes;
  std::vector<gradient_error_t> gradient_errors;
  std::vector<cyclic_error_t> cyclic_errors;
  std::vector<temperature_error_t> temperature_errors;
  std::vector<std::string> strings;
  std::vector<std::uint8_t> raw;  // "MP", length and payload

  bool operator==(const calibration_data_t&) const = default;
};

// What makes `lens` unusable for a lens model (focal lengths that are not
// finite and positive, a centre or distortion coefficient that is not
// finite), as an import's error text; null for a usable lens.
const char* lens_intrinsics_fault(const intrinsics_t& lens);

// Reads a calibration record. Every failure of unpacking or conversion,
// whatever its kind, gives -1 "failed to unpack data".
std::pair<bool, calibration_data_t> read_calibration_record(stream_read_callable source,
                                                           tq720_error_details_t* error);

// Converters of the payload and its nested kinds; a structural mismatch
// gives -3 and nothing, a wrongly typed key or value throws msgpack's type
// error.
namespace calibration_converters {
std::optional<calibration_data_t> to_calibration(const msgpack::object& object, tq720_error_details_t* error);
std::optional<intrinsics_t> to_intrinsics(const msgpack::object& object, tq720_error_details_t* error);
std::optional<calibration_mode_t> to_mode(const msgpack::object& object, tq720_error_details_t* error);
std::optional<cyclic_error_t> to_cyclic_error(const msgpack::object& object, tq720_error_details_t* error);
std::optional<gradient_error_t> to_gradient_error(const msgpack::object& object, tq720_error_details_t* error);
std::optional<temperature_error_t> to_temperature_error(const msgpack::object& object,
                                                        tq720_error_details_t* error);
std::optional<calibration_key26_t> to_key26(const msgpack::object& object, tq720_error_details_t* error);
std::optional<calibration_key27_t> to_key27(const msgpack::object& object, tq720_error_details_t* error);
std::optional<std::vector<std::string>> to_strings(const msgpack::object& object, tq720_error_details_t* error);
}  // namespace calibration_converters

}  // namespace tessera
