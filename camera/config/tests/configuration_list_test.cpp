/*
 * Checks read_configuration_list, which turns a packed root map into mode entries, groups keyed by
 * software id lists, flags and a fallback name. Tests pack a root with read_list, or a single mode
 * with read_mode, and inspect the read_outcome that comes back. Bad input ends in one of two ways.
 * A value of the wrong shape or a rejected software id gives false, code -3 and a default list,
 * while a wrongly typed scalar or key leaves the reader as msgpack::type_error. The last tests
 * cover the software id validation and the hash behind the group maps.
 */
#include <gtest/gtest.h>

#include "config/record_keys.h"
#include "config/records/configuration_list.h"
#include "config/records/software_id.h"
#include "record_bytes.h"

namespace tessera {
namespace {

namespace list_keys = record_keys::configuration_list;
namespace mode_keys = record_keys::mode_entry;
using testing::bytes;
using testing::mp_record;
using testing::packed;
using packer = msgpack::packer<msgpack::sbuffer>;

// Keeps everything one read produced. The error starts at 99 and "untouched", values the reader
// does not use here, so a test can tell that the reader wrote the error on success as well as on
// failure.
struct read_outcome {
  configuration_list list;
  bool ok = false;
  tq720_error_details_t error{99, "untouched"};
};

// Packs a root, reads it and gathers the results. The reader returns the list first and the flag
// second, the reverse of read_calibration_record. If it throws, the exception passes straight
// through and no outcome exists.
template <typename Pack>
read_outcome read_list(Pack pack_root) {
  read_outcome outcome;
  auto [list, ok] = read_configuration_list(memory_block_source(mp_record(packed(pack_root))), &outcome.error);
  outcome.list = std::move(list);
  outcome.ok = ok;
  return outcome;
}

// A root holding one mode entry whose fields `pack_fields` packs.
template <typename Pack>
read_outcome read_mode(std::uint32_t field_count, Pack pack_fields) {
  // MessagePack writes the entry count before the entries, so field_count must equal the number of
  // key and value pairs that pack_fields writes. Repeated and skipped keys count too.
  return read_list([&](packer& p) {
    p.pack_map(1).pack(list_keys::modes).pack_array(1).pack_map(field_count);
    pack_fields(p);
  });
}

// Checks the failure flag and a sample of members that a partial read could have filled. The error
// is left to the caller, because its text depends on the cause.
void expect_default_list(const read_outcome& outcome) {
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.list.modes.empty());
  EXPECT_TRUE(outcome.list.uid_groups.empty());
  EXPECT_TRUE(outcome.list.production_fallback_name.empty());
}

TEST(ConfigurationList, ModeEntryDefaults) {
  const auto outcome = read_mode(1, [](packer& p) { p.pack(mode_keys::uid).pack(0x0F01); });
  ASSERT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.list.modes.size(), 1u);
  configuration_mode_entry expected;
  expected.uid = 0x0F01;
  EXPECT_EQ(outcome.list.modes[0], expected);
  // These three defaults are spelled out because the comparison above would still pass if one
  // changed in the type. The frame rate starts at the largest float, not at 0.
  EXPECT_EQ(expected.tsfilter_preset_post, 0u);
  EXPECT_EQ(expected.name, "invalid");
  EXPECT_EQ(expected.user_frame_rate, 3.4028235e38f);
}

// Keys 14 and 38 write the same field, so the result depends on stored order: 14 then 38 gives 5,
// and 38 then 14 gives 3. Neither key has priority.
TEST(ConfigurationList, PostPresetKeysTheOneStoredLastWins) {
  auto outcome = read_mode(2, [](packer& p) { p.pack(14).pack(3).pack(38).pack(5); });
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.list.modes[0].tsfilter_preset_post, 5u);
  outcome = read_mode(2, [](packer& p) { p.pack(38).pack(5).pack(14).pack(3); });
  EXPECT_EQ(outcome.list.modes[0].tsfilter_preset_post, 3u);
}

TEST(ConfigurationList, ModeFieldsConvert) {
  const auto outcome = read_mode(8, [](packer& p) {
    // Feature values that are not recognised become -1 in place, so 2, 7, 0, -3 reads as 2, -1, 0,
    // -1 and the positions still line up.
    p.pack(mode_keys::features).pack(std::vector<int>{2, 7, 0, -3});
    p.pack(mode_keys::available_exposures).pack(std::vector<int>{1, 2});
    // A repeated key replaces the earlier array; the exposures must be 100 and 200, not all four
    // values.
    p.pack(mode_keys::available_exposures).pack(std::vector<int>{100, 200});
    p.pack(mode_keys::user_frame_rate).pack(15);
    p.pack(mode_keys::take_as_stored).pack(true);
    p.pack(mode_keys::name).pack("vga");
    p.pack(25).pack("skipped: outside both key ranges");
    // A negative uid is accepted and wraps to 32 unsigned bits, so -1 reads as 0xFFFFFFFF.
    // Software ids are stricter and reject -1.
    p.pack(mode_keys::uid).pack(-1);
  });
  ASSERT_TRUE(outcome.ok);
  const auto& mode = outcome.list.modes[0];
  EXPECT_EQ(mode.features, (std::vector<std::int32_t>{2, -1, 0, -1}));
  EXPECT_EQ(mode.available_exposures, (std::vector<std::int32_t>{100, 200}));
  EXPECT_EQ(mode.user_frame_rate, 15.0f);
  EXPECT_TRUE(mode.take_as_stored);
  EXPECT_EQ(mode.name, "vga");
  EXPECT_EQ(mode.uid, 0xFFFFFFFFu);
}

