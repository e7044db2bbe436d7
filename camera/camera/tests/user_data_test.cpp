/*
 * Checks how raw user data is cut into blocks and how the entries of the blocks with a given key
 * are gathered. Hand-built byte strings, made by `register_block` and `join`, go through
 * `extract_user_data` and `split_user_data` to pin down the results, error codes and messages at
 * each boundary. The same two functions then run on the user data records found in the embedded
 * EEPROM images, with the manifest's list of blocks as the reference. `images_user_data` gathers
 * those records afresh for each test that needs them, so no test depends on another having run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera/user_data.h"
#include "config/bundle/stream_read_callable.h"
#include "config/records/crc8.h"
#include "config/records/production_data.h"
#include "sim/images.h"

namespace tessera {
namespace {

using bytes = std::vector<std::uint8_t>;
using entries = std::vector<user_data_entry>;

// Blocks start at byte 4, right after these bytes, so each case that holds blocks begins with this
// header.
const bytes header = {0x45, 0x63, 0x00, 0x00};

bytes join(std::initializer_list<bytes> parts) {
  bytes joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// A type-3 block of {address, data, mask} entries with its terminating
// record and check byte (the right CRC unless `crc_right` is false).
bytes register_block(std::uint16_t key, const entries& list, bool crc_right = true) {
  // The key is stored high byte first: 0x0102 becomes the bytes 0x01, 0x02. With the type byte
  // this fills three bytes, so the entries that follow start at multiples of 3.
  bytes block{3, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)};
  for (const auto& entry : list) {
    block.insert(block.end(), {static_cast<std::uint8_t>(entry.address), static_cast<std::uint8_t>(entry.data),
                               static_cast<std::uint8_t>(entry.data_mask)});
  }
  // An entry with both address and data at 0xFF would read as this terminator, so test entries may
  // hold 0xFF in one of the two but not in both.
  block.insert(block.end(), {0xFF, 0xFF});
  // The CRC runs from the type byte through the two 0xFF bytes. For `first_entries` that is 3 + 6
  // + 2 = 11 bytes, and the check byte makes the block 12 long.
  const auto crc = compute_crc8(block.data(), block.size());
  // Flipping one bit guarantees a mismatch whatever the CRC is; a fixed wrong value could happen
  // to be the right one.
  block.push_back(crc_right ? crc : static_cast<std::uint8_t>(crc ^ 0x01));
  return block;
}

// Splits the key in the order `register_block` writes it, so cases can name a key as one number.
std::pair<bool, entries> extract_by_key(std::span<const std::uint8_t> raw, std::uint16_t key,
                                        tq720_error_details_t* error) {
  return extract_user_data(raw, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key), error);
}

const entries first_entries = {{0x10, 0x01, 0xFF}, {0x11, 0x02, 0x0F}};
const entries second_entries = {{0x20, 0x80, 0x80}};
// A type byte of 0 where the next block would start ends the list. Without it the extraction fails
// with -1, even after complete blocks.
const bytes end_of_blocks = {0x00};
// Type 4 with 0xFF 0xFF at byte 3, which is a record start only for type 3.
const bytes four_byte_block = {4, 0, 0, 0xFF, 0xFF, 1, 2, 3, 0xFF, 0xFF, 0, 0};

// One input and the whole outcome expected for it. On a failure `expected` is empty, even when an
// earlier block matched.
struct extract_case {
  const char* name;
  bytes raw;
  std::uint16_t key;
  std::int32_t code;
  std::string message;
  entries expected;
};

// Also the message when no block has the key: an absent key is a success with no entries.
const std::string success = "extract user data success";
const std::string no_end = "user data error, end of user data not found";

// The type byte is also the record length, and a block ends with the record that starts with 0xFF
// 0xFF. `four_byte_block` has records at 0, 4 and 8; the pair at byte 3 is passed over and the one
// at 8 ends it after 12 bytes. This table copies the constants above, and objects at namespace
// scope are initialised in order of declaration, so it must stay below them.
const std::vector<extract_case> extract_cases = {
    {"type 0 at byte 4", join({header, end_of_blocks}), 0x0101, 0, success, {}},
    {"nothing after byte 4", header, 0x0101, -1, no_end, {}},
    {"no bytes at all", {}, 0x0101, -1, no_end, {}},
    {"one matching block", join({header, register_block(0x0101, first_entries), end_of_blocks}), 0x0101, 0, success,
     first_entries},
    {"the key's high byte first",
     join({header, register_block(0x0102, first_entries), end_of_blocks}),
     0x0201,
     0,
     success,
     {}},
    {"a block without entries", join({header, register_block(0x0101, {}), end_of_blocks}), 0x0101, 0, success, {}},
    {"entries with 0xFF as address or data",
     join({header, register_block(0x0101, {{0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}}), end_of_blocks}), 0x0101, 0,
     success, entries{{0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}}},
    {"a wrong key is skipped without its CRC",
     join(
         {header, register_block(0x0202, second_entries, false), register_block(0x0101, first_entries), end_of_blocks}),
     0x0101, 0, success, first_entries},
    {"two matching blocks append in order",
     join({header, register_block(0x0101, first_entries), register_block(0x0202, {{1, 1, 1}}),
           register_block(0x0101, second_entries), end_of_blocks}),
     0x0101, 0, success, entries{first_entries[0], first_entries[1], second_entries[0]}},
    {"a bad CRC after an earlier match",
     join(
         {header, register_block(0x0101, first_entries), register_block(0x0101, second_entries, false), end_of_blocks}),
     0x0101,
     -4,
     "user data crc error occurred",
     {}},
    {"type 4 is stepped by 4", join({header, four_byte_block, register_block(0x0101, second_entries), end_of_blocks}),
     0x0101, 0, success, second_entries},
    {"type 1", join({header, {1, 0xFF, 0xFF}, end_of_blocks}), 0x0101, -3, "not supported fmttype", {}},
    {"type 2 after a good block",
     join({header, register_block(0x0101, first_entries), {2, 0xFF, 0xFF}}),
     0x0101,
     -3,
     "not supported fmttype",
     {}},
    {"no terminator", join({header, {3, 1, 1, 0x10, 0x01, 0xFF}}), 0x0101, -1, no_end, {}},
    {"0xFF in the last byte", join({header, {3, 1, 1, 0x10, 0x01, 0xFF, 0xFF}}), 0x0101, -1, no_end, {}},
    {"terminator without its check byte",
     join({header, {3, 1, 1, 0x10, 0x01, 0xFF, 0xFF, 0xFF}}),
     0x0101,
     -1,
     no_end,
     {}},
    {"records longer than the bytes left", join({header, {0xFF, 0xFF, 0, 0}}), 0x0101, -1, no_end, {}},
    {"no type 0 after the last block", join({header, register_block(0x0101, first_entries)}), 0x0101, -1, no_end, {}},
};

// Success is derived from the code: 0 is the one value for which the call must return true.
TEST(user_data, extracts_the_entries_of_the_matching_blocks) {
  for (const auto& c : extract_cases) {
    SCOPED_TRACE(c.name);
    tq720_error_details_t error{};
    const auto [ok, extracted] = extract_by_key(c.raw, c.key, &error);
    EXPECT_EQ(ok, c.code == 0);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(extracted, c.expected);
  }
}

TEST(user_data, blocks_are_views_of_the_raw_bytes_up_to_their_check_byte) {
  // A block of 255-byte records whose first record is its terminator.
  bytes long_records(255, 0x00);
  // The first byte serves twice, as type 0xFF (a record length of 255) and as the first half of
  // the terminator, so the block is exactly one record long.
  long_records[0] = long_records[1] = 0xFF;
  const auto first = register_block(0x0101, first_entries);
  const auto raw = join({header, first, four_byte_block, long_records, end_of_blocks});
  tq720_error_details_t error{};
  const auto [ok, blocks] = split_user_data(raw, &error);
  ASSERT_TRUE(ok);
  EXPECT_EQ(error.message, success);
  const std::vector<std::size_t> lengths = {first.size(), four_byte_block.size(), long_records.size()};
  // The loop indexes `lengths` by the number of blocks, so a mismatch must end the test here.
  ASSERT_EQ(blocks.size(), lengths.size());
  std::size_t offset = header.size();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // Equal addresses show that the blocks point into `raw` and are not copies, so `raw` must
    // outlive them. The blocks start at bytes 4, 16 and 28.
    EXPECT_EQ(blocks[b].bytes.data(), raw.data() + offset);
    EXPECT_EQ(blocks[b].bytes.size(), lengths[b]);
    offset += lengths[b];
  }
  EXPECT_EQ(blocks[0].fmttype(), 3);
  EXPECT_EQ(blocks[0].key(), 0x0101);
  EXPECT_EQ(blocks[1].fmttype(), 4);
  EXPECT_EQ(blocks[2].fmttype(), 0xFF);
}

// Both inputs begin with a good block, then fail: one lacks the closing type 0, the other goes on
// with type 1. The good block must not be handed out.
TEST(user_data, a_failed_split_answers_no_blocks) {
  for (const auto& raw : {join({header, register_block(0x0101, first_entries)}),
                          join({header, register_block(0x0101, first_entries), {1}})}) {
    const auto [ok, blocks] = split_user_data(raw, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(blocks.empty());
  }
}

// The raw user data of each generated image's "Ec" record, as the enumerator
// reads it, with the blocks the manifest lists for it.
struct image_user_data {
  std::string image;
  bytes raw;
  nlohmann::json blocks;
};

// Walks the manifest and reads each user data record from the image at the offset listed there.
std::vector<image_user_data> images_user_data() {
  std::vector<image_user_data> found;
  const auto manifest = nlohmann::json::parse(*sim::embedded_file("manifest.json"));
  for (const auto& entry : manifest.at("eeprom_images")) {
    const auto image = sim::find_image(entry.at("image").get<std::string>());
    EXPECT_TRUE(image.has_value());
    // The index pairs the manifest's slaves with the image's roms, so both must be in the same
    // order.
    for (std::size_t s = 0; s < entry.at("slaves").size(); ++s) {
      for (const auto& record : entry.at("slaves")[s].at("records")) {
        if (record.at("kind") != "user_data") continue;
        const auto& rom = image->roms[s].bytes;
        const auto at = std::span<const std::uint8_t>(rom).subspan(record.at("offset").get<std::size_t>());
        const auto [read, user_data] = read_user_data_record(memory_block_source(at), nullptr);
        EXPECT_TRUE(read);
        // The raw bytes are copied, since `image` and its roms go away at the end of each pass.
        found.push_back({image->name, user_data.raw, record.at("blocks")});
      }
    }
  }
  return found;
}

TEST(user_data, every_image_splits_into_the_blocks_of_the_manifest) {
  const auto records = images_user_data();
  // Without this, an empty list would let the loop below pass with nothing checked.
  EXPECT_FALSE(records.empty());
  for (const auto& record : records) {
    SCOPED_TRACE(record.image);
    const auto [ok, blocks] = split_user_data(record.raw, nullptr);
    ASSERT_TRUE(ok);
    ASSERT_EQ(blocks.size(), record.blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const auto key = record.blocks[b].at("key").get<std::uint16_t>();
      EXPECT_EQ(blocks[b].key(), key);
      tq720_error_details_t error{};
      const auto [extracted, list] = extract_by_key(record.raw, key, &error);
      // Extraction takes in each block with the key, so blocks of one record that share a key must
      // agree on `crc_valid` for this to hold.
      const bool crc_valid = record.blocks[b].at("crc_valid");
      EXPECT_EQ(extracted, crc_valid);
      EXPECT_EQ(error.code, crc_valid ? 0 : -4);
      // Relies on each valid block in the manifest having at least one entry.
      EXPECT_EQ(list.empty(), !crc_valid);
    }
  }
}

struct image_case {
  const char* image;
  std::uint16_t key;
  entries expected;
};

TEST(user_data, image_blocks_hold_the_entries_their_sources_give) {
  const std::vector<image_case> cases = {
      {"tq720a_single", 0x0101, {{16, 1, 255}, {17, 2, 15}}},
      {"tq720a_single", 0x0202, {{32, 128, 128}}},
      {"tq720a_single", 0x0000, {{5, 90, 255}, {6, 10, 240}, {7, 3, 15}}},
      {"tq720a_dual_user", 0x0101, {{16, 1, 255}}},
  };
  const auto records = images_user_data();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + std::to_string(c.key));
    // Takes the first record of the image, so user data on a later slave of the same image is not
    // looked at here.
    const auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.image == c.image; });
    ASSERT_NE(record, records.end());
    const auto [ok, extracted] = extract_by_key(record->raw, c.key, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(extracted, c.expected);
  }
}

TEST(user_data, an_image_without_user_data_has_no_record) {
  // Shows that the image exists, so a misspelt name cannot make the loop below pass.
  ASSERT_TRUE(sim::find_image("tq720a_dual").has_value());
  for (const auto& record : images_user_data()) EXPECT_NE(record.image, "tq720a_dual");
}

}  // namespace
}  // namespace tessera
