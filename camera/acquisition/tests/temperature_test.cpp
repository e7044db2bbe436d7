/*
 * Checks how temperatures and status values are read from the embedded bytes of a sensor row. The
 * fixture writes values into an otherwise zero row through the same byte mapping the decoders must
 * follow, so a wrong position reads zeros or a planted stray byte. The tests build up from reading
 * big-endian bytes, through turning a raw value into degrees with a parameter list, to walking a
 * whole code list, where each code decides how far the next one's bytes lie.
 */
#include "acquisition/embedded_data_decoders.h"

#include <gtest/gtest.h>

#include <vector>

#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using tessera::testing::log_capture;

// A row with the given embedded bytes in place: embedded byte k lies at row
// byte 3k - (k mod 2).
class embedded_row_fixture : public ::testing::Test {
protected:
    // Embedded bytes 0, 1, 2, 3 land on row bytes 0, 2, 6, 8. With 400 row bytes k may go up to
    // 133 (row byte 398); nothing here checks it.
    void put(std::uint32_t k, std::uint8_t value) { row[3 * k - (k % 2)] = value; }

    // A big-endian value over embedded bytes k, k+2, ...
    void put_value(std::uint32_t k, std::uint32_t count, std::uint64_t value)
    {
        // The highest byte goes first: for count 2 and 0x0190, 0x01 goes to k and 0x90 to k + 2.
        for (std::uint32_t i = 0; i < count; ++i) {
            put(k + 2 * i, static_cast<std::uint8_t>(value >> (8 * (count - 1 - i))));
        }
    }

    std::vector<std::uint8_t> row = std::vector<std::uint8_t>(400, 0);
};

using read_embedded_bytes_test = embedded_row_fixture;

TEST_F(read_embedded_bytes_test, folds_big_endian_at_interleaved_positions)
{
    row[2] = 0x12;  // embedded byte 1
    row[8] = 0x34;  // embedded byte 3
    // Row byte 3 lies between embedded bytes 1 (row byte 2) and 2 (row byte 6), so the 0xFF-free
    // result 0x1234 must show no trace of 0x56.
    row[3] = 0x56;  // embedded byte 1 + 1 is not read with step 2
    EXPECT_EQ(read_embedded_bytes(row, 1, 2, 2), 0x1234u);
    put_value(106, 4, 0x89ABCDEF);
    EXPECT_EQ(read_embedded_bytes(row, 106, 4, 2), 0x89ABCDEFu);
    // Zero bytes to read is a success with value 0, not a missing result.
    EXPECT_EQ(read_embedded_bytes(row, 5, 0, 2), 0u);
}

TEST_F(read_embedded_bytes_test, a_byte_past_the_row_gives_nothing)
{
    // Embedded byte 131 is row byte 3 * 131 - 1 = 392, so 393 bytes are just enough and 392 are
    // one short.
    EXPECT_EQ(read_embedded_bytes(std::span(row).first(393), 131, 1, 2), 0u);
    EXPECT_FALSE(read_embedded_bytes(std::span(row).first(392), 131, 1, 2));
    // Three times this index does not fit in 32 bits; the bounds check must still refuse it.
    EXPECT_FALSE(read_embedded_bytes(row, 0xFFFFFFF0u, 8, 2));
}

TEST(convert_temperature_quadratic, parameter_lists)
{
    struct row {
        std::vector<float> params;
        std::uint64_t raw;
        std::optional<float> expected;
        bool warns;
    };
    // In these rows a last entry of -1 gives the raw value with a warning, even in a list of one.
    // Without it, fewer than five entries give nothing, silently.
    const std::vector<row> rows{
        {{0, 1, 0, 0, 0, -1}, 300, 300.0f, true},
        {{0, 1, 0, 0, 0}, 300, 300.0f, false},
        {{1, 2, 1, 3, 5}, 2, 24.0f, false},  // 1 (2 + 1)^2 + (2 + 3) 2 + 5
        {{0, 1, 0, 0, 0, 0}, 7, 7.0f, false},
        {{-1}, 12, 12.0f, true},
        {{0, 1}, 12, std::nullopt, false},
        {{}, 12, std::nullopt, false},
    };
    for (const row& r : rows) {
        const log_capture capture;
        EXPECT_EQ(convert_temperature_quadratic(r.raw, r.params), r.expected) << r.params.size();
        EXPECT_EQ(capture.contains(spdlog::level::warn,
                                   "temp_quadratic_params format is not as expected [expected format is {K2, K1, "
                                   "O2, O1, O0}], return raw temparature."),
                  r.warns);
    }
}

