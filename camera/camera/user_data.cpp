/*
 * Cuts raw user data into blocks, then gathers register entries from the blocks that match a key.
 * Splitting covers the input up to the end mark first, so a malformed block fails the extraction
 * even if its key is not wanted. Blocks are views into the input, while entries copy their bytes
 * out and do not depend on it.
 */
#include "camera/user_data.h"

#include <cstddef>

#include "config/records/crc8.h"
#include "config/records/error_record.h"

namespace tessera {

namespace {

namespace text {
constexpr const char* success = "extract user data success";
constexpr const char* no_end = "user data error, end of user data not found";
constexpr const char* unsupported = "not supported fmttype";
constexpr const char* crc = "user data crc error occurred";
}  // namespace text

constexpr std::size_t header_length = 4;
constexpr std::uint8_t end_of_blocks = 0;
constexpr std::uint8_t register_entries = 3;
constexpr std::size_t entry_length = 3;

bool is_reserved(std::uint8_t fmttype) { return fmttype == 1 || fmttype == 2; }

// The length of the block at `start`: up to and including the first of its
// records that starts 0xFF 0xFF, or 0 when the bytes end before that record
// does.
std::size_t block_length(std::span<const std::uint8_t> raw, std::size_t start) {
  const std::size_t stride = raw[start];
  for (std::size_t record = start; record + 1 < raw.size(); record += stride) {
    if (raw[record] == 0xFF && raw[record + 1] == 0xFF) {
      // Finding the marker is not enough, its record must also fit whole. For {3, 1, 2, 16, 32,
      // 255, 255, 255, crc} the records start at 0, 3 and 6, so the length is 6 + 3 = 9.
      return record + stride <= raw.size() ? record + stride - start : 0;
    }
  }
  return 0;
}

}  // namespace

std::pair<bool, std::vector<user_data_block>> split_user_data(std::span<const std::uint8_t> raw,
                                                              tq720_error_details_t* error) {
  std::vector<user_data_block> blocks;
  for (std::size_t position = header_length; position < raw.size();) {
    const auto fmttype = raw[position];
    if (fmttype == end_of_blocks) {
      set_error(error, 0, text::success);
      return {true, std::move(blocks)};
    }
    // With 0, 1 and 2 handled here, records are at least 3 bytes long, so block_length always
    // advances and a block always holds its type and key bytes.
    if (is_reserved(fmttype)) {
      set_error(error, -3, text::unsupported);
      return {false, {}};
    }
    const auto length = block_length(raw, position);
    if (length == 0) break;
    blocks.push_back({raw.subspan(position, length)});
    position += length;
  }
  set_error(error, -1, text::no_end);
  return {false, {}};
}

std::pair<bool, std::vector<user_data_entry>> extract_user_data(std::span<const std::uint8_t> raw,
                                                                std::uint8_t key_high, std::uint8_t key_low,
                                                                tq720_error_details_t* error) {
  const auto [split, blocks] = split_user_data(raw, error);
  if (!split) return {false, {}};
  const auto key = static_cast<std::uint16_t>(key_high << 8 | key_low);
  std::vector<user_data_entry> entries;
  for (const auto& block : blocks) {
    if (block.fmttype() != register_entries || block.key() != key) continue;
    const auto checked = block.bytes.first(block.bytes.size() - 1);
    if (compute_crc8(checked.data(), checked.size()) != block.bytes.back()) {
      set_error(error, -4, text::crc);
      return {false, {}};
    }
    // Entries lie between the first record (type and key) and the marker record. A type-3 block
    // has at least 6 bytes, as its leading 3 cannot start the marker; at exactly 6 the loop adds
    // nothing.
    const auto last_record = block.bytes.size() - entry_length;
    for (std::size_t at = entry_length; at < last_record; at += entry_length) {
      entries.push_back({block.bytes[at], block.bytes[at + 1], block.bytes[at + 2]});
    }
  }
  // Also reached when no block matches: the result is then true with an empty list.
  set_error(error, 0, text::success);
  return {true, std::move(entries)};
}

}  // namespace tessera
