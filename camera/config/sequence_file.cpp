/*
 * Decodes a sequence record and converts its meta map into a mode_meta_data_t. The record is
 * framed and unpacked first, then the root map is searched for the meta key, and the map found
 * there is converted entry by entry, with each key choosing the field and conversion. Structural
 * mismatches travel back as false with the error record filled, whereas scalar mismatches travel
 * as msgpack exceptions. Only the in-memory entry point turns those exceptions into an error code.
 */
#include "config/sequence_file.h"

#include <exception>
#include <iostream>

#include "config/action_keys.h"
#include "config/record_keys.h"
#include "config/records/error_record.h"
#include "config/records/stored_record.h"
#include "config/records/value_readers.h"

namespace tessera {
namespace {

namespace keys = record_keys::sequence::meta_keys;
namespace entry_keys = record_keys::sequence::action_keys;

// The type is not checked here: the caller must have seen MAP, since another type would make this
// read the wrong union member. The span points into the decoded object and is valid only while its
// handle lives.
std::span<const msgpack::object_kv> entries_of(const msgpack::object& map) {
  return {map.via.map.ptr, map.via.map.size};
}

// Same rule as entries_of, for ARRAY: test the type before the call and keep the owning handle
// alive while the span is in use.
std::span<const msgpack::object> elements_of(const msgpack::object& array) {
  return {array.via.array.ptr, array.via.array.size};
}

// The error record is written only on failure, so a true result leaves the final success code to
// the caller.
bool require_array(const msgpack::object& value, tq720_error_details_t* error) {
  if (value.type != msgpack::type::ARRAY) {
    set_error(error, -3, error_text::parse_failed);
    return false;
  }
  return true;
}

// Replaces the list with one element per array element.
template <typename Stored, typename Read>
bool read_list(const msgpack::object& value, std::vector<Stored>& destination, tq720_error_details_t* error) {
  if (!require_array(value, error)) {
    return false;
  }
  // Clearing after the type check lets a non-array leave the old list intact, and makes a repeated
  // key replace the list instead of extending it.
  destination.clear();
  for (const auto& element : elements_of(value)) {
    // Read is the type msgpack converts to and range-checks, Stored the one kept. With
    // std::int32_t read and std::uint32_t stored, -1 becomes 4294967295, while 3000000000 raises
    // the type error.
    destination.push_back(static_cast<Stored>(element.as<Read>()));
  }
  return true;
}

bool read_register_map(const msgpack::object& value, std::vector<register_definition_t>& destination,
                       tq720_error_details_t* error) {
  if (!require_array(value, error)) {
    return false;
  }
  destination.clear();
  for (const auto& element : elements_of(value)) {
    if (element.type != msgpack::type::MAP) {
      set_error(error, -3, error_text::parse_failed);
      return false;
    }
    // A fresh definition for each element keeps values from leaking between registers; keys absent
    // from the map leave its initial values, and a repeated key overwrites the earlier one.
    register_definition_t definition;
    for (const auto& entry : entries_of(element)) {
      switch (to_action_key(read_key(entry.key))) {
        case entry_keys::target:
          definition.target = to_action_target(entry.val.as<std::int32_t>());
          break;
        case entry_keys::address:
          definition.address = entry.val.as<std::uint32_t>();
          break;
        case entry_keys::lsb:
          // The 8-bit conversion checks the range, so 256 raises the type error instead of
          // wrapping to 0.
          definition.lsb = entry.val.as<std::uint8_t>();
          break;
        case entry_keys::msb:
          definition.msb = entry.val.as<std::uint8_t>();
          break;
        case entry_keys::regtype:
          // The result needs no check, because read_string either returns true or throws.
          read_string(entry.val, definition.name, nullptr);
          break;
        default:
          break;
      }
    }
    destination.push_back(std::move(definition));
  }
  return true;
}

// Up to five parameters, then the flag: 0 for exactly five, else -1.
bool read_temp_quadratic_params(const msgpack::object& value, std::vector<float>& params,
                                tq720_error_details_t* error) {
  if (!require_array(value, error)) {
    return false;
  }
  const auto elements = elements_of(value);
  // The vector must already hold six elements, as nothing here resizes it. Three stored values
  // overwrite indices 0 to 2, leave 3 and 4 as they were and set index 5 to -1. Six stored values
  // copy nothing and also give -1.
  if (elements.size() <= 5) {
    for (std::size_t index = 0; index < elements.size(); ++index) {
      params[index] = elements[index].as<float>();
    }
  }
  params[5] = elements.size() == 5 ? 0.0f : -1.0f;
  return true;
}

// For example, 2 stays 2, while 3 and -5 both become -1.
std::int32_t to_stream_type(std::int32_t value) noexcept { return value >= 0 && value <= 2 ? value : -1; }

// Reads one meta entry into the record; false on a structural mismatch.
bool read_meta_entry(std::int32_t key, const msgpack::object& value, mode_meta_data_t& meta,
                     tq720_error_details_t* error) {
  // Reads as signed and then wraps, so a stored -1 becomes 0xFFFFFFFF and a stored value above
  // 0x7FFFFFFF raises the type error.
  const auto as_unsigned = [&value] { return static_cast<std::uint32_t>(value.as<std::int32_t>()); };
  switch (key) {
    case keys::modulation_frequencies:
      return read_list<float, float>(value, meta.modulation_frequencies, error);
    case keys::phase_steps:
      return read_list<float, float>(value, meta.phase_steps, error);
    case keys::reg_define:
      return read_register_map(value, meta.register_map, error);
    case keys::exttemp_location:
      return read_list<std::uint32_t, std::int32_t>(value, meta.exttemp_location, error);
    case keys::exposure_uframes:
      return read_list<std::uint32_t, std::int32_t>(value, meta.exposure_uframes, error);
    case keys::temp_quadratic_params:
      return read_temp_quadratic_params(value, meta.temp_quadratic_params, error);
    case keys::reset_length: meta.reset_length = value.as<float>(); break;
    case keys::flush_reset_length: meta.flush_reset_length = value.as<float>(); break;
    case keys::substrate_flush_length: meta.substrate_flush_length = value.as<float>(); break;
    case keys::integration_length: meta.integration_length = value.as<float>(); break;
    case keys::component_length: meta.component_length = value.as<float>(); break;
    case keys::uframe_dead_length: meta.uframe_dead_length = value.as<float>(); break;
    case keys::frame_dead_length: meta.frame_dead_length = value.as<float>(); break;
    case keys::readout_length: meta.readout_length = value.as<float>(); break;
    case keys::master_clock: meta.master_clock = value.as<float>(); break;
    case keys::line_length: meta.line_length = value.as<float>(); break;
    case keys::frame_su_length: meta.frame_su_length = value.as<float>(); break;
    case keys::component_count: meta.component_count = as_unsigned(); break;
    case keys::uframe_count: meta.uframe_count = as_unsigned(); break;
    case keys::hardware_width: meta.hardware_width = as_unsigned(); break;
    case keys::hardware_height: meta.hardware_height = as_unsigned(); break;
    case keys::uid: meta.uid = as_unsigned(); break;
    case keys::tap_offset_second: meta.tap_offset_second = as_unsigned(); break;
    case keys::key33: meta.key33_value = as_unsigned(); break;
    case keys::tap_offset_first: meta.tap_offset_first = as_unsigned(); break;
    case keys::dutof_mode: meta.dutof_mode = as_unsigned(); break;
    case keys::key101: meta.key101_value = as_unsigned(); break;
    case keys::stream_type: meta.stream_type = to_stream_type(value.as<std::int32_t>()); break;
    // A recognised key whose value is ignored; the case keeps it from being reported as unknown.
    case keys::pllout: break;
    default:
      std::cout << "unknown token=" << key << '\n';
      break;
  }
  return true;
}

}  // namespace

bool read_stored_record(stream_read_callable reader, msgpack::object_handle& record,
                        tq720_error_details_t* error) {
  auto read = read_mp_record(reader, error);
  if (!read) {
    return false;
  }
  // Moving the handle passes on ownership of the decoded tree, so it outlives the local record.
  record = std::move(read->payload);
  set_error(error, 0, error_text::success);
  return true;
}

sequence_meta_result read_sequence_meta_data(stream_read_callable reader, tq720_error_details_t* error) {
  // Must stay in scope until the loop below ends, because root and its entries refer to memory
  // this handle owns.
  msgpack::object_handle record;
  if (!read_stored_record(std::move(reader), record, error)) {
    return {false, {}};
  }
  const auto& root = record.get();
  if (root.type != msgpack::type::MAP) {
    set_error(error, -3, error_text::parse_failed);
    return {false, {}};
  }
  // Set before the search so that it remains when no entry matches; parse_sequence_meta_data
  // overwrites it as soon as one does.
  set_error(error, 0, "could not find meta data in stream");
  sequence_meta_result result{false, {}};
  for (const auto& entry : entries_of(root)) {
    if (to_action_key(read_key(entry.key)) == record_keys::sequence::meta) {
      // The loop does not stop here, so with a repeated meta key the last one decides both the
      // result and the error record.
      result = parse_sequence_meta_data(entry.val, error);
    }
  }
  return result;
}

sequence_meta_result parse_sequence_meta_data(const msgpack::object& meta, tq720_error_details_t* error) {
  mode_meta_data_t record;
  if (meta.type != msgpack::type::MAP) {
    set_error(error, -3, error_text::parse_failed);
    return {false, std::move(record)};
  }
  for (const auto& entry : entries_of(meta)) {
    // The first structural mismatch ends the conversion, with its error already set by the reader.
    // Fields from earlier entries are returned along with false.
    if (!read_meta_entry(to_action_key(read_key(entry.key)), entry.val, record, error)) {
      return {false, std::move(record)};
    }
  }
  set_error(error, 0, error_text::success);
  return {true, std::move(record)};
}

sequence_meta_result read_sequence_meta_data_from_memory(std::span<const std::uint8_t> bytes,
                                                         tq720_error_details_t* error) noexcept {
  try {
    // A structural mismatch returns normally through here with its -3 and the fields read so far;
    // only exceptions reach the handler.
    return read_sequence_meta_data(memory_block_source(bytes), error);
  } catch (const std::exception&) {
    // msgpack's type error derives from std::exception and so ends up here. The partly filled
    // record is lost during unwinding, hence the defaults below.
    set_error(error, -1, error_text::unpack_failed);
    return {false, {}};
  }
}

}  // namespace tessera