using decode_external_temperature_test = embedded_row_fixture;

TEST_F(decode_external_temperature_test, temperature_codes)
{
    struct code_case {
        std::uint32_t code;
        std::uint64_t raw;
        float celsius;
    };
    // Code 2 ignores the top six bits for the temperature while raw keeps them. Code 1 is a signed
    // 16-bit value over 128: 400 / 128 = 3.125 and 0xFFF8 is -8, so -0.0625. Code 16 goes through
    // the parameter list.
    for (const code_case& r : {code_case{2, 296, 25.0f}, code_case{2, 0xFC00 | 296, 25.0f}, code_case{1, 0x0190, 3.125f},
                               code_case{1, 0xFFF8, -0.0625f}, code_case{3, 100, 74.41f}, code_case{16, 300, 300.0f}}) {
        put_value(20, 2, r.raw);
        const auto result = decode_external_temperature(row, {r.code}, 20, {0, 1, 0, 0, 0});
        ASSERT_TRUE(result) << r.code;
        EXPECT_EQ(result->raw, r.raw) << r.code;
        EXPECT_NEAR(result->temperature, r.celsius, 1e-4) << r.code;
        EXPECT_EQ(result->codes, 0u);
    }
}

TEST_F(decode_external_temperature_test, default_list_reads_a_code_2_value_then_skips_a_byte)
{
    // Code 2 takes embedded bytes 26 and 28, which leaves 30 for code 127; its 0xEE must not
    // change the result.
    put_value(26, 2, 296);
    put(30, 0xEE);
    const auto result = decode_external_temperature(row, {2, 127}, 26, {0, 1, 0, 0, 0, -1});
    ASSERT_TRUE(result);
    EXPECT_FLOAT_EQ(result->temperature, 25.0f);
    EXPECT_EQ(result->raw, 296u);
}

TEST_F(decode_external_temperature_test, location_codes_pack_newest_in_the_low_byte)
{
    put(40, 0xFF);  // code 0x81 keeps the top five bits
    put(42, 0x5A);
    put_value(44, 2, 0x0190);
    const auto result = decode_external_temperature(row, {0x81, 0x85, 1}, 40, {});
    ASSERT_TRUE(result);
    // Codes 0x81 and 0x85 leave 0x01 and 0x05 here, the later one lowest. Their bytes pack alike:
    // 0xFF cut to 0xF8, then 0x5A.
    EXPECT_EQ(result->codes, 0x0105u);
    EXPECT_EQ(result->values, 0xF85Au);
    EXPECT_FLOAT_EQ(result->temperature, 3.125f);
}

TEST_F(decode_external_temperature_test, unsupported_code_warns_and_consumes_one_byte)
{
    // The value starts at 12, not 10, so it is found only if code 5 moves the walk on by one byte.
    put_value(12, 2, 296);
    const log_capture capture;
    const auto result = decode_external_temperature(row, {5, 2}, 10, {});
    ASSERT_TRUE(result);
    EXPECT_FLOAT_EQ(result->temperature, 25.0f);
    EXPECT_TRUE(capture.contains(spdlog::level::warn, "ignore the unsupported exttemp_location format (5)"));
}

TEST_F(decode_external_temperature_test, walk_past_the_row_or_short_parameters_give_nothing)
{
    const std::vector<std::uint32_t> long_walk(70, 2);  // 140 bytes of 2 from embedded byte 0
    EXPECT_FALSE(decode_external_temperature(row, long_walk, 0, {}));
    // Code 0 takes byte 30, so code 1 needs bytes 32 and 34, and the latter is row byte 102 of
    // only 100. If code 0 took nothing, the read would fit.
    EXPECT_FALSE(decode_external_temperature(std::span(row).first(100), {0, 1}, 30, {}));
    EXPECT_FALSE(decode_external_temperature(row, {16}, 0, {1, 2}));
    // An empty list reads nothing, so even an impossible start succeeds.
    EXPECT_TRUE(decode_external_temperature(row, {}, 0xFFFFFFFFu, {}));
}

}  // namespace
}  // namespace tessera
