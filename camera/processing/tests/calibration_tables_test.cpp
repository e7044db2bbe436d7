/*
 * Checks how a calibration record is turned into error tables per uid, and how those tables decide
 * which configurations count as calibrated. Most tests start from the small valid record of
 * two_modes, change one thing and parse it; others parse the calibration of a simulated image.
 * Modes refer to shared lists of cyclic, gradient and temperature errors by index, and parsing
 * resolves these into one entry per uid. The last group passes the parsed tables on to the
 * configuration handler and reads the flags back.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/bundle/stream_read_callable.h"
#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "payload_builder.h"
#include "processing/calibration_tables.h"
#include "sim/images.h"

namespace tessera {
namespace {

using testing::image_calibration;

// Two uids over one entry of each kind: the shape of the generated records.
calibration_data_t two_modes() {
  calibration_data_t calibration;
  calibration.intrinsics = {476.0f, 476.0f, 319.5f, 239.5f, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}};
  // The three lists are the cyclic, gradient and temperature indices, where -1 stands for an
  // absent entry. The second mode therefore ends up with one cyclic error, one gradient error and
  // no temperature error.
  calibration.modes = {{0x0F01, true, {0}, {0}, {0}}, {0x1000, true, {0, -1}, {-1, 0}, {-1}}};
  // The second number is the kind: 2 stores plain values, 1 stores triples of a position and two
  // values.
  calibration.cyclic_errors = {{0, 2, {1.0f, 2.0f, 3.0f}}};
  calibration.gradient_errors = {{1, {4.0f, 5.0f}}};
  calibration.temperature_errors = {{1, {25.0f, 25.0f}, {0.5f, 0.25f}}};
  return calibration;
}

std::vector<float> values(std::size_t count) { return std::vector<float>(count, 1.0f); }

// A single change that breaks the valid record, with the message it must produce.
struct failure_case {
  const char* name;
  std::function<void(calibration_data_t&)> change;
  const char* text;
};

class calibration_table_failures : public ::testing::TestWithParam<failure_case> {};

TEST_P(calibration_table_failures, answer_minus_one_with_their_text) {
  auto calibration = two_modes();
  GetParam().change(calibration);
  tq720_error_details_t error{};
  // Only the success flag is looked at; the tables of a refused record are not examined.
  EXPECT_FALSE(parse_calibration_error_tables(calibration, &error).first);
  EXPECT_EQ(error.code, -1);
  // Compared by content, so the wording of each message is fixed by these cases.
  EXPECT_STREQ(error.message, GetParam().text);
}

// At namespace scope, the lambdas below can use these without capturing them.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    calibration_tables, calibration_table_failures,
    ::testing::Values(
        failure_case{"duplicate_uid", [](auto& c) { c.modes[1].uid = 0x0F01; }, "uid already defined"},
        failure_case{"cyclic_index", [](auto& c) { c.modes[1].cyclic_indices = {1}; },
                     "index out of range for cyclic error"},
        failure_case{"negative_cyclic_index", [](auto& c) { c.modes[0].cyclic_indices = {-2}; },
                     "index out of range for cyclic error"},
        failure_case{"gradient_index",
                     [](auto& c) {
                       // -1 is accepted as absent, so it is the 1 that fails: the list has a
                       // single entry, at index 0.
                       c.modes[0].gradient_indices = {-1, 1};
                     },
                     "index out of range for gradient error"},
        failure_case{"temperature_index", [](auto& c) { c.modes[0].temperature_indices = {7}; },
                     "index out of range for temperature error"},
        failure_case{"twenty_five_cyclic_values", [](auto& c) { c.cyclic_errors[0].coefficients = values(25); },
                     "too many coefficients in cyclic error"},
        failure_case{"twenty_two_gradient_values", [](auto& c) { c.gradient_errors[0].coefficients = values(22); },
                     "too many coefficients in gradient error"},
        failure_case{"triples_count",
                     [](auto& c) {
                       // Four values are one full triple and a leftover.
                       c.cyclic_errors[0] = {0, 1, {1.0f, 2.0f, 3.0f, 4.0f}};
                     },
                     "number of coefficients in cyclic error should multiple of 3"},
        failure_case{"position_0",
                     [](auto& c) {
                       // Positions count from 1, so 0 has no place in the table.
                       c.cyclic_errors[0] = {0, 1, {0.0f, 2.0f, 3.0f}};
                     },
                     "index out of range for cyclic error"},
        failure_case{"position_rounding_to_0",
                     [](auto& c) {
                       // The position is rounded before it is judged, and 0.49 becomes 0. At 0.5
                       // it would become 1 and be accepted.
                       c.cyclic_errors[0] = {0, 1, {0.49f, 2.0f, 3.0f}};
                     },
                     "index out of range for cyclic error"},
        failure_case{"position_13",
                     [](auto& c) {
                       // The first triple is fine and the second is not, which shows that checking
                       // goes on past the first.
                       c.cyclic_errors[0] = {0, 1, {1.0f, 1.0f, 1.0f, 13.0f, 2.0f, 3.0f}};
                     },
                     "index out of range for cyclic error"},
        failure_case{"position_rounding_to_13",
                     [](auto& c) {
                       // A half rounds up to 13, one past the last harmonic, whereas 12.49 still
                       // becomes 12.
                       c.cyclic_errors[0] = {0, 1, {12.5f, 2.0f, 3.0f}};
                     },
                     "index out of range for cyclic error"},
        failure_case{"position_nan",
                     [](auto& c) {
                       // NaN is neither below 1 nor above 12, so a check for those two alone would
                       // let it pass.
                       c.cyclic_errors[0] = {0, 1, {nan, 2.0f, 3.0f}};
                     },
                     "index out of range for cyclic error"},
        failure_case{"position_infinite",
                     [](auto& c) {
                       // An infinite position has no integer to round to, so it is refused like
                       // any other out of range.
                       c.cyclic_errors[0] = {0, 1, {-infinity, 2.0f, 3.0f}};
                     },
                     "index out of range for cyclic error"},
        failure_case{"format_0", [](auto& c) { c.cyclic_errors[0].kind = 0; }, "invalid format for cyclic error"}),
    [](const auto& info) { return std::string(info.param.name); });

// 24 cyclic and 21 gradient values are the largest counts accepted; the failure cases above use 25
// and 22.
TEST(calibration_tables, limits_and_absent_entries_are_accepted) {
  auto calibration = two_modes();
  calibration.cyclic_errors[0].coefficients = values(24);
  calibration.gradient_errors[0].coefficients = values(21);
  // Both indices are absent, which is no error and leaves the list empty rather than holding two
  // blank entries.
  calibration.modes[0].cyclic_indices = {-1, -1};
  tq720_error_details_t error{};
  const auto [ok, tables] = parse_calibration_error_tables(calibration, &error);
  ASSERT_TRUE(ok);
  EXPECT_EQ(error.code, 0);
  // The error details are filled on success too, with code 0 and this text.
  EXPECT_STREQ(error.message, "success");
  EXPECT_TRUE(tables.entry_for_uid(0x0F01).cyclic_errors.empty());
  EXPECT_EQ(tables.entry_for_uid(0x1000).gradient_errors[0].coefficients,
            (std::array<float, 21>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(calibration_tables, triples_fill_their_harmonics_in_pairs) {
  auto calibration = two_modes();
  // Four triples. Harmonic h writes its two values to slots 2 * (h - 1) and 2 * (h - 1) + 1, so
  // position 12.49 rounds to 12 and fills slots 22 and 23. Positions 1.0 and 0.5 both mean
  // harmonic 1, and the later triple replaces 0.5 and -0.5 by 9.0 and 9.5.
  calibration.cyclic_errors[0] = {0, 1, {1.0f, 0.5f, -0.5f, 12.49f, 7.0f, 8.0f, 2.5f, 3.0f, 4.0f, 0.5f, 9.0f, 9.5f}};
  // The error details are optional: a null pointer is accepted here.
  const auto [ok, tables] = parse_calibration_error_tables(calibration, nullptr);
  ASSERT_TRUE(ok);
  std::array<float, 24> expected{};
  expected[0] = 9.0f;  // harmonic 1 from position 0.5, after position 1.0
  expected[1] = 9.5f;
  expected[4] = 3.0f;  // harmonic 3 from position 2.5
  expected[5] = 4.0f;
  expected[22] = 7.0f;  // harmonic 12 from position 12.49
  expected[23] = 8.0f;
  EXPECT_EQ(tables.entry_for_uid(0x0F01).cyclic_errors, (std::vector<cyclic_error_entry>{{1, expected}}));
}

TEST(calibration_tables, values_gradients_and_temperatures_are_copied_zero_filled) {
  const auto calibration = two_modes();
  const auto [ok, tables] = parse_calibration_error_tables(calibration, nullptr);
  ASSERT_TRUE(ok);
  const auto& vga = tables.entry_for_uid(0x0F01);
  // The braces set three values and leave the rest of the array at zero, which is what parsing
  // must produce as well.
  EXPECT_EQ(vga.cyclic_errors, (std::vector<cyclic_error_entry>{{2, {1.0f, 2.0f, 3.0f}}}));
  EXPECT_EQ(vga.gradient_errors, (std::vector<gradient_error_entry>{{1, {4.0f, 5.0f}}}));
  EXPECT_EQ(vga.temperature_errors, calibration.temperature_errors);
  const auto& dual = tables.entry_for_uid(0x1000);
  // Absent indices are left out instead of being kept as empty slots, so one of the two remains.
  EXPECT_EQ(dual.cyclic_errors.size(), 1u);
  EXPECT_EQ(dual.gradient_errors.size(), 1u);
  EXPECT_TRUE(dual.temperature_errors.empty());
  EXPECT_EQ(tables.lens, calibration.intrinsics);
}

TEST(calibration_tables, an_uncalibrated_uid_gets_empty_tables) {
  const auto [ok, tables] = parse_calibration_error_tables(two_modes(), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(tables.has_tables_for_uid(0x0F02));
  // Asking for an unknown uid is not an error: it answers an empty entry, and has_tables_for_uid
  // is what tells the two apart.
  EXPECT_EQ(tables.entry_for_uid(0x0F02), calibration_entry{});
}

struct scalar_case {
  std::int32_t key26_kind;
  std::int32_t parallax;
};

class calibration_scalars : public ::testing::TestWithParam<scalar_case> {};

// The kind is handed on unchanged, even -1, but parallax becomes 1 only for kind 1. It is written
// to each mode alike, since the switch belongs to the record and not to a uid.
TEST_P(calibration_scalars, are_copied_and_the_parallax_switch_follows_key_26) {
  auto calibration = two_modes();
  calibration.key26 = {GetParam().key26_kind, {1.5f, 2.5f}};
  calibration.key27 = {1, 0.75f};
  const auto [ok, tables] = parse_calibration_error_tables(calibration, nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(tables.key26_kind, GetParam().key26_kind);
  EXPECT_EQ(tables.key27_mode, 1);
  EXPECT_EQ(tables.key27_value, 0.75f);
  EXPECT_EQ(tables.entry_for_uid(0x0F01).parallax, GetParam().parallax);
  EXPECT_EQ(tables.entry_for_uid(0x1000).parallax, GetParam().parallax);
}

INSTANTIATE_TEST_SUITE_P(calibration_tables, calibration_scalars,
                         ::testing::Values(scalar_case{0, 0}, scalar_case{1, 1}, scalar_case{-1, 0}));

struct image_case {
  const char* image;
  std::vector<std::uint32_t> uids;
  std::int32_t parallax;
};

class image_calibration_tables : public ::testing::TestWithParam<image_case> {};

TEST_P(image_calibration_tables, hold_every_mode_of_the_record) {
  const auto calibration = image_calibration(GetParam().image);
  tq720_error_details_t error{};
  const auto [ok, tables] = parse_calibration_error_tables(calibration, &error);
  ASSERT_TRUE(ok) << error.message;
  std::vector<std::uint32_t> uids;
  // The uids are gathered in the order of the entries, so the expected lists have to be ascending.
  for (const auto& [uid, entry] : tables.entries) {
    uids.push_back(uid);
    EXPECT_EQ(entry.parallax, GetParam().parallax);
    // Stops the test here if the list is empty, because the next line reads its first element.
    ASSERT_FALSE(entry.cyclic_errors.empty());
    EXPECT_EQ(entry.cyclic_errors[0].kind, calibration.cyclic_errors[0].kind);
    EXPECT_EQ(entry.temperature_errors[0], calibration.temperature_errors[0]);
  }
  EXPECT_EQ(uids, GetParam().uids);
  EXPECT_EQ(tables.lens, calibration.intrinsics);
}

INSTANTIATE_TEST_SUITE_P(calibration_tables, image_calibration_tables,
                         ::testing::Values(image_case{"tq720a_single", {0x0F01, 0x0F02, 0x1000}, 1},
                                           image_case{"tq280_good", {0xEE01, 0xEE02, 0xEE03}, 0},
                                           image_case{"tq590a_good", {0x5901, 0x5902}, 0}),
                         [](const auto& info) { return std::string(info.param.image); });

// Here both indices of each list point to real entries, unlike in two_modes, where one of each
// pair is -1.
TEST(calibration_tables, the_dual_mode_gets_one_table_per_frequency) {
  const auto [ok, tables] = parse_calibration_error_tables(image_calibration("tq720a_single"), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(tables.entry_for_uid(0x1000).cyclic_errors.size(), 2u);
  EXPECT_EQ(tables.entry_for_uid(0x1000).gradient_errors.size(), 2u);
}

// Fits the reader to the callable the handler expects, and drops the error details by passing
// null.
const sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
  return read_sequence_meta_data_from_memory(bytes, nullptr);
};

struct flags_case {
  const char* name;
  std::vector<std::int32_t> calibrated_uids;
  std::vector<std::uint32_t> expected;
};

class handler_calibrated_flags : public ::testing::TestWithParam<flags_case> {};

TEST_P(handler_calibrated_flags, follow_the_tables) {
  calibration_data_t calibration = image_calibration("tq720a_single");
  // The image's own modes are removed so that the parameter alone decides which uids have tables.
  // The shared error lists stay, so index 0 remains valid.
  calibration.modes.clear();
  for (const auto uid : GetParam().calibrated_uids) calibration.modes.push_back({uid, true, {0}, {0}, {0}});
  const auto [ok, tables] = parse_calibration_error_tables(calibration, nullptr);
  ASSERT_TRUE(ok);
  tq720_configuration_handler handler("");
  // The flags can be read only after loading, which receives the tables in their device form.
  ASSERT_TRUE(handler.load_configurations(sequence_meta, to_device_calibration(tables), 0x00200201, nullptr));
  std::vector<std::uint32_t> calibrated;
  // The result follows the handler's own order of uids, which is why 0x1000 comes before 0x0F02 in
  // the expected list.
  for (const auto uid : handler.uids()) {
    if (handler.configuration_for_uid(uid).is_calibrated) calibrated.push_back(uid);
  }
  EXPECT_EQ(calibrated, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(calibration_tables, handler_calibrated_flags,
                         ::testing::Values(flags_case{"none", {}, {}}, flags_case{"vga", {0x0F01}, {0x0F01}},
                                           flags_case{"all", {0x0F01, 0x1000, 0x0F02}, {0x0F01, 0x1000, 0x0F02}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessera
