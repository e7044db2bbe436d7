#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "config/record_keys.h"
#include "config/records/error_record.h"
#include "config/records/software_id.h"
#include "config/records/software_id_list.h"
#include "tq720.h"

// Readers shared by the stored msgpack records. Scalars use msgpack's own
// conversions, which throw its type error ("bad cast") on a mismatch; the
// record readers decide whether that escapes.
namespace tessera {

// Keys 0 to 21 and 30 to 39 of the configuration list; anything else -1.
std::int32_t to_configuration_key(std::int32_t key) noexcept;

// A map key: an integer within signed 32 bits, else the type error.
inline std::int32_t read_key(const msgpack::object& key) { return key.as<std::int32_t>(); }

// Array of integers appended as signed 32-bit; not an array → -3.
bool read_integer_list(const msgpack::object& object, std::vector<std::int32_t>& destination,
                       tq720_error_details_t* error);

// Array of numbers appended as single-precision floats; not an array → -3.
bool read_float_list(const msgpack::object& object, std::vector<float>& destination,
                     tq720_error_details_t* error);

// A string or binary object; anything else throws the type error.
bool read_string(const msgpack::object& object, std::string& destination, tq720_error_details_t* error);

// A named text field (paths, names): the msgpack string type only, else -3.
bool read_named_string(const msgpack::object& object, std::string& destination,
                       tq720_error_details_t* error);

// A list of software ids, each of which must pass validate_software_id.
bool read_software_ids(const msgpack::object& object, software_id_list& destination,
                       tq720_error_details_t* error);

// Walks a group list: an array of maps, each with its software ids under key
// 3 and its value under key 1, 4, 12 or 32, read by `read_value(object,
// value, error)`. A later group with an equal id list replaces the earlier
// value but keeps its place in `order`, the id lists in stored order.
template <typename Value, typename ValueReader>
bool read_group_list(const msgpack::object& object, software_id_map<Value>& groups,
                     std::vector<software_id_list>& order, ValueReader read_value, tq720_error_details_t* error) {
  if (object.type != msgpack::type::ARRAY) {
    set_error(error, -3, error_text::parse_failed);
    return false;
  }
  for (const auto& group : std::span(object.via.array.ptr, object.via.array.size)) {
    if (group.type != msgpack::type::MAP) {
      set_error(error, -3, error_text::parse_failed);
      return false;
    }
    software_id_list ids;
    Value value{};
    for (const auto& entry : std::span(group.via.map.ptr, group.via.map.size)) {
      switch (to_configuration_key(read_key(entry.key))) {
        case record_keys::group::software_ids:
          if (!read_software_ids(entry.val, ids, error)) {
            return false;
          }
          break;
        case record_keys::group::value_1:
        case record_keys::group::value_4:
        case record_keys::group::value_12:
        case record_keys::group::value_32:
          if (!read_value(entry.val, value, error)) {
            return false;
          }
          break;
        default:
          break;
      }
    }
    if (std::find(order.begin(), order.end(), ids) == order.end()) {
      order.push_back(ids);
    }
    groups.insert_or_assign(std::move(ids), std::move(value));
  }
  set_error(error, 0, error_text::success);
  return true;
}

}  // namespace tessera
