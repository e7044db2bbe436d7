/*
 * Runs the configuration list, calibration, production and user data readers against tables of
 * well-formed and damaged records. Each reader is wrapped as a record_reader with one common
 * signature, and framing_holds compares its flag, code and message with the table row. The readers
 * of "MP" records share the rows of mp_framing_cases and add their own for what the payload may
 * hold. The last tests cover a source that throws and a caller that passes no error record.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config/records/calibration_data.h"
#include "config/records/configuration_list.h"
#include "config/records/production_data.h"
#include "config/records/stored_record.h"
#include "record_bytes.h"

namespace tessera {
namespace {

using testing::bytes;
using testing::mp_record;
using testing::packed;
using packer = msgpack::packer<msgpack::sbuffer>;

using record_reader = std::function<bool(const bytes&, tq720_error_details_t*)>;

// One table row; code 0 means that the read must succeed, any other code that it must fail.
struct framing_case {
  std::string name;
  bytes source;
  std::int32_t code;
  std::string message;
};

// Expects success exactly when the code is 0. The return value covers the whole running test, so
// after one failed row it is false for the later rows as well.
bool framing_holds(const record_reader& read, const framing_case& test) {
  tq720_error_details_t error{99, "untouched"};
  const bool ok = read(test.source, &error);
  EXPECT_EQ(ok, test.code == 0) << test.name;
  EXPECT_EQ(error.code, test.code) << test.name;
  EXPECT_EQ(std::string(error.message), test.message) << test.name;
  return !::testing::Test::HasFailure();
}

const bytes empty_map = packed([](packer& p) { p.pack_map(0); });

// Levels counts the arrays only; the empty map at the centre adds one more container.
bytes deep_nesting(int levels) {
  bytes payload(static_cast<std::size_t>(levels), 0x91);  // one-element arrays
  payload.push_back(0x80);
  return payload;
}

// Cases every "MP" reader shares: framing and the hostile sizes, which must
// fail before anything large is allocated.
std::vector<framing_case> mp_framing_cases() {
  // 0xDD and 0xDF open an array and a map with a 32-bit count, here 2^32 - 1, and no elements
  // follow.
  const bytes array_header_claiming_4g{0xDD, 0xFF, 0xFF, 0xFF, 0xFF};
  const bytes map_header_claiming_4g{0xDF, 0xFF, 0xFF, 0xFF, 0xFF};
  bytes swapped = mp_record(empty_map);
  std::swap(swapped[0], swapped[1]);
  // The map {1: 2} takes three bytes. The length field is written before the last one is removed,
  // so it still says 3 while 2 remain.
  auto truncated = mp_record(packed([](packer& p) { p.pack_map(1).pack(1).pack(2); }));
  truncated.pop_back();
  // The two oversized lengths come with no payload and still expect -1 instead of -2, so the limit
  // of 16 MiB is applied before the payload is read. One byte above it, 16777217, is already
  // refused.
  return {
      {"empty source", {}, -2, "failed to read on interface"},
      {"one byte", {'M'}, -2, "failed to read on interface"},
      {"PM magic", swapped, -1, "could not find magic value"},
      {"length cut", {'M', 'P', 0x01, 0x00}, -2, "failed to read on interface"},
      {"length beyond source", truncated, -2, "failed to read on interface"},
      {"not msgpack", mp_record({0xC1}), -1, "failed to unpack data"},
      {"length 0xFFFFFFFF", testing::with_u32_length("MP", {}, 0xFFFFFFFF), -1, "failed to unpack data"},
      {"length just above the limit", testing::with_u32_length("MP", {}, 16u * 1024u * 1024u + 1), -1,
       "failed to unpack data"},
      {"array header of 4G elements", mp_record(array_header_claiming_4g), -1, "failed to unpack data"},
      {"map header of 4G pairs", mp_record(map_header_claiming_4g), -1, "failed to unpack data"},
      {"str header of 4G bytes", mp_record({0xDB, 0xFF, 0xFF, 0xFF, 0xFF}), -1, "failed to unpack data"},
      {"nesting 40 deep", mp_record(deep_nesting(40)), -1, "failed to unpack data"},
  };
}

// This reader returns its data first and the flag second, the reverse of the other three, hence
// second here and first below.
const record_reader configuration_list_reader = [](const bytes& source, tq720_error_details_t* error) {
  return read_configuration_list(memory_block_source(source), error).second;
};
const record_reader calibration_reader = [](const bytes& source, tq720_error_details_t* error) {
  return read_calibration_record(memory_block_source(source), error).first;
};
const record_reader production_reader = [](const bytes& source, tq720_error_details_t* error) {
  return read_production_record(memory_block_source(source), error).first;
};
const record_reader user_data_reader = [](const bytes& source, tq720_error_details_t* error) {
  return read_user_data_record(memory_block_source(source), error).first;
};

TEST(StoredRecords, ConfigurationListFraming) {
  auto cases = mp_framing_cases();
  cases.push_back({"array root", mp_record(packed([](packer& p) { p.pack_array(0); })), -3, "failed to parse item"});
  cases.push_back({"empty map", mp_record(empty_map), 0, "success"});
  cases.push_back({"nesting 32 deep", mp_record(packed([](packer& p) {
                     // The outer map, 30 arrays and the inner map make 1 + 30 + 1 = 32 levels. The
                     // root has to be a map, because deep_nesting starts with an array and would
                     // fail with -3 even at an allowed depth.
                     p.pack_map(1).pack(99);
                     for (int level = 0; level < 30; ++level) p.pack_array(1);
                     p.pack_map(0);
                   })),
                   0, "success"});
  // One level more is refused: the limit is the project's own.
  cases.push_back({"nesting 33 deep", mp_record(packed([](packer& p) {
                     // 1 + 31 + 1 = 33 levels.
                     p.pack_map(1).pack(99);
                     for (int level = 0; level < 31; ++level) p.pack_array(1);
                     p.pack_map(0);
                   })),
                   -1, "failed to unpack data"});
  for (const auto& test : cases) {
    framing_holds(configuration_list_reader, test);
  }
}

TEST(StoredRecords, CalibrationFraming) {
  auto cases = mp_framing_cases();
  // The converter's -3 becomes the reader's -1.
  cases.push_back({"array root", mp_record(packed([](packer& p) { p.pack_array(0); })), -1, "failed to unpack data"});
  // Keys must be integers; the text "8" is not converted to the number 8.
  cases.push_back({"string key", mp_record(packed([](packer& p) { p.pack_map(1).pack("8").pack(1); })), -1,
                   "failed to unpack data"});
  // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold.
  cases.push_back({"key above signed 32 bits", mp_record(packed([](packer& p) {
                     p.pack_map(1).pack(std::uint32_t{0x80000000}).pack(1);
                   })),
                   -1, "failed to unpack data"});
  cases.push_back({"empty map", mp_record(empty_map), 0, "success"});
  for (const auto& test : cases) {
    framing_holds(calibration_reader, test);
  }
}

// Needs payload_bytes of at least 1, since the first byte receives the serial length. All other
// bytes stay zero.
bytes production_payload(std::uint8_t serial_length, std::size_t payload_bytes) {
  bytes payload(payload_bytes, 0);
  payload[0] = serial_length;
  return payload;
}

TEST(StoredRecords, ProductionFraming) {
  // A payload needs 14 bytes besides its N serial bytes, so N = 2 takes 16. The failing rows below
  // offer 15 bytes for N = 2, and 40 for N = 255, which would take 269.
  const auto complete = production_payload(2, 16);
  const std::vector<framing_case> cases{
      {"RB", testing::short_record("RB", complete), 0, "success"},
      {"RC", testing::short_record("RC", complete), 0, "success"},
      {"BR", testing::short_record("BR", complete), -1, "could not find magic value"},
      {"Ec", testing::short_record("Ec", complete), -1, "could not find magic value"},
      {"one byte", {'R'}, -2, "failed to read on interface"},
      {"length beyond source", {'R', 'B', 20, 0, 1, 2, 3}, -2, "failed to read on interface"},
      {"empty payload", testing::short_record("RB", {}), -3, "failed to parse item"},
      {"payload short of 14 + N", testing::short_record("RB", production_payload(2, 15)), -3,
       "failed to parse item"},
      {"serial length beyond payload", testing::short_record("RB", production_payload(255, 40)), -3,
       "failed to parse item"},
  };
  for (const auto& test : cases) {
    framing_holds(production_reader, test);
  }
}

TEST(StoredRecords, UserDataFraming) {
  // The payload is kept without being interpreted, so an empty one is valid here, whereas the
  // production reader answers it with -3.
  const std::vector<framing_case> cases{
      {"Ec", testing::short_record("Ec", {3, 0, 1, 0xFF, 0xFF, 0x00}), 0, "success"},
      {"empty Ec", testing::short_record("Ec", {}), 0, "success"},
      {"RB", testing::short_record("RB", {0}), -1, "could not find magic value"},
      {"length beyond source", {'E', 'c', 9, 0, 1}, -2, "failed to read on interface"},
  };
  for (const auto& test : cases) {
    framing_holds(user_data_reader, test);
  }
}

TEST(StoredRecords, ThrowingSourceCountsAsReadFailure) {
  // The return type must be spelled out: a body that only throws would deduce void and not match
  // what a source has to return.
  const auto throwing = [](std::uint8_t*, std::uint64_t) -> bool { throw std::runtime_error("invalid length"); };
  tq720_error_details_t error{};
  // An exception from the source does not leave the reader; it becomes the same -2 as a source
  // that returns false.
  EXPECT_FALSE(read_production_record(throwing, &error).first);
  EXPECT_EQ(error.code, -2);
  EXPECT_FALSE(read_user_data_record(throwing, &error).first);
  EXPECT_EQ(error.code, -2);
  EXPECT_FALSE(read_calibration_record(throwing, &error).first);
  EXPECT_EQ(error.code, -2);
}

// A null error pointer is accepted both when the read fails and when it succeeds.
TEST(StoredRecords, ReadersAcceptAMissingErrorRecord) {
  EXPECT_FALSE(read_configuration_list(memory_block_source(bytes{}), nullptr).second);
  EXPECT_TRUE(read_calibration_record(memory_block_source(mp_record(empty_map)), nullptr).first);
}

}  // namespace
}  // namespace tessera
