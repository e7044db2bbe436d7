/*
 * Turns unpacked msgpack maps into calibration records by looking keys up in tables. Each record
 * type has a table pairing an integer key with a function that stores the value in one member, and
 * read_record walks a map and dispatches through that table. to_calibration starts the top level;
 * its table calls the other converters for nested maps and arrays, so they all share one walk. A
 * false or empty result travels up through each level and drops the partly filled record. The
 * tables are built on first use and only read afterwards.
 */
#include <algorithm>
#include <functional>
#include <span>

#include "config/record_keys.h"
#include "config/records/calibration_data.h"
#include "config/records/error_record.h"

namespace tessera::calibration_converters {
namespace {

namespace keys = record_keys::calibration;
namespace entry_keys = keys::entry_keys;

// Folds keys outside 0 to 29 into -1, which no table lists, so 30 or -5 is skipped like any
// unknown key. A larger key in a table also needs largest_key raised, or its entries never match.
std::int32_t to_calibration_key(const msgpack::object& key) {
  const auto value = key.as<std::int32_t>();
  return value >= 0 && value <= keys::largest_key ? value : -1;
}

// Must succeed before map_entries or array_elements is called: those read a union whose valid
// member depends on the type tag.
bool is(const msgpack::object& object, msgpack::type::object_type type, tq720_error_details_t* error) {
  if (object.type != type) {
    set_error(error, -3, error_text::parse_failed);
    return false;
  }
  return true;
}

// Precondition: the object is a MAP. The span borrows the unpacked object's storage, so it must
// not outlive it.
std::span<const msgpack::object_kv> map_entries(const msgpack::object& object) {
  return {object.via.map.ptr, object.via.map.size};
}

// Precondition: the object is an ARRAY; the span borrows in the same way.
std::span<const msgpack::object> array_elements(const msgpack::object& object) {
  return {object.via.array.ptr, object.via.array.size};
}

// Appends without clearing. When an element has the wrong type, as() throws with the earlier
// elements already appended, so callers must discard the destination on failure.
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

// A key of a record's map and how its value lands in the record; false when
// the value's structure does not fit.
template <typename Record>
struct record_field {
  // Compared with the result of to_calibration_key, so it has to lie between 0 and largest_key.
  std::int32_t key;
  // False stops the whole walk in read_record; a key whose value is to be ignored has to return
  // true.
  std::function<bool(const msgpack::object&, Record&, tq720_error_details_t*)> read;
};

// The tables are never destroyed: a module that arrives while the process
// exits is still read on a library thread.
template <typename Record>
using field_table = std::vector<record_field<Record>>;

// A scalar replaces the member; an array of scalars is appended to it.
template <typename Value>
bool read_value(const msgpack::object& object, Value& destination, tq720_error_details_t*) {
  destination = object.as<Value>();
  return true;
}

// Overload resolution prefers this more specialised template for vector members, so field() serves
// scalars and lists alike.
template <typename Element>
bool read_value(const msgpack::object& object, std::vector<Element>& destination, tq720_error_details_t* error) {
  return read_array(object, destination, error);
}

// The type of the member pointer picks the read_value overload. The pointer is captured by value
// because the lambda lives on in the table after this call returns.
template <typename Record, typename Value>
record_field<Record> field(std::int32_t key, Value Record::*member) {
  return {key, [member](const msgpack::object& value, Record& record, tq720_error_details_t* error) {
            return read_value(value, record.*member, error);
          }};
}

// A kind: `listed` keeps the values the record names and maps any other.
template <typename Record>
record_field<Record> kind_field(std::int32_t key, std::int32_t Record::*member, std::int32_t (*listed)(std::int32_t)) {
  return {key, [member, listed](const msgpack::object& value, Record& record, tq720_error_details_t*) {
            record.*member = listed(value.as<std::int32_t>());
            return true;
          }};
}

// Kind 2 becomes -1, while 0 and 1 stay as they are.
std::int32_t zero_one_kind(std::int32_t kind) { return kind == 0 || kind == 1 ? kind : -1; }
// Here 0 is the catch-all: kinds 1 and 2 stay, and 3 or -1 becomes 0.
std::int32_t cyclic_kind(std::int32_t kind) { return kind == 1 || kind == 2 ? kind : 0; }

// A nested value, converted whole by `convert`, replaces the member.
template <typename Record, typename Value>
record_field<Record> nested_field(std::int32_t key, Value Record::*member,
                                  std::optional<Value> (*convert)(const msgpack::object&, tq720_error_details_t*)) {
  // Converts into a local first, so a failed conversion leaves the member as it was. If the key
  // occurs twice, the later value replaces the earlier one.
  return {key, [member, convert](const msgpack::object& object, Record& record, tq720_error_details_t* error) {
            auto value = convert(object, error);
            if (value) {
              record.*member = std::move(*value);
            }
            return value.has_value();
          }};
}

// An array of maps, each converted by `convert` and appended; the first
// failure fails all.
template <typename Record, typename Entry>
record_field<Record> entries_field(std::int32_t key, std::vector<Entry> Record::*member,
                                   std::optional<Entry> (*convert)(const msgpack::object&, tq720_error_details_t*)) {
  // Entries converted before a failure are already in the member; read_record then drops the whole
  // record. A key that occurs twice adds its entries to those of the first.
  return {key, [member, convert](const msgpack::object& object, Record& record, tq720_error_details_t* error) {
            if (!is(object, msgpack::type::ARRAY, error)) {
              return false;
            }
            for (const auto& element : array_elements(object)) {
              auto entry = convert(element, error);
              if (!entry) {
                return false;
              }
              (record.*member).push_back(std::move(*entry));
            }
            return true;
          }};
}

// Walks the map in its own order; keys the table does not name are skipped.
template <typename Record>
std::optional<Record> read_record(const msgpack::object& object, const field_table<Record>& fields,
                                  tq720_error_details_t* error) {
  if (!is(object, msgpack::type::MAP, error)) {
    return std::nullopt;
  }
  // Starts from the member defaults, which stay for absent keys: an empty map succeeds and gives,
  // for example, a mode with uid -1.
  Record record;
  for (const auto& entry : map_entries(object)) {
    // The key is converted before the lookup, so a key that is not an integer throws even if its
    // entry would have been skipped.
    const auto key = to_calibration_key(entry.key);
    const auto known =
        std::find_if(fields.begin(), fields.end(), [key](const auto& field) { return field.key == key; });
    // The key is tested first because `known` may be the end iterator. For a repeated key the last
    // scalar wins, while plain lists grow.
    if (known != fields.end() && !known->read(entry.val, record, error)) {
      return std::nullopt;
    }
  }
  return record;
}

const field_table<intrinsics_t>& intrinsics_fields() {
  namespace k = keys::intrinsics_keys;
  using r = intrinsics_t;
  // Initialisation of a function-local static is thread-safe, so concurrent first readers share
  // one finished table. The lambda is there because the distortion entries come from a loop.
  static const auto* table = new field_table<r>([] {
    field_table<r> fields{
        field(k::focal_x, &r::focal_x),
        field(k::focal_y, &r::focal_y),
        field(k::centre_x, &r::centre_x),
        field(k::centre_y, &r::centre_y),
    };
    // Keys 13 to 17 map to indices 0 to 4, exactly filling the five-element distortion array; key
    // 15 goes to index 2. Widening the key range requires a larger array.
    for (auto key = k::first_distortion; key <= k::last_distortion; ++key) {
      const auto index = static_cast<std::size_t>(key - k::first_distortion);
      fields.push_back({key, [index](const msgpack::object& value, r& record, tq720_error_details_t* error) {
                          return read_value(value, record.distortion[index], error);
                        }});
    }
    return fields;
  }());
  return *table;
}

const field_table<calibration_mode_t>& mode_fields() {
  namespace k = keys::mode_keys;
  using r = calibration_mode_t;
  // Entry order doesn't matter, since lookup is by key, but only the first entry for a key would
  // be found.
  static const auto* table = new field_table<r>{
      field(k::uid, &r::uid),
      field(k::flag, &r::flag),
      field(k::cyclic_indices, &r::cyclic_indices),
      field(k::gradient_indices, &r::gradient_indices),
      field(k::temperature_indices, &r::temperature_indices),
  };
  return *table;
}

const field_table<cyclic_error_t>& cyclic_error_fields() {
  using r = cyclic_error_t;
  // Keys 1 and 2 have the same numbers in the other error tables, but the kind mapping differs:
  // this one uses cyclic_kind.
  static const auto* table = new field_table<r>{
      field(entry_keys::cyclic_value, &r::value),
      kind_field(entry_keys::kind, &r::kind, cyclic_kind),
      field(entry_keys::values, &r::coefficients),
  };
  return *table;
}

const field_table<gradient_error_t>& gradient_error_fields() {
  using r = gradient_error_t;
  static const auto* table = new field_table<r>{
      kind_field(entry_keys::kind, &r::kind, zero_one_kind),
      field(entry_keys::values, &r::coefficients),
  };
  return *table;
}

const field_table<temperature_error_t>& temperature_error_fields() {
  using r = temperature_error_t;
  // The key numbers run against the member order: key 6 fills first_values and key 2 fills
  // second_values.
  static const auto* table = new field_table<r>{
      kind_field(entry_keys::kind, &r::kind, zero_one_kind),
      field(entry_keys::first_values, &r::first_values),
      field(entry_keys::values, &r::second_values),
  };
  return *table;
}

const field_table<calibration_key26_t>& key26_fields() {
  using r = calibration_key26_t;
  static const auto* table = new field_table<r>{
      kind_field(entry_keys::kind, &r::kind, zero_one_kind),
      field(entry_keys::values, &r::values),
  };
  return *table;
}

const field_table<calibration_key27_t>& key27_fields() {
  using r = calibration_key27_t;
  // The shared kind key lands in `mode` here. Without key 28, value keeps its default, the largest
  // float.
  static const auto* table = new field_table<r>{
      kind_field(entry_keys::kind, &r::mode, zero_one_kind),
      field(entry_keys::key27_float, &r::value),
  };
  return *table;
}

const field_table<calibration_data_t>& calibration_fields() {
  using r = calibration_data_t;
  // Ties the nested converters together. The strings go through nested_field, so a repeated key
  // replaces them, unlike the lists read by field(). The member raw has no key here;
  // read_calibration_record fills it.
  static const auto* table = new field_table<r>{
      entries_field(keys::modes, &r::modes, to_mode),
      nested_field(keys::intrinsics, &r::intrinsics, to_intrinsics),
      entries_field(keys::cyclic_errors, &r::cyclic_errors, to_cyclic_error),
      entries_field(keys::gradient_errors, &r::gradient_errors, to_gradient_error),
      entries_field(keys::temperature_errors, &r::temperature_errors, to_temperature_error),
      nested_field(keys::key26_table, &r::key26, to_key26),
      nested_field(keys::key27_value, &r::key27, to_key27),
      nested_field(keys::strings, &r::strings, to_strings),
  };
  return *table;
}

}  // namespace

std::optional<intrinsics_t> to_intrinsics(const msgpack::object& object, tq720_error_details_t* error) {
  return read_record(object, intrinsics_fields(), error);
}

std::optional<calibration_mode_t> to_mode(const msgpack::object& object, tq720_error_details_t* error) {
  return read_record(object, mode_fields(), error);
}

std::optional<cyclic_error_t> to_cyclic_error(const msgpack::object& object, tq720_error_details_t* error) {
  return read_record(object, cyclic_error_fields(), error);
}

std::optional<gradient_error_t> to_gradient_error(const msgpack::object& object, tq720_error_details_t* error) {
  return read_record(object, gradient_error_fields(), error);
}

std::optional<temperature_error_t> to_temperature_error(const msgpack::object& object,
                                                        tq720_error_details_t* error) {
  return read_record(object, temperature_error_fields(), error);
}

std::optional<calibration_key26_t> to_key26(const msgpack::object& object, tq720_error_details_t* error) {
  return read_record(object, key26_fields(), error);
}

std::optional<calibration_key27_t> to_key27(const msgpack::object& object, tq720_error_details_t* error) {
  return read_record(object, key27_fields(), error);
}

// The only converter whose input is an array rather than a map, so it calls read_array directly.
// An empty array gives an empty vector, not a failure.
std::optional<std::vector<std::string>> to_strings(const msgpack::object& object, tq720_error_details_t* error) {
  std::vector<std::string> strings;
  if (!read_array(object, strings, error)) {
    return std::nullopt;
  }
  return strings;
}

std::optional<calibration_data_t> to_calibration(const msgpack::object& object, tq720_error_details_t* error) {
  return read_record(object, calibration_fields(), error);
}

}  // namespace tessera::calibration_converters
