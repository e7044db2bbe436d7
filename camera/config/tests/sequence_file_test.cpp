/*
 * Checks the reading of sequence records: an "MP" frame around a msgpack map whose key 0 holds a
 * map of numbered meta fields. Helpers pack such a record, pass it to read_sequence_meta_data from
 * memory or through a temporary file, and gather result and error in one outcome. The tests also
 * tell the kinds of failure apart: bad framing gives defaults, a wrong container among the fields
 * gives code -3 with the fields read so far, and a value that does not convert throws
 * msgpack::type_error, which read_sequence_meta_data_from_memory turns into an error.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/bundle/file_stream_reader.h"
#include "config/sequence_file.h"
#include "record_bytes.h"

namespace tessera {
namespace {

using testing::bytes;
using testing::mp_record;
using testing::packed;
using packer = msgpack::packer<msgpack::sbuffer>;

struct meta_data_outcome {
  sequence_meta_result result;
  // Starts with values no test expects, so a reader that forgets to fill in the error record is
  // noticed even when it should report code 0.
  tq720_error_details_t error{99, "untouched"};
};

meta_data_outcome read_from_memory(const bytes& record) {
  meta_data_outcome outcome;
  outcome.result = read_sequence_meta_data(memory_block_source(record), &outcome.error);
  return outcome;
}

// A sequence record whose top map holds one meta map packed by `pack_meta`.
template <typename PackMeta>
bytes record_with_meta(PackMeta pack_meta) {
  return mp_record(packed([&](packer& p) {
    // The header announces one pair, so pack_meta has to pack exactly one object, the value of key
    // 0.
    p.pack_map(1);
    p.pack(0);
    pack_meta(p);
  }));
}

template <typename PackMeta>
meta_data_outcome meta_of(PackMeta pack_meta) {
  return read_from_memory(record_with_meta(pack_meta));
}

// Feeds the reader from a real file instead of memory. Each read_file call rewrites the same path,
// and TearDown deletes it; removing a file that was never written is no error.
class sequence_file_on_disk : public ::testing::Test {
 protected:
  std::filesystem::path path_ = std::filesystem::path(::testing::TempDir()) / "sequence_file_test.bin";

  void TearDown() override { std::filesystem::remove(path_); }

  meta_data_outcome read_file(const bytes& content) {
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before the reader opens it. Opening for output also truncates, so nothing of a
    // longer earlier case remains.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                 static_cast<std::streamsize>(content.size()));
    file_stream_reader file(path_);
    meta_data_outcome outcome;
    outcome.result = read_sequence_meta_data(file_stream_source(file.stream()), &outcome.error);
    return outcome;
  }
};

struct sequence_framing_case {
  std::string name;
  bytes source;
  std::int32_t code;
  std::string message;
};

std::vector<sequence_framing_case> framing_cases() {
  // The payload is 0x81 0x00 0x80, a map from 0 to an empty map. Dropping its last byte below
  // leaves two bytes where the length field promises three.
  const auto whole = record_with_meta([](packer& p) { p.pack_map(0); });
  // A claimed length of 2^32 - 1 must give -1 and not the -2 of a short read: the length is
  // refused before the reader tries to fetch that many bytes.
  bytes hostile_length{'M', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
  // An array header claiming 2^32 - 1 elements in a five-byte payload.
  const auto huge_array = mp_record(bytes{0xDD, 0xFF, 0xFF, 0xFF, 0xFF});
  // Code -2 means the source ran out of bytes, -1 a wrong magic or a payload that cannot be
  // unpacked, and -3 a valid msgpack object of the wrong type.
  return {
      {"one byte", bytes{'M'}, -2, "failed to read on interface"},
      {"swapped magic", bytes{'P', 'M', 0, 0, 0, 0}, -1, "could not find magic value"},
      {"cut length", bytes{'M', 'P', 1, 0}, -2, "failed to read on interface"},
      {"truncated payload", bytes(whole.begin(), whole.end() - 1), -2, "failed to read on interface"},
      {"hostile length", hostile_length, -1, "failed to unpack data"},
      {"huge array header", huge_array, -1, "failed to unpack data"},
      {"not msgpack", mp_record(bytes{0xC1}), -1, "failed to unpack data"},
      {"top array", mp_record(packed([](packer& p) { p.pack_array(0); })), -3, "failed to parse item"},
      {"no key 0", mp_record(packed([](packer& p) {
         // A well-formed map without key 0 returns false although the code stays 0, so callers
         // must look at the returned flag and not at the code alone.
         p.pack_map(1);
         p.pack(1);
         p.pack_array(0);
       })),
       0, "could not find meta data in stream"},
  };
}

TEST_F(sequence_file_on_disk, failures_report_the_same_code_from_memory_and_from_disk) {
  for (const auto& test : framing_cases()) {
    // Both outcomes come from the same bytes, so the kind of source must not change the code, the
    // message or the defaulted result.
    for (const auto& outcome : {read_from_memory(test.source), read_file(test.source)}) {
      EXPECT_FALSE(outcome.result.first) << test.name;
      EXPECT_EQ(outcome.result.second, mode_meta_data_t{}) << test.name;
      EXPECT_EQ(outcome.error.code, test.code) << test.name;
      EXPECT_EQ(std::string(outcome.error.message), test.message) << test.name;
    }
  }
}

// No meta field is mandatory: an empty map under key 0 counts as success, unlike a missing key 0.
TEST_F(sequence_file_on_disk, a_stop_sequence_with_an_empty_meta_map_reads_as_the_defaults) {
  const auto outcome = read_file(record_with_meta([](packer& p) { p.pack_map(0); }));
  EXPECT_TRUE(outcome.result.first);
  EXPECT_EQ(outcome.result.second, mode_meta_data_t{});
  EXPECT_EQ(outcome.error.code, 0);
  EXPECT_EQ(std::string(outcome.error.message), "success");
}

// Gives the fields distinct values where possible, so that two swapped keys show up as a mismatch.
TEST(sequence_meta, every_field_lands_in_its_place) {
  ::testing::internal::CaptureStdout();
  const auto outcome = meta_of([](packer& p) {
    // The count must equal the number of key and value pairs packed below, here 30. Adding or
    // removing a pair without changing it makes the payload malformed or cuts the map short.
    p.pack_map(30);
    p.pack(2), p.pack(std::vector<float>{61.2e6f, 40.8e6f});
    p.pack(3), p.pack(1.5f);
    p.pack(4), p.pack(2.5f);
    p.pack(5), p.pack(3.5f);
    p.pack(6), p.pack(4.5f);
    p.pack(7), p.pack(5.5f);
    p.pack(8), p.pack(6.5f);
    p.pack(9), p.pack(7.5f);
    p.pack(10), p.pack(8);  // an integer where a float belongs
    p.pack(11), p.pack(4);
    p.pack(12), p.pack(2);
    p.pack(13), p.pack(640);
    p.pack(14), p.pack(480);
    p.pack(15), p.pack(std::vector<float>{0, 90});
    p.pack(26), p.pack(1);
    p.pack(27), p.pack(0x0F01);
    p.pack(31), p.pack(120e6f);
    p.pack(32), p.pack(7);
    // A negative number is stored into an unsigned field and wraps: -1 is expected back as
    // 0xFFFFFFFF.
    p.pack(33), p.pack(-1);
    p.pack(34), p.pack(9);
    p.pack(36), p.pack(8);
    p.pack(50), p.pack(1.25e-5f);
    p.pack(51), p.pack(1e-4);  // a double
    // Key 52 is skipped without a message; the captured output below holds a single line, which
    // belongs to key 121.
    p.pack(52), p.pack("ignored");
    // One register definition of four pairs: 17 gives the second member, 19 the third and 99 the
    // name.
    p.pack(100), p.pack_array(1), p.pack_map(4), p.pack(17), p.pack(1), p.pack(19), p.pack(0x10), p.pack(23),
        p.pack(0), p.pack(99), p.pack("integ_clk");
    p.pack(101), p.pack(3);
    p.pack(102), p.pack(std::vector<int>{0, 1});
    p.pack(103), p.pack(std::vector<int>{0, 1});
    p.pack(105), p.pack(std::vector<float>{0.0f, 0.1852f, 0.0f, -407.0f, 25.0f});
    p.pack(121), p.pack("v1");  // not a meta key: reported and skipped
  });
  // Ending the capture before the first ASSERT keeps stdout from staying redirected when the test
  // stops early. Key 121 is reported as -1, not by its own number.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "unknown token=-1\n");
  ASSERT_TRUE(outcome.result.first);
  const auto& meta = outcome.result.second;
  EXPECT_EQ(meta.modulation_frequencies, (std::vector<float>{61.2e6f, 40.8e6f}));
  EXPECT_EQ(meta.reset_length, 1.5f);
  EXPECT_EQ(meta.flush_reset_length, 2.5f);
  EXPECT_EQ(meta.substrate_flush_length, 3.5f);
  EXPECT_EQ(meta.integration_length, 4.5f);
  EXPECT_EQ(meta.component_length, 5.5f);
  EXPECT_EQ(meta.uframe_dead_length, 6.5f);
  EXPECT_EQ(meta.frame_dead_length, 7.5f);
  EXPECT_EQ(meta.readout_length, 8.0f);
  EXPECT_EQ(meta.component_count, 4u);
  EXPECT_EQ(meta.uframe_count, 2u);
  EXPECT_EQ(meta.hardware_width, 640u);
  EXPECT_EQ(meta.hardware_height, 480u);
  EXPECT_EQ(meta.phase_steps, (std::vector<float>{0, 90}));
  EXPECT_EQ(meta.stream_type, 1);
  EXPECT_EQ(meta.uid, 0x0F01u);
  EXPECT_EQ(meta.master_clock, 120e6f);
  EXPECT_EQ(meta.tap_offset_second, 7u);
  EXPECT_EQ(meta.key33_value, 0xFFFFFFFFu);
  EXPECT_EQ(meta.tap_offset_first, 9u);
  EXPECT_EQ(meta.dutof_mode, 8u);
  EXPECT_EQ(meta.line_length, 1.25e-5f);
  EXPECT_EQ(meta.frame_su_length, 1e-4f);
  EXPECT_EQ(meta.register_map, (std::vector<register_definition_t>{{"integ_clk", 1, 0x10, 0, 0}}));
  EXPECT_EQ(meta.key101_value, 3u);
  EXPECT_EQ(meta.exttemp_location, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(meta.exposure_uframes, (std::vector<std::uint32_t>{0, 1}));
  // Five values were stored; the sixth is the flag that the reader appends.
  EXPECT_EQ(meta.temp_quadratic_params, (std::vector<float>{0.0f, 0.1852f, 0.0f, -407.0f, 25.0f, 0.0f}));
}

// An unknown key does not fail the read. Key 16 is printed by its number, while 120 is printed as
// -1.
TEST(sequence_meta, unknown_keys_are_printed_and_skipped) {
  for (const auto& [key, printed] : {std::pair{16, "unknown token=16\n"}, std::pair{120, "unknown token=-1\n"}}) {
    ::testing::internal::CaptureStdout();
    // The init-capture copies the structured binding into an ordinary variable, since some
    // compilers refuse to capture the binding itself.
    const auto outcome = meta_of([key = key](packer& p) {
      p.pack_map(1);
      p.pack(key), p.pack(5);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
    EXPECT_TRUE(outcome.result.first);
    EXPECT_EQ(outcome.result.second, mode_meta_data_t{});
  }
}

TEST(sequence_meta, stream_types_outside_zero_to_two_become_minus_one) {
  for (const auto& [stored, expected] : {std::pair{0, 0}, {2, 2}, {3, -1}, {-5, -1}}) {
    const auto outcome = meta_of([stored = stored](packer& p) {
      p.pack_map(1);
      p.pack(26), p.pack(stored);
    });
    EXPECT_EQ(outcome.result.second.stream_type, expected) << stored;
  }
}

// The result has six elements in each case: five values and a flag, 0 when exactly five were
// stored and -1 otherwise. Fewer values overwrite the front of {0, 1, 0, 0, 0}, so {2, 3, 4, 5}
// becomes {2, 3, 4, 5, 0, -1}; a list of six is dropped whole and leaves that base.
TEST(sequence_meta, temp_quadratic_params_keep_a_flag_for_exactly_five) {
  const std::vector<std::pair<std::vector<float>, std::vector<float>>> cases{
      {{0.0f, 0.1852f, 0.0f, -407.0f, 25.0f}, {0.0f, 0.1852f, 0.0f, -407.0f, 25.0f, 0.0f}},
      {{2, 3, 4, 5}, {2, 3, 4, 5, 0, -1}},
      {{9, 9, 9, 9, 9, 9}, {0, 1, 0, 0, 0, -1}},
      {{}, {0, 1, 0, 0, 0, -1}},
  };
  for (const auto& [stored, expected] : cases) {
    const auto outcome = meta_of([&stored = stored](packer& p) {
      p.pack_map(1);
      p.pack(105), p.pack(stored);
    });
    EXPECT_TRUE(outcome.result.first);
    EXPECT_EQ(outcome.result.second.temp_quadratic_params, expected) << stored.size() << " values";
  }
}

TEST(sequence_meta, a_list_key_holding_a_number_fails_with_the_fields_read_before) {
  for (const int key : {2, 15, 100, 102, 103, 105}) {
    const auto outcome = meta_of([key](packer& p) {
      // The bad key sits between two good ones to show where reading stops: width 320 is kept,
      // height is never reached and stays 0.
      p.pack_map(3);
      p.pack(13), p.pack(320);
      p.pack(key), p.pack(61.2e6f);
      p.pack(14), p.pack(240);
    });
    EXPECT_FALSE(outcome.result.first) << key;
    EXPECT_EQ(outcome.error.code, -3) << key;
    EXPECT_EQ(std::string(outcome.error.message), "failed to parse item");
    EXPECT_EQ(outcome.result.second.hardware_width, 320u) << key;
    EXPECT_EQ(outcome.result.second.hardware_height, 0u) << key;
  }
}

TEST(sequence_meta, a_meta_value_that_is_no_map_fails) {
  const auto outcome = meta_of([](packer& p) { p.pack_array(0); });
  EXPECT_FALSE(outcome.result.first);
  EXPECT_EQ(outcome.error.code, -3);
}

// An absent key 17 leaves the second member at 0, 3 is kept, and 12 is replaced by -1. Definitions
// keep their stored order.
TEST(sequence_meta, register_definitions_take_defaults_and_checked_targets) {
  const auto outcome = meta_of([](packer& p) {
    p.pack_map(1);
    p.pack(100), p.pack_array(3);
    p.pack_map(3), p.pack(19), p.pack(0x828), p.pack(24), p.pack(31), p.pack(99), p.pack("tagid");
    // The name may be msgpack bin as well as str. The body has to supply exactly the 3 bytes that
    // the bin header announces.
    p.pack_map(2), p.pack(17), p.pack(12), p.pack(99), p.pack_bin(3), p.pack_bin_body("abc", 3);
    p.pack_map(2), p.pack(17), p.pack(3), p.pack(7), p.pack("other keys are ignored");
  });
  ASSERT_TRUE(outcome.result.first);
  EXPECT_EQ(outcome.result.second.register_map, (std::vector<register_definition_t>{
                                                    {"tagid", 0, 0x828, 0, 31}, {"abc", -1, 0, 0, 0}, {"", 3, 0, 0, 0}}));
}

// One bad element fails the whole read with -3 instead of being left out of the list.
TEST(sequence_meta, a_register_definition_element_that_is_no_map_fails) {
  const auto outcome = meta_of([](packer& p) {
    p.pack_map(1);
    p.pack(100), p.pack_array(1), p.pack(5);
  });
  EXPECT_FALSE(outcome.result.first);
  EXPECT_EQ(outcome.error.code, -3);
}

// At the top level key 121 is passed over silently, whereas inside the meta map it is printed. Key
// 0 comes third, so the reader must carry on past the keys before it.
TEST(sequence_meta, keys_109_and_121_beside_the_meta_map_are_skipped) {
  const auto record = mp_record(packed([](packer& p) {
    p.pack_map(4);
    p.pack(109), p.pack_map(2), p.pack(111), p.pack("generated"), p.pack(112), p.pack(true);
    p.pack(121), p.pack("1.0.0");
    p.pack(0), p.pack_map(1), p.pack(13), p.pack(320);
    p.pack(1), p.pack_array(0);
  }));
  ::testing::internal::CaptureStdout();
  const auto outcome = read_from_memory(record);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(outcome.result.first);
  EXPECT_EQ(outcome.result.second.hardware_width, 320u);
}

// Msgpack allows duplicate keys. The second map replaces the first instead of merging with it, so
// the width of 320 falls back to 0.
TEST(sequence_meta, the_last_meta_map_decides) {
  const auto record = mp_record(packed([](packer& p) {
    p.pack_map(2);
    p.pack(0), p.pack_map(1), p.pack(13), p.pack(320);
    p.pack(0), p.pack_map(1), p.pack(14), p.pack(240);
  }));
  const auto outcome = read_from_memory(record);
  EXPECT_TRUE(outcome.result.first);
  EXPECT_EQ(outcome.result.second.hardware_width, 0u);
  EXPECT_EQ(outcome.result.second.hardware_height, 240u);
}

TEST(sequence_meta, type_errors_escape_the_stream_reader_and_fail_the_memory_reader) {
  const auto record = record_with_meta([](packer& p) {
    p.pack_map(2);
    p.pack(13), p.pack(320);
    // 300 is a valid msgpack integer but does not fit what key 23 is converted to, so the error
    // arises while fields are read and not while unpacking.
    p.pack(100), p.pack_array(1), p.pack_map(1), p.pack(23), p.pack(300);
  });
  // Callers of the stream reader must expect this exception; the error record does not report it.
  EXPECT_THROW(read_sequence_meta_data(memory_block_source(record), nullptr), msgpack::type_error);
  tq720_error_details_t error{};
  const auto [ok, meta] = read_sequence_meta_data_from_memory(record, &error);
  EXPECT_FALSE(ok);
  // Here the width read before the error is discarded too, unlike a -3 failure, which keeps the
  // earlier fields.
  EXPECT_EQ(meta, mode_meta_data_t{});
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(std::string(error.message), "failed to unpack data");
}

TEST(sequence_meta, the_memory_reader_returns_what_the_stream_reader_returns) {
  const auto record = record_with_meta([](packer& p) {
    p.pack_map(1);
    p.pack(27), p.pack(0xEE01);
  });
  tq720_error_details_t error{};
  const auto [ok, meta] = read_sequence_meta_data_from_memory(record, &error);
  EXPECT_TRUE(ok);
  EXPECT_EQ(meta.uid, 0xEE01u);
  EXPECT_EQ(error.code, 0);
}

TEST(stored_sequence_record, decodes_the_top_map) {
  const auto record = record_with_meta([](packer& p) { p.pack_map(0); });
  // The handle owns the memory behind the decoded object, so it must outlive each use of
  // object.get().
  msgpack::object_handle object;
  tq720_error_details_t error{99, "untouched"};
  ASSERT_TRUE(read_stored_record(memory_block_source(record), object, &error));
  EXPECT_EQ(object.get().type, msgpack::type::MAP);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(std::string(error.message), "success");
}

}  // namespace
}  // namespace tessera
