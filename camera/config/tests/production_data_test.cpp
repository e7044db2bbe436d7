/*
 * Checks how production and user data records are read from bytes in memory, and what compute_crc8
 * returns. The record tests build a byte vector, hand it to a reader through memory_block_source
 * and compare the returned pair of success flag and data. On success the raw copy must equal the
 * whole record, header included.
 */
#include <string>

#include <gtest/gtest.h>

#include "config/records/crc8.h"
#include "config/records/production_data.h"
#include "record_bytes.h"

namespace tessera {
namespace {

using testing::bytes;

TEST(ProductionRecord, ReadsThePlaceholderRecord) {
  const auto record = testing::placeholder_production_record();
  // 2 magic + 2 length + 1 serial length + 18 serial + 1 CRC + 12 trailing bytes = 36.
  ASSERT_EQ(record.size(), 36u);
  tq720_error_details_t error{};
  const auto [ok, data] = read_production_record(memory_block_source(record), &error);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(error.message, "success");
  EXPECT_EQ(data.magic, 0x4252u);
  EXPECT_EQ(data.serial_number, "Placeholder_______");
  EXPECT_EQ(data.serial_crc, 0x97);
  // The CRC covers just the 18 serial bytes, which start at offset 5.
  EXPECT_EQ(compute_crc8(record.data() + 5, 18), 0x97);
  EXPECT_EQ(data.prv_number, 0u);
  EXPECT_EQ(data.prv_number64, 0u);
  EXPECT_EQ(data.software_id, 0x00500501u);
  EXPECT_EQ(data.raw, record);
  EXPECT_EQ(data.user_data, user_data_record_t{});
}

TEST(ProductionRecord, RcKeepsItsMagicAndSerialEndsAtAZeroByte) {
  auto record = testing::placeholder_production_record();
  record[1] = 'C';
  // Index 10 holds the 'h' of the placeholder, so five characters remain before the zero.
  record[5 + 5] = 0x00;
  // The length field has to grow with the 8 bytes appended below: 32 + 8 = 40, or 44 with the
  // 4-byte header.
  record[2] = 40;  // bytes past the fields stay in the raw copy only
  record.insert(record.end(), 8, 0xEE);
  record[5 + 18 + 1] = 0x2A;  // PRV number 42
  const auto [ok, data] = read_production_record(memory_block_source(record), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(data.magic, 0x4352u);
  EXPECT_EQ(data.serial_number, "Place");
  EXPECT_EQ(data.prv_number, 42u);
  EXPECT_EQ(data.prv_number64, 42u);
  EXPECT_EQ(data.raw.size(), 44u);
}

TEST(ProductionRecord, DefaultsOnFailure) {
  const production_data_t defaults;
  EXPECT_EQ(defaults.magic, 0xFFFFFFFFu);
  EXPECT_EQ(defaults.serial_number, "not_set");
  // The production reader refuses the user data magic and hands back an untouched default record.
  const auto [ok, data] = read_production_record(memory_block_source(bytes{'E', 'c', 0, 0}), nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(data, defaults);
}

TEST(UserDataRecord, KeepsTheWholeRecord) {
  const bytes record = testing::short_record("Ec", {0x03, 0x01, 0x02, 0xFF, 0xFF, 0x10, 0x00});
  const auto [ok, user_data] = read_user_data_record(memory_block_source(record), nullptr);
  ASSERT_TRUE(ok);
  // The magic is read little-endian: 'E' is 0x45 and 'c' is 0x63, giving 0x6345.
  EXPECT_EQ(user_data.magic, 0x6345u);
  EXPECT_EQ(user_data.length, 7u);
  EXPECT_EQ(user_data.raw, record);
}

TEST(Crc8, CheckValues) {
  const auto crc_of = [](const std::string& text) {
    return compute_crc8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  EXPECT_EQ(crc_of("123456789"), 0xBC);
  EXPECT_EQ(crc_of("abc"), 0x5A);
  EXPECT_EQ(crc_of(""), 0x00);
}

}  // namespace
}  // namespace tessera