TEST(ConfigurationList, StructuralMismatchGivesTheDefaultList) {
  // Each read runs while this table is built, and the loop only checks the stored outcomes. The
  // first case packs a valid name ahead of the bad field, to show that fields already converted
  // are dropped with the rest. Binary data does not count as a string, even for the same byte.
  const std::vector<std::pair<std::string, read_outcome>> cases{
      {"start sequence as a number", read_mode(2, [](packer& p) {
         p.pack(mode_keys::name).pack("kept only on success");
         p.pack(mode_keys::start_sequence).pack(7);
       })},
      {"name as binary", read_mode(1, [](packer& p) { p.pack(mode_keys::name).pack_bin(1).pack_bin_body("x", 1); })},
      {"mode not a map", read_list([](packer& p) { p.pack_map(1).pack(list_keys::modes).pack_array(1).pack(1); })},
      {"modes not an array", read_list([](packer& p) { p.pack_map(1).pack(list_keys::modes).pack_map(0); })},
      {"flags not a map", read_list([](packer& p) { p.pack_map(1).pack(list_keys::flags).pack(true); })},
      {"fallback name not a string",
       read_list([](packer& p) { p.pack_map(1).pack(list_keys::production_fallback).pack(1); })},
      {"group list not an array", read_list([](packer& p) { p.pack_map(1).pack(list_keys::uid_groups).pack(1); })},
      {"group not a map",
       read_list([](packer& p) { p.pack_map(1).pack(list_keys::uid_groups).pack_array(1).pack(1); })},
      {"three-value region", read_list([](packer& p) {
         p.pack_map(1).pack(list_keys::region_groups).pack_array(1).pack_map(2);
         p.pack(3).pack(std::vector<int>{0x00200201}).pack(1).pack(std::vector<int>{80, 60, 480});
       })},
      {"three-value temperature limits", read_list([](packer& p) {
         p.pack_map(1).pack(list_keys::temperature_limit_groups).pack_array(1).pack_map(2);
         p.pack(3).pack(std::vector<int>{0x00200201}).pack(32).pack(std::vector<float>{-10, 75, 15});
       })},
  };
  for (const auto& [name, outcome] : cases) {
    SCOPED_TRACE(name);
    expect_default_list(outcome);
    EXPECT_EQ(outcome.error.code, -3);
    EXPECT_STREQ(outcome.error.message, "failed to parse item");
  }
}

// One bad id rejects the whole list, not just its group. The read of -1 becomes 0xFFFFFFFF, the
// value validate_software_id returns for a refused id. The message differs from the one for shape
// errors although the code is also -3.
TEST(ConfigurationList, RejectedSoftwareIdGivesTheDefaultList) {
  for (const std::int64_t id : {std::int64_t{-1}, std::int64_t{0x00250301}, std::int64_t{0x00200300}}) {
    const auto outcome = read_list([&](packer& p) {
      p.pack_map(1).pack(list_keys::uid_groups).pack_array(1).pack_map(2);
      p.pack(3).pack_array(1).pack(id).pack(1).pack(std::vector<int>{1});
    });
    expect_default_list(outcome);
    EXPECT_EQ(outcome.error.code, -3);
    EXPECT_STREQ(outcome.error.message, "failed to parse software id");
  }
}

TEST(ConfigurationList, WronglyTypedScalarsAndKeysRaiseTheTypeError) {
  const auto string_key = [](packer& p) { p.pack_map(1).pack("9").pack_array(0); };
  const auto string_uid = [](packer& p) {
    p.pack_map(1).pack(list_keys::modes).pack_array(1).pack_map(1).pack(mode_keys::uid).pack("0x0F01");
  };
  const auto number_flag = [](packer& p) { p.pack_map(1).pack(list_keys::flags).pack_map(1).pack(17).pack(1); };
  // Software ids are read as signed 32-bit values. 0xFFFFFFFF packed as unsigned does not fit and
  // throws, whereas -1 has the same bits but converts and is then refused by validation.
  const auto unsigned_id = [](packer& p) {
    p.pack_map(1).pack(list_keys::uid_groups).pack_array(1).pack_map(1);
    p.pack(3).pack_array(1).pack(std::uint32_t{0xFFFFFFFF});
  };
  EXPECT_THROW(read_list(string_key), msgpack::type_error);
  EXPECT_THROW(read_list(string_uid), msgpack::type_error);
  EXPECT_THROW(read_list(number_flag), msgpack::type_error);
  EXPECT_THROW(read_list(unsigned_id), msgpack::type_error);
}

