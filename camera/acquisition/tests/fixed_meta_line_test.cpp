/*
 * Checks the fixed meta data line, first as an array of 16-bit words and then as bytes packed in
 * the five sensor layouts. A helper supplies one valid set of words, and each test changes the few
 * it is about. The packed tests write those words with the sim writer and read them back, so
 * writer and reader must agree on every layout. The last test covers how the resulting record
 * copies.
 */
#include "acquisition/frame_meta_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "acquisition/embedded_data_decoders.h"
#include "sim/frame/fixed_meta_line.h"

namespace tessera {
namespace {

using words_t = std::array<std::uint16_t, meta_line_words>;

// Words 0, 1, 38 and 39 are the magic words. The rest stays zero unless a test reads it.
words_t valid_words()
{
    words_t w{};
    w[0] = 0xABCD;
    w[1] = 0xEF01;
    w[38] = 0x5432;
    w[39] = 0x10FE;
    w[4] = static_cast<std::uint16_t>((3 << 6) | 1);  // component 3, microframe 1
    // Two words make one 32-bit number, high word first: words 5 and 6 give frame 0x00010002,
    // words 35 and 36 give uid 0x00200F01. The mode uid is word 36 alone.
    w[5] = 0x0001;
    w[6] = 0x0002;
    w[7] = 0x0432;
    w[26] = 0x0190;
    w[35] = 0x0020;
    w[36] = 0x0F01;
    return w;
}

TEST(parse_meta_line, valid_line_fills_the_record)
{
    const auto [valid, record] = parse_meta_line(valid_words());
    ASSERT_TRUE(valid);
    EXPECT_EQ(record.frame_id, 0x00010002u);
    EXPECT_EQ(record.uframe_id, 1u);
    EXPECT_EQ(record.component_number, 3u);
    EXPECT_EQ(record.uid, 0x00200F01u);
    EXPECT_EQ(record.mode_uid, 0x0F01);
    EXPECT_FLOAT_EQ(record.sensor_temperature, 25.0f);
    EXPECT_FLOAT_EQ(record.laser_temperature, 3.125f);
    EXPECT_EQ(record.raw_laser_temperature, 0x0190);
    EXPECT_EQ(record.extra_data, meta_data_extension{});
}

// Each row is off by one in a single magic word, so all four have to be checked, and a failure
// must leave no half-filled record.
TEST(parse_meta_line, any_wrong_magic_word_gives_the_default_record)
{
    for (const auto& [index, value] : std::vector<std::pair<int, std::uint16_t>>{
             {38, 0x5431}, {0, 0xABCC}, {1, 0xEF00}, {39, 0x10FF}}) {
        words_t w = valid_words();
        w[index] = value;
        const auto [valid, record] = parse_meta_line(w);
        EXPECT_FALSE(valid) << index;
        EXPECT_EQ(record, orla_meta_data{}) << index;
    }
}

// The sensor rows fit a sign in bit 10, set for plus, over ten bits of half degrees with the
// fraction dropped: 0x0432 is 50 halves, 25 degrees, and 0x07FF is 1023 halves, 511. The laser
// word is signed and counts 1/128 degree, so 0xFFF8 is -8 / 128 = -0.0625.
TEST(parse_meta_line, temperature_words)
{
    struct row {
        std::uint16_t sensor_word, laser_word;
        float sensor, laser;
    };
    for (const row& r : {row{0x0432, 0x0190, 25.0f, 3.125f}, row{0x0032, 0xFFF8, -25.0f, -0.0625f},
                         row{0x07FF, 0x7FF8, 511.0f, 255.9375f}}) {
        words_t w = valid_words();
        w[7] = r.sensor_word;
        w[26] = r.laser_word;
        const auto [valid, record] = parse_meta_line(w);
        ASSERT_TRUE(valid);
        EXPECT_FLOAT_EQ(record.sensor_temperature, r.sensor) << r.sensor_word;
        EXPECT_FLOAT_EQ(record.laser_temperature, r.laser) << r.laser_word;
    }
}

class fixed_line_kind : public ::testing::TestWithParam<std::uint32_t> {};

// Words use all 16 bits so that each packing's high bits are exercised.
TEST_P(fixed_line_kind, sensor_packing_reads_back)
{
    words_t w = valid_words();
    w[5] = 0xE123;
    w[6] = 0xBEEF;
    // A non-zero fill makes a read from a byte outside the line show up as a wrong word.
    std::vector<std::uint8_t> part(600, 0x5A);
    sim::frame::write_fixed_meta_line(GetParam(), w, part);
    const auto [valid, record] = read_fixed_meta_line(GetParam(), part);
    ASSERT_TRUE(valid);
    EXPECT_EQ(record.frame_id, 0xE123BEEFu);
    EXPECT_EQ(record.uid, 0x00200F01u);
    // The mode a frame call compares, and a recording is filed under.
    meta_decoder_settings settings;
    settings.meta_kind = GetParam();
    EXPECT_EQ(make_part_uid_reader(settings)(part), 0x0F01u);
}

// The last word's third byte (or second, for the plain kinds) ends the line.
TEST_P(fixed_line_kind, line_must_fit_the_part)
{
    // Indexed by kind: start offset, 39 strides to the last word, then the bytes that word needs.
    // Kind 0 needs 15 + 468 + 3 = 486 bytes.
    const std::size_t minimum[] = {15 + 39 * 12 + 3, 15 + 39 * 12 + 3, 10 + 39 * 8 + 2, 6 + 39 * 8 + 2, 9 + 39 * 12 + 3};
    std::vector<std::uint8_t> part(600);
    sim::frame::write_fixed_meta_line(GetParam(), valid_words(), part);
    const std::span<const std::uint8_t> whole(part);
    EXPECT_TRUE(read_fixed_meta_line(GetParam(), whole.first(minimum[GetParam()])).first);
    // The vector still holds the missing byte, so the refusal has to come from the length of the
    // span.
    const auto [valid, record] = read_fixed_meta_line(GetParam(), whole.first(minimum[GetParam()] - 1));
    EXPECT_FALSE(valid);
    EXPECT_EQ(record, orla_meta_data{});
}

// A kind added here also needs an entry in the minimum table above, which is indexed without a
// check.
INSTANTIATE_TEST_SUITE_P(kinds, fixed_line_kind, ::testing::Values(0u, 1u, 2u, 3u, 4u));

TEST(read_fixed_meta_line, unknown_kind_is_refused)
{
    std::vector<std::uint8_t> part(600);
    // The line is valid for kind 0, so only the kind number can cause the refusals.
    sim::frame::write_fixed_meta_line(0, valid_words(), part);
    EXPECT_FALSE(read_fixed_meta_line(5, part).first);
    EXPECT_FALSE(read_fixed_meta_line(0xFFFFFFFF, part).first);
}

// Copying is not plain member by member: frame_rate_control returns to -1 and fixed_words to 1, 0,
// 1 whatever the source holds.
TEST(orla_meta_data, copy_restores_the_fixed_words_and_keeps_the_rest)
{
    orla_meta_data source;
    source.frame_id = 9;
    source.temperature_warning = 1;
    source.extra_data.frame_rate = 30.0f;
    source.extra_data.frame_rate_control = 1;
    source.extra_data.fixed_words = {7, 7, 7};
    source.extra_data.exposure = 400;
    source.extra_data.exposure_of_uframe[7] = 12;

    orla_meta_data copy(source);
    orla_meta_data assigned;
    assigned = source;
    for (const orla_meta_data& result : {copy, assigned}) {
        EXPECT_EQ(result.frame_id, 9u);
        EXPECT_EQ(result.temperature_warning, 1);
        EXPECT_EQ(result.extra_data.frame_rate, 30.0f);
        EXPECT_EQ(result.extra_data.frame_rate_control, -1);
        EXPECT_EQ(result.extra_data.fixed_words, (std::array<std::int32_t, 3>{1, 0, 1}));
        EXPECT_EQ(result.extra_data.exposure, 400);
        EXPECT_EQ(result.extra_data.exposure_of_uframe[7], 12);
    }
}

}  // namespace
}  // namespace tessera
