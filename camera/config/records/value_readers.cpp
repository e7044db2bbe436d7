/*
 * Converts msgpack values from stored records into number lists, strings and checked software ids.
 * The two number list readers share one appending template, and the software id reader first
 * collects plain integers through it, then checks them one by one. A value that is not an array
 * returns false with -3, while an element of the wrong type leaves as msgpack's exception.
 */
#include "config/records/value_readers.h"

#include <span>

namespace tessera {
namespace {

template <typename Element>
bool append_array(const msgpack::object& object, std::vector<Element>& destination,
                  tq720_error_details_t* error) {
  if (object.type != msgpack::type::ARRAY) {
    set_error(error, -3, error_text::parse_failed);
    return false;
  }
  // Nothing is cleared first, so elements land behind what the destination holds, and those
  // appended before a throwing element stay there.
  for (const auto& element : std::span(object.via.array.ptr, object.via.array.size)) {
    destination.push_back(element.template as<Element>());
  }
  set_error(error, 0, error_text::success);
  return true;
}

}  // namespace

std::int32_t to_configuration_key(std::int32_t key) noexcept {
  // For example, 21 and 30 come back unchanged, while 22, 29 and 40 give -1.
  return (key >= 0 && key <= 21) || (key >= 30 && key <= 39) ? key : -1;
}

bool read_integer_list(const msgpack::object& object, std::vector<std::int32_t>& destination,
                       tq720_error_details_t* error) {
  return append_array(object, destination, error);
}

bool read_float_list(const msgpack::object& object, std::vector<float>& destination,
                     tq720_error_details_t* error) {
  return append_array(object, destination, error);
}

bool read_string(const msgpack::object& object, std::string& destination, tq720_error_details_t* error) {
  destination = object.as<std::string>();
  set_error(error, 0, error_text::success);
  return true;
}

bool read_named_string(const msgpack::object& object, std::string& destination,
                       tq720_error_details_t* error) {
  // The check comes first because the conversion in read_string would also accept binary data.
  if (object.type != msgpack::type::STR) {
    set_error(error, -3, error_text::parse_failed);
    return false;
  }
  return read_string(object, destination, error);
}

bool read_software_ids(const msgpack::object& object, software_id_list& destination,
                       tq720_error_details_t* error) {
  std::vector<std::int32_t> ids;
  if (!read_integer_list(object, ids, error)) {
    return false;
  }
  for (const auto id : ids) {
    // A negative id wraps before the check, so -1 is validated as 0xFFFFFFFF.
    const auto software_id = static_cast<std::uint32_t>(id);
    if (validate_software_id(software_id) == invalid_software_id) {
      set_error(error, -3, error_text::bad_software_id);
      // Ids ahead of the rejected one remain in the destination.
      return false;
    }
    destination.push_back(software_id);
  }
  return true;
}

}  // namespace tessera