TEST(ConfigurationList, GroupsFlagsAndFallback) {
  const software_id_list tq720{0x00200201, 0x00400501};
  const auto outcome = read_list([&](packer& p) {
    p.pack_map(6);
    // Keys 17 and 19 clear the first and last flags. Key 99 is unknown, so its number is skipped
    // without the type error that a number under key 17 raises.
    p.pack(list_keys::flags).pack_map(4).pack(17).pack(false).pack(19).pack(false).pack(18).pack(true).pack(99).pack(0);
    p.pack(list_keys::production_fallback).pack("production.bin");
    p.pack(list_keys::uid_groups).pack_array(2);
    p.pack_map(2).pack(3).pack(tq720).pack(1).pack(std::vector<int>{1, 2});
    // The ids match the group before, so this list replaces the earlier one: the map keeps one
    // entry holding 3, not 1, 2, 3.
    p.pack_map(3).pack(3).pack(tq720).pack(4).pack(std::vector<int>{3}).pack(7).pack("skipped");
    p.pack(list_keys::calibration_fallback_groups).pack_array(1);
    // The value comes before the id list here, so a group must be read completely before it is
    // stored under its ids.
    p.pack_map(2).pack(12).pack("tq720a/calibration.bin").pack(3).pack(tq720);
    p.pack(list_keys::temperature_limit_groups).pack_array(1);
    // Four values are required and further ones are ignored: -10, 75, 15, 60 form two pairs and 99
    // is dropped. The region below treats its fifth value the same way.
    p.pack_map(2).pack(3).pack(tq720).pack(32).pack(std::vector<float>{-10, 75, 15, 60, 99});
    p.pack(list_keys::region_groups).pack_array(1);
    p.pack_map(2).pack(3).pack(tq720).pack(1).pack(std::vector<int>{80, 60, 480, 360, 1});
  });
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.error.code, 0);
  EXPECT_STREQ(outcome.error.message, "success");
  const auto& list = outcome.list;
  EXPECT_EQ(list.flags, (std::array<bool, 5>{false, true, true, true, false}));
  EXPECT_EQ(list.production_fallback_name, "production.bin");
  ASSERT_EQ(list.uid_groups.size(), 1u);
  EXPECT_EQ(list.uid_groups.at(tq720), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(list.calibration_fallback_groups.at(tq720), "tq720a/calibration.bin");
  const temperature_limit_pairs limits{{{-10.0f, 75.0f}, {15.0f, 60.0f}}};
  EXPECT_EQ(list.temperature_limit_groups.at(tq720), limits);
  EXPECT_EQ(list.region_groups.at(tq720), (region_group_value{80, 60, 480, 360}));
}

TEST(ConfigurationList, RootWithOnlyModes) {
  const auto outcome = read_list([](packer& p) {
    p.pack_map(1).pack(list_keys::modes).pack_array(2);
    p.pack_map(1).pack(mode_keys::uid).pack(1);
    p.pack_map(1).pack(mode_keys::uid).pack(2);
  });
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.list.modes.size(), 2u);
  EXPECT_TRUE(outcome.list.uid_groups.empty());
  EXPECT_TRUE(outcome.list.default_uid_groups.empty());
  EXPECT_TRUE(outcome.list.calibration_fallback_groups.empty());
  EXPECT_TRUE(outcome.list.region_groups.empty());
  EXPECT_TRUE(outcome.list.temperature_limit_groups.empty());
  // Flags that are not stored stay true, so a root without the flags map leaves all five on.
  EXPECT_EQ(outcome.list.flags, (std::array<bool, 5>{true, true, true, true, true}));
}

// Lists with the same ids in another order share a hash but are not equal, so they make two
// separate entries. A lookup must use the order the group was stored with.
TEST(SoftwareIdList, HashIgnoresOrderButKeysDoNot) {
  const software_id_list_hash hash;
  EXPECT_EQ(hash({}), 0u);
  EXPECT_NE(hash({1}), 0u);
  EXPECT_EQ(hash({1, 2}), hash({2, 1}));
  software_id_map<int> groups;
  groups[{1, 2}] = 1;
  groups[{2, 1}] = 2;
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.at({1, 2}), 1);
}

// A valid id comes back unchanged and a refused one as 0xFFFFFFFF. Zero passes, so callers must
// compare with 0xFFFFFFFF and not test for zero.
TEST(SoftwareId, Validation) {
  EXPECT_EQ(validate_software_id(0x00200301), 0x00200301u);
  EXPECT_EQ(validate_software_id(0x00200300), 0xFFFFFFFFu);
  EXPECT_EQ(validate_software_id(0x00250301), 0xFFFFFFFFu);
  EXPECT_EQ(validate_software_id(0x00000000), 0x00000000u);
  EXPECT_EQ(validate_software_id(0xFFFFFFFF), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tessera
