/*
 * Reads the three CSV tables of a mode from a stream: handoff steps, meta data and register
 * definitions. Each reader pulls rows from next_row until it returns an empty one, converts the
 * cells, and on failure sets error code -3 and returns an empty or default value rather than a
 * partial one. Handoff and register cells go through the strtoull-based parse_cell functions,
 * while meta cells become small streams handed to the reader that meta_fields lists for their
 * name. The two routes differ in what they accept, such as the range of an integer.
 */
#include "config/mode_tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "config/records/error_record.h"

namespace tessera {
namespace {

// Includes "\r", so files with Windows line ends need no special handling.
constexpr std::string_view whitespace = " \f\n\r\t\v";

constexpr const char* handoff_failed = "failed to parse handoff_sequence";
constexpr const char* sleep_failed = "failed to parse sleep action";
constexpr const char* metadata_parse_failed = "failed to parse metadata file";
constexpr const char* regmap_failed = "failed to parse regmap";

std::string_view strip(std::string_view text) {
  const auto first = text.find_first_not_of(whitespace);
  // Blank text has no first character to keep; past this point find_last_not_of is sure to find
  // one.
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

// strtoull semantics (sign and all), but the whole cell must be the number
// and a value beyond 64 bits fails instead of saturating.
std::optional<std::uint64_t> parse_cell_u64(std::string_view cell) {
  const std::string text(cell);
  // Only a leading lower-case "0x" selects base 16. Otherwise the base is fixed at 10, so "010" is
  // ten, not octal eight, and "0X10" fails at the X.
  const bool hex = text.starts_with("0x");
  // strtoull consumes nothing from an empty string, so the end test below would pass and the cell
  // would count as 0.
  if (text.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would fail
  // a good cell.
  errno = 0;
  const auto value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  if (errno == ERANGE || end != text.c_str() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Builds a reader bound to one member. The number must fit a signed 32-bit integer and is then
// cast to the member's type, so a negative number wraps in an unsigned member. The member is
// written only after a successful read.
template <typename Field>
std::function<bool(std::istream&, mode_meta_data_t&)> integer_field(Field mode_meta_data_t::*member) {
  return [member](std::istream& stream, mode_meta_data_t& meta) {
    std::int32_t value = 0;
    if (!read_stream_integer(stream, value)) {
      return false;
    }
    meta.*member = static_cast<Field>(value);
    return true;
  };
}

std::function<bool(std::istream&, mode_meta_data_t&)> float_field(float mode_meta_data_t::*member) {
  return [member](std::istream& stream, mode_meta_data_t& meta) { return read_stream_float(stream, meta.*member); };
}

std::function<bool(std::istream&, mode_meta_data_t&)> float_list_field(std::vector<float> mode_meta_data_t::*member) {
  return [member](std::istream& stream, mode_meta_data_t& meta) { return read_stream_list(stream, meta.*member); };
}

std::function<bool(std::istream&, mode_meta_data_t&)> integer_list_field(
    std::vector<std::uint32_t> mode_meta_data_t::*member) {
  return [member](std::istream& stream, mode_meta_data_t& meta) {
    // Read as signed numbers first and converted afterwards, so a failed list leaves the member
    // untouched.
    std::vector<std::int32_t> values;
    if (!read_stream_list(stream, values)) {
      return false;
    }
    (meta.*member).assign(values.begin(), values.end());
    return true;
  };
}

// Pairs the name in a row's first cell with the reader for its second. The match is exact and
// case-sensitive, and the reader returns false for a malformed value.
struct meta_field {
  std::string_view name;
  std::function<bool(std::istream&, mode_meta_data_t&)> read;
};

// Never destroyed: a library thread may still read a mode while the process
// exits.
const std::vector<meta_field>& meta_fields() {
  using m = mode_meta_data_t;
  // Adding a field takes only a new row here, with the factory that fits the member's type.
  static const auto* fields = new std::vector<meta_field>{
      {"uframe_count", integer_field(&m::uframe_count)},
      {"component_count", integer_field(&m::component_count)},
      {"hardware_height", integer_field(&m::hardware_height)},
      {"hardware_width", integer_field(&m::hardware_width)},
      {"uid", integer_field(&m::uid)},
      {"dutof_mode", integer_field(&m::dutof_mode)},
      {"component_length", float_field(&m::component_length)},
      {"flush_reset_length", float_field(&m::flush_reset_length)},
      {"frame_dead_length", float_field(&m::frame_dead_length)},
      {"integration_length", float_field(&m::integration_length)},
      {"readout_length", float_field(&m::readout_length)},
      {"reset_length", float_field(&m::reset_length)},
      {"substrate_flush_length", float_field(&m::substrate_flush_length)},
      {"uframe_dead_length", float_field(&m::uframe_dead_length)},
      {"master_clock", float_field(&m::master_clock)},
      {"line_length", float_field(&m::line_length)},
      {"frame_su_length", float_field(&m::frame_su_length)},
      {"modulation_frequencies", float_list_field(&m::modulation_frequencies)},
      {"phase_steps", float_list_field(&m::phase_steps)},
      {"exposure_uframes", integer_list_field(&m::exposure_uframes)},
      {"exttemp_location", integer_list_field(&m::exttemp_location)},
      {"stream_type",
       [](std::istream& stream, mode_meta_data_t& meta) { return read_stream_type(stream, meta.stream_type); }},
  };
  return *fields;
}

// Reads "[1 2 3]": a number, then one character that is either the closing bracket or a separator.
// Inside a table the separator cannot be a comma, because next_row has already split the row
// there. "[]" is an empty list, but "[1 2 ]" fails, as a number must follow each separator.
template <typename Value>
bool read_stream_list_of(std::istream& stream, std::vector<Value>& values) {
  values.clear();
  if (stream.get() != '[') {
    return false;
  }
  if (stream.peek() == ']') {
    stream.get();
    return true;
  }
  for (;;) {
    Value value{};
    if (!(stream >> value)) {
      return false;  // no number where one belongs, or no closing "]"
    }
    values.push_back(value);
    const auto separator = stream.get();
    if (separator == ']') {
      return true;
    }
    // The text ended before "]", as with "[1 2".
    if (separator == std::istream::traits_type::eof()) {
      return false;
    }
  }
}

}  // namespace

// Returns the cells of the next row with content, skipping blank lines and those starting with
// "#". An empty result means the end of the input and nothing else, since a returned row has at
// least one cell. There is no quoting, and a "#" later in a line belongs to its cell.
std::vector<std::string> next_row(std::istream& lines) {
  std::string line;
  while (std::getline(lines, line)) {
    const auto content = strip(line);
    if (content.empty() || content.front() == '#') {
      continue;
    }
    std::vector<std::string> cells;
    std::string_view rest(line);
    for (;;) {
      const auto comma = rest.find(',');
      // The cells are copies, as rest only views line. A trailing comma gives a last empty cell:
      // "0x10, 5," becomes "0x10", "5" and "".
      cells.emplace_back(strip(rest.substr(0, comma)));
      if (comma == std::string_view::npos) {
        return cells;
      }
      rest.remove_prefix(comma + 1);
    }
  }
  return {};
}

// Keeps the low 32 bits of the parsed value, so "-1" gives 0xFFFFFFFF.
std::optional<std::uint32_t> parse_cell_u32(std::string_view cell) {
  const auto value = parse_cell_u64(cell);
  return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

// Keeps the low 8 bits, so "0x1FF" gives 0xFF.
std::optional<std::uint8_t> parse_cell_u8(std::string_view cell) {
  const auto value = parse_cell_u64(cell);
  return value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
}

// Looks at two characters to choose the base, then goes back and reads the number from the start,
// so the stream must be seekable. Text after the number is left for the caller to check.
bool read_stream_integer(std::istream& stream, std::int32_t& value) {
  char prefix[2] = {};
  const auto start = stream.tellg();
  const bool hex = stream.get(prefix[0]) && stream.get(prefix[1]) && prefix[0] == '0' && prefix[1] == 'x';
  // A one-character cell such as "5" makes the second get fail, and seekg does nothing while the
  // fail bit is set.
  stream.clear();
  stream.seekg(start);
  return static_cast<bool>(hex ? (stream >> std::hex >> value >> std::dec) : (stream >> std::dec >> value));
}

bool read_stream_float(std::istream& stream, float& value) { return static_cast<bool>(stream >> value); }

bool read_stream_list(std::istream& stream, std::vector<std::int32_t>& values) {
  return read_stream_list_of(stream, values);
}

bool read_stream_list(std::istream& stream, std::vector<float>& values) { return read_stream_list_of(stream, values); }

bool read_stream_type(std::istream& stream, std::int32_t& value) {
  std::int32_t read = 0;
  if (!read_stream_integer(stream, read)) {
    return false;
  }
  // A number outside 0 to 2 is stored as -1 and still counts as read, so an unknown stream type
  // does not fail the whole table.
  value = (read >= 0 && read <= 2) ? read : -1;
  return true;
}

std::pair<bool, std::vector<handoff_entry>> read_handoff_sequence(std::istream& table, tq720_error_details_t* error) {
  std::vector<handoff_entry> entries;
  for (auto row = next_row(table); !row.empty(); row = next_row(table)) {
    // The third cell is required in every row, although only a sleep uses it.
    if (row.size() < 3) {
      set_error(error, -3, handoff_failed);
      return {false, {}};
    }
    const auto address = parse_cell_u32(row[0]);
    const auto byte = parse_cell_u8(row[1]);
    // Two numeric cells make a register write: "0x0100,0x2A,x" writes 42 to address 256. A row
    // that is neither this nor a sleep, such as a heading, is skipped without an error.
    if (address && byte) {
      entries.push_back({*address, *byte, static_cast<std::uint8_t>(handoff_kind::register_write)});
    } else if (row[0] == "action" && row[1] == "sleep_microseconds") {
      const auto microseconds = parse_cell_u32(row[2]);
      if (!microseconds) {
        set_error(error, -3, sleep_failed);
        return {false, {}};
      }
      entries.push_back({*microseconds, 0, static_cast<std::uint8_t>(handoff_kind::sleep)});
    }
  }
  return {true, std::move(entries)};
}

std::pair<bool, mode_meta_data_t> read_meta_table(std::istream& table, tq720_error_details_t* error) {
  mode_meta_data_t meta;
  const auto fail = [error] {
    set_error(error, -3, metadata_parse_failed);
    return std::pair<bool, mode_meta_data_t>{false, mode_meta_data_t{}};
  };
  const auto& fields = meta_fields();
  for (auto row = next_row(table); !row.empty(); row = next_row(table)) {
    if (row.size() < 2) {
      return fail();
    }
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [&](const meta_field& known) { return known.name == row[0]; });
    // Unknown names are passed over, so a table may carry further rows. A name given twice keeps
    // its last value.
    if (field == fields.end()) {
      continue;
    }
    std::istringstream cell(row[1]);
    // The value must fill the whole cell: "30 fps" reads 30 but leaves text behind and fails the
    // table.
    if (!field->read(cell, meta) || cell.peek() != std::istream::traits_type::eof()) {
      return fail();
    }
  }
  return {true, std::move(meta)};
}

std::pair<bool, std::vector<register_definition_t>> read_register_map(std::istream& table,
                                                                      tq720_error_details_t* error) {
  std::vector<register_definition_t> definitions;
  for (auto row = next_row(table); !row.empty(); row = next_row(table)) {
    // The size test guards each access to a cell. For a short row all three stay empty, so the
    // check below ends before it reaches row[3].
    const auto address = row.size() >= 4 ? parse_cell_u32(row[0]) : std::nullopt;
    const auto msb = row.size() >= 4 ? parse_cell_u8(row[1]) : std::nullopt;
    const auto lsb = row.size() >= 4 ? parse_cell_u8(row[2]) : std::nullopt;
    // Stricter than the handoff table: one bad row fails the whole map, so a heading has to be a
    // "#" line.
    if (!address || !msb || !lsb || row[3].empty()) {
      set_error(error, -3, regmap_failed);
      return {false, {}};
    }
    // The table gives the high bit before the low one, while the definition takes them the other
    // way round.
    definitions.push_back({row[3], -1, *address, *lsb, *msb});
  }
  return {true, std::move(definitions)};
}

}  // namespace tessera
