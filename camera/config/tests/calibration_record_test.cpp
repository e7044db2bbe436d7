/*
 * Checks how a packed calibration record becomes a calibration_data_t, and what a caller gets when
 * the record cannot be converted. Test data is packed as MessagePack, wrapped by mp_record and
 * handed to read_calibration_record through a memory source. A good read returns true, the
 * converted fields and a copy of the record bytes in raw. A failed one returns false and a default
 * object, with nothing kept from the entries converted before the fault.
 */
#include <gtest/gtest.h>

#include "config/records/calibration_data.h"
#include "record_bytes.h"

namespace tessera {
namespace {

using testing::bytes;
using testing::mp_record;
using testing::packed;
using packer = msgpack::packer<msgpack::sbuffer>;

// Runs one packing callback through the full read path and returns the success flag first, then
// the data. The callback must write exactly one complete MessagePack value, and each pack_map or
// pack_array count must match what follows it. Tests that expect success can leave error null.
template <typename Pack>
std::pair<bool, calibration_data_t> read_payload(Pack pack, tq720_error_details_t* error = nullptr) {
  return read_calibration_record(memory_block_source(mp_record(packed(pack))), error);
}

TEST(CalibrationRecord, IntrinsicsOnly) {
  const auto [ok, calibration] = read_payload([](packer& p) { p.pack_map(1).pack(8).pack_map(1).pack(9).pack(1.5f); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(calibration.intrinsics, (intrinsics_t{0, 0, 1.5f, 0, {}}));
  EXPECT_TRUE(calibration.modes.empty());
  EXPECT_TRUE(calibration.cyclic_errors.empty());
}

// The payload is 3 bytes of map headers and key plus four entries of 6 bytes (key, float marker,
// four value bytes), so 27. mp_record puts 6 bytes in front, which gives the 33 expected in raw.
TEST(CalibrationRecord, FallbackFormHasThirtyThreeBytes) {
  // {8: {9: 159.5, 10: 119.5, 11: 238.0, 12: 238.0}} with float32 values.
  const bytes payload{0x81, 0x08, 0x84, 0x09, 0xCA, 0x43, 0x1F, 0x80, 0x00, 0x0A, 0xCA, 0x42, 0xEF, 0x00,
                      0x00, 0x0B, 0xCA, 0x43, 0x6E, 0x00, 0x00, 0x0C, 0xCA, 0x43, 0x6E, 0x00, 0x00};
  const auto [ok, calibration] = read_calibration_record(memory_block_source(mp_record(payload)), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(calibration.raw, mp_record(payload));
  EXPECT_EQ(calibration.raw.size(), 33u);
  // Keys 11 and 12 land in the first two members and keys 9 and 10 in the next two, so member
  // order differs from key order.
  EXPECT_EQ(calibration.intrinsics, (intrinsics_t{238.0f, 238.0f, 159.5f, 119.5f, {}}));
}

TEST(CalibrationRecord, EntriesAndKinds) {
  const auto [ok, calibration] = read_payload([](packer& p) {
    p.pack_map(8);
    p.pack(0).pack_array(1).pack_map(2).pack(7).pack(5).pack(20).pack(std::vector<int>{0, -1});
    p.pack(21).pack_array(2);
    // Key 1 stores 3 and key 25 then stores -4; the entry ends with -4 and no trace of the 3. The
    // second entry has key 1 alone, and there it sets kind to 2.
    p.pack_map(3).pack(1).pack(3).pack(25).pack(-4).pack(2).pack(std::vector<float>{0.5f});
    p.pack_map(1).pack(1).pack(2);
    // A gradient kind of 3 is not accepted and reads as -1 without failing the record, while kind
    // 1 is kept. The integer 2 in the list converts to 2.0f.
    p.pack(22).pack_array(2).pack_map(1).pack(1).pack(3).pack_map(2).pack(1).pack(1).pack(2).pack(std::vector<int>{2});
    p.pack(23).pack_array(1).pack_map(3).pack(1).pack(1).pack(6).pack(std::vector<double>{25, 25}).pack(2).pack_array(0);
    p.pack(26).pack_map(2).pack(1).pack(7).pack(2).pack(std::vector<float>{1.0f});
    p.pack(27).pack_map(1).pack(28).pack(2.5);
    p.pack(29).pack(std::vector<std::string>{"a", "b"});
    // An unknown root key is passed over whatever its value, so the read still succeeds.
    p.pack(1000).pack("skipped");
  });
  ASSERT_TRUE(ok);
  ASSERT_EQ(calibration.modes.size(), 1u);
  EXPECT_EQ(calibration.modes[0], (calibration_mode_t{5, false, {0, -1}, {}, {}}));
  ASSERT_EQ(calibration.cyclic_errors.size(), 2u);
  EXPECT_EQ(calibration.cyclic_errors[0], (cyclic_error_t{-4, 0, {0.5f}}));
  EXPECT_EQ(calibration.cyclic_errors[1].kind, 2);
  ASSERT_EQ(calibration.gradient_errors.size(), 2u);
  EXPECT_EQ(calibration.gradient_errors[0].kind, -1);
  EXPECT_EQ(calibration.gradient_errors[1], (gradient_error_t{1, {2.0f}}));
  EXPECT_EQ(calibration.temperature_errors[0], (temperature_error_t{1, {25.0f, 25.0f}, {}}));
  EXPECT_EQ(calibration.key26, (calibration_key26_t{-1, {1.0f}}));
  EXPECT_EQ(calibration.key27, (calibration_key27_t{0, 2.5f}));
  EXPECT_EQ(calibration.strings, (std::vector<std::string>{"a", "b"}));
}

TEST(CalibrationRecord, EmptyMapGivesDefaultsWithTheRawRecord) {
  const auto [ok, calibration] = read_payload([](packer& p) { p.pack_map(0); });
  ASSERT_TRUE(ok);
  calibration_data_t expected;
  // Six bytes come from mp_record and 0x80 is the MessagePack empty map. Without setting raw, the
  // comparison with a default object would fail.
  expected.raw = {'M', 'P', 1, 0, 0, 0, 0x80};
  EXPECT_EQ(calibration, expected);
  EXPECT_EQ(expected.key27.value, 3.4028235e38f);
}

// Every failure of conversion, structural or of type, is -1 and defaults.
TEST(CalibrationRecord, ConversionFailures) {
  const std::vector<std::pair<std::string, std::function<void(packer&)>>> cases{
      {"modes not an array", [](packer& p) { p.pack_map(1).pack(0).pack_map(0); }},
      {"mode not a map", [](packer& p) { p.pack_map(1).pack(0).pack_array(1).pack(1); }},
      {"flag as a number", [](packer& p) { p.pack_map(1).pack(0).pack_array(1).pack_map(1).pack(4).pack(1); }},
      {"index beyond signed 32 bits",
       [](packer& p) { p.pack_map(1).pack(0).pack_array(1).pack_map(1).pack(20).pack_array(1).pack(1ll << 40); }},
      {"intrinsics not a map", [](packer& p) { p.pack_map(1).pack(8).pack(1); }},
      {"float as a string", [](packer& p) { p.pack_map(1).pack(8).pack_map(1).pack(9).pack("1.5"); }},
      {"second entry broken",
       [](packer& p) { p.pack_map(1).pack(22).pack_array(2).pack_map(0).pack_map(1).pack(2).pack(1); }},
      {"string list holds a number", [](packer& p) { p.pack_map(1).pack(29).pack_array(1).pack(1); }},
      {"nested string key", [](packer& p) { p.pack_map(1).pack(8).pack_map(1).pack("9").pack(1.0f); }},
  };
  // The broken second entry follows a valid one, so it also shows that a partly filled list is
  // discarded. The final comparison covers raw too, which stays empty on failure.
  for (const auto& [name, pack] : cases) {
    tq720_error_details_t error{};
    const auto [ok, calibration] = read_payload(pack, &error);
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(error.code, -1) << name;
    EXPECT_STREQ(error.message, "failed to unpack data") << name;
    EXPECT_EQ(calibration, calibration_data_t{}) << name;
  }
}

// Called directly, the converters report -3 for a value of the wrong shape;
// read_calibration_record turns such failures into -1 with its own message.
TEST(CalibrationConverters, NestedKindsReportStructuralMismatch) {
  const msgpack::object number(3);
  tq720_error_details_t error{};
  EXPECT_FALSE(calibration_converters::to_mode(number, &error));
  EXPECT_EQ(error.code, -3);
  EXPECT_FALSE(calibration_converters::to_strings(number, &error));
  EXPECT_FALSE(calibration_converters::to_key27(number, &error));
  EXPECT_STREQ(error.message, "failed to parse item");
}

}  // namespace
}  // namespace tessera
