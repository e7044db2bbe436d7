#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/handoff_entry.h"
#include "config/records/mode_meta_data.h"
#include "tq720.h"

// The comma-separated tables a caller's bundle may give a mode instead of a
// sequence file: two handoff sequences, the meta table and the register map.
namespace tessera {

// The cells of the next row that is neither blank nor a "#" comment, each
// stripped of surrounding whitespace; empty at the end of the stream.
std::vector<std::string> next_row(std::istream& lines);

// A whole cell as an unsigned number, hexadecimal after "0x", truncated to
// the destination width; nothing when any character is left over.
std::optional<std::uint32_t> parse_cell_u32(std::string_view cell);
std::optional<std::uint8_t> parse_cell_u8(std::string_view cell);

// Value parsers of the meta table, reading from the front of a stream and
// answering false (never throwing) when no value can be read.
bool read_stream_integer(std::istream& stream, std::int32_t& value);
bool read_stream_float(std::istream& stream, float& value);
bool read_stream_list(std::istream& stream, std::vector<std::int32_t>& values);
bool read_stream_list(std::istream& stream, std::vector<float>& values);
bool read_stream_type(std::istream& stream, std::int32_t& value);

std::pair<bool, std::vector<handoff_entry>> read_handoff_sequence(std::istream& table, tq720_error_details_t* error);
std::pair<bool, mode_meta_data_t> read_meta_table(std::istream& table, tq720_error_details_t* error);
std::pair<bool, std::vector<register_definition_t>> read_register_map(std::istream& table,
                                                                      tq720_error_details_t* error);

}  // namespace tessera
