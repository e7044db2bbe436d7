#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "json_source.h"
#include "msgpack_writer.h"

namespace bundlegen {

// How a named source field becomes a msgpack value under its integer key.
enum class field_kind {
  integer,       // signed 32-bit (integer or "0x…" text)
  real,          // float32
  boolean,
  text,
  integer_list,  // of signed 32-bit values
  real_list,
  text_list,
  object,        // nested map with its own fields
  object_list,   // array of nested maps
  spread_reals,  // a list of floats written under consecutive keys
  any,           // written as the JSON holds it (action values)
};

struct field_rule {
  std::string_view name;
  std::int32_t key;
  field_kind kind;
  std::span<const field_rule> nested = {};
};

// Writes the members of `object` as one msgpack map in source order, each
// named member through its rule. Members named in `ignored` are left out;
// any other unknown member is a source error.
void pack_object(msgpack_writer& writer, const json_file& file, const json& object,
                 std::span<const field_rule> fields, std::initializer_list<std::string_view> ignored = {});

// Writes one value as `rule` says (not for spread_reals).
void pack_field(msgpack_writer& writer, const json_file& file, const json& value, const field_rule& rule);

void pack_object_list(msgpack_writer& writer, const json_file& file, const json& list,
                      std::span<const field_rule> fields, const std::string& field);

// The record layouts of the bundle and the EEPROM images, with the keys of
// record_keys.h.
namespace schema {
std::span<const field_rule> mode_entry();
std::span<const field_rule> flags();
std::span<const field_rule> sequence_meta();
std::span<const field_rule> action();
std::span<const field_rule> calibration();
}  // namespace schema

}  // namespace bundlegen
