/*
 * Checks the gain algorithms G01 to G07 against worked numbers, and the rounding helpers that turn
 * doubles into register codes. Each profile test writes a small section to a temporary file,
 * builds the algorithm from it through the factory and calls Calculate with a request in dB. The
 * result is then compared as register entries, as achieved analogue and digital gain, and as
 * limits. Further tests send requests far outside the limits and parameters that make the formulas
 * divide by zero, where codes must still come out clamped.
 */
#include "exposure/exposure_factory.h"
#include "exposure/gain_math.h"
#include "test_support.h"
#include "worked_case.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace exposure_test;

namespace {

// About 27.0458 dB, the gain 2048 / (2048 - code) at code 1957. Used as a request, it is the last
// one that needs no digital shift.
const double kG06FullAnalogue = 20.0 * std::log10(2048.0 / 91.0);

// One request with what it must give. The codes stand in the order that ExpectedEntries takes for
// the type, and the gains and limits are in dB. The tolerance is 5e-5 where the expected dB are
// rounded to four places and 1e-9 where the law moves in plain dB steps.
struct GainCase {
    const char* name;
    int type;
    const char* body;  // section keys beyond the defaults
    double requestDb;
    Codes codes;
    double analogueDb;
    double digitalDb;
    double minimumDb;
    double maximumDb;
    double tolerance;
};

// Lets GoogleTest name the case in its output instead of dumping the bytes of the struct.
void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class GainWorkedCase : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainWorkedCase, GivesCodesAchievedGainAndLimits)
{
    const GainCase& c = GetParam();
    TempDir dir;
    const auto profile = CreateExposureSpec(c.type, dir.Write("profile.ini", SectionText(c.type, c.body)).c_str());
    ASSERT_NE(profile, nullptr);

    for (int unit = 0; unit < kExposureUnitCount; ++unit) {  // gains ignore the unit
        // Renewed for each unit, so that nothing written for the previous unit can satisfy the
        // checks.
        ExposureResult r = FreshResult();
        ASSERT_TRUE(profile->Calculate(c.requestDb, unit, &r));
        EXPECT_EQ(EntryValues(r), ExpectedEntries(c.type, c.codes));
        EXPECT_NEAR(r.detail[1], c.analogueDb, c.tolerance);
        EXPECT_NEAR(r.detail[2], c.digitalDb, c.tolerance);
        EXPECT_DOUBLE_EQ(r.detail[0], r.detail[1] + r.detail[2]);
        // A gain has no use for these two details, the row or the message, and Calculate must
        // leave them as they were.
        EXPECT_EQ(r.detail[3], kUnwritten);
        EXPECT_EQ(r.detail[4], kUnwritten);
        EXPECT_EQ(r.row, kUnwrittenRow);
        EXPECT_TRUE(r.message.empty());
        // The limits are the same dB figures in all units, with the nominal at exactly 0 and the
        // achieved value equal to the total gain.
        for (const UnitLimits& limits : r.limits) {
            EXPECT_NEAR(limits.minimum, c.minimumDb, c.tolerance);
            EXPECT_EQ(limits.nominal, 0.0);
            EXPECT_NEAR(limits.maximum, c.maximumDb, c.tolerance);
            EXPECT_EQ(limits.achieved, r.detail[0]);
        }
    }
}

// Opens the digital stage up to four times, code 4 * 256 = 1024 or 12.0412 dB. A request of 24 dB
// then takes 18.0618 dB analogue and leaves 5.9382 dB, a factor of 1.981, which is code 507 and
// gives back 5.9354 dB. Without this key the digital code stays at 256.
const char* const kG01Wide = "digital_gain_code_h_max=4";
// Two groups of three numbers: two bounds of the analogue code and the value for the third entry.
// Code 123 falls in the second group and gives 0x20, while code 240, its upper bound, is expected
// to give 0.
const char* const kG03Ext = "gain_ext1=0,99,0x10,100,240,0X20";

// The analogue stage is used up before the digital one in most laws: G03 splits 30 dB into 24 and
// 6, codes 240 and 60 at 0.1 dB a step. G02 rounds to steps of 0.3 dB, so 3.14 / 0.3 = 10.47 gives
// code 10 and 3.16 / 0.3 = 10.53 gives 11. G04 runs downwards, 4096 / 2048 being twice the gain.
// G06 at 27.0558 dB is 0.01 dB past its full analogue gain, so it takes one shift of 6.0206 dB and
// drops the analogue code to 1866.
INSTANTIATE_TEST_SUITE_P(
    Gains, GainWorkedCase,
    ::testing::Values(
        GainCase{"g01_clamped_low", EXPOSURE_TYPE_G01, "", -3, {0, 256}, 0, 0, 0, 18.0618, 5e-5},
        GainCase{"g01_twice", EXPOSURE_TYPE_G01, "", 6.0206, {128, 256}, 6.0206, 0, 0, 18.0618, 5e-5},
        GainCase{"g01_12dB", EXPOSURE_TYPE_G01, "", 12, {192, 256}, 12.0412, 0, 0, 18.0618, 5e-5},
        GainCase{"g01_clamped_high", EXPOSURE_TYPE_G01, "", 30, {224, 256}, 18.0618, 0, 0, 18.0618, 5e-5},
        GainCase{"g01_digital", EXPOSURE_TYPE_G01, kG01Wide, 24, {224, 507}, 18.0618, 5.9354, 0, 30.1030, 5e-5},
        GainCase{"g01_digital_high", EXPOSURE_TYPE_G01, kG01Wide, 40, {224, 1024}, 18.0618, 12.0412, 0, 30.1030,
                 5e-5},
        GainCase{"g02_3", EXPOSURE_TYPE_G02, "", 3.0, {10}, 3.0, 0, 0, 18.0, 1e-9},
        GainCase{"g02_3_14", EXPOSURE_TYPE_G02, "", 3.14, {10}, 3.0, 0, 0, 18.0, 1e-9},
        GainCase{"g02_3_16", EXPOSURE_TYPE_G02, "", 3.16, {11}, 3.3, 0, 0, 18.0, 1e-9},
        GainCase{"g02_low", EXPOSURE_TYPE_G02, "", -5, {0}, 0, 0, 0, 18.0, 1e-9},
        GainCase{"g02_high", EXPOSURE_TYPE_G02, "", 100, {60}, 18.0, 0, 0, 18.0, 1e-9},
        GainCase{"g02_zero_step", EXPOSURE_TYPE_G02, "apgc_step=0", 3, {0}, 0, 0, 0, 0, 1e-9},
        GainCase{"g03_ext", EXPOSURE_TYPE_G03, kG03Ext, 12.34, {123, 0, 0x20}, 12.3, 0, 0, 42.0, 1e-9},
        GainCase{"g03_digital", EXPOSURE_TYPE_G03, kG03Ext, 30, {240, 60, 0}, 24.0, 6.0, 0, 42.0, 1e-9},
        GainCase{"g03_high", EXPOSURE_TYPE_G03, "", 45, {240, 180, 0}, 24.0, 18.0, 0, 42.0, 1e-9},
        GainCase{"g03_low", EXPOSURE_TYPE_G03, "", -1, {0, 0, 0}, 0, 0, 0, 42.0, 1e-9},
        GainCase{"g04_0", EXPOSURE_TYPE_G04, "", 0, {4096}, 0, 0, 0, 18.0618, 5e-5},
        GainCase{"g04_6", EXPOSURE_TYPE_G04, "", 6.02, {2048}, 6.0206, 0, 0, 18.0618, 5e-5},
        GainCase{"g04_high", EXPOSURE_TYPE_G04, "", 25, {512}, 18.0618, 0, 0, 18.0618, 5e-5},
        GainCase{"g04_low", EXPOSURE_TYPE_G04, "", -3, {4096}, 0, 0, 0, 18.0618, 5e-5},
        GainCase{"g04_shift_up", EXPOSURE_TYPE_G04, "dgain=1", 12.04, {2048}, 6.0206, 6.0206, 6.0206, 24.0824, 5e-5},
        // NaN codes fall to their lower clamp, which for this law is the highest gain.
        GainCase{"g04_nan", EXPOSURE_TYPE_G04, "", std::numeric_limits<double>::quiet_NaN(), {512}, 18.0618, 0, 0,
                 18.0618, 5e-5},
        GainCase{"g04_shift_down", EXPOSURE_TYPE_G04, "dgain=-1", -3, {2893}, 3.0202, -6.0206, -6.0206, 12.0412,
                 5e-5},
        GainCase{"g05_6", EXPOSURE_TYPE_G05, "", 6.0206, {512, 0}, 6.0206, 0, 0, 42.8477, 5e-5},
        GainCase{"g05_20", EXPOSURE_TYPE_G05, "", 20, {922, 0}, 20.0340, 0, 0, 42.8477, 5e-5},
        GainCase{"g05_digital", EXPOSURE_TYPE_G05, "", 30, {959, 20}, 23.9477, 6.0, 0, 42.8477, 5e-5},
        GainCase{"g05_high", EXPOSURE_TYPE_G05, "", 50, {959, 63}, 23.9477, 18.9, 0, 42.8477, 5e-5},
        GainCase{"g05_low", EXPOSURE_TYPE_G05, "", -2, {0, 0}, 0, 0, 0, 42.8477, 5e-5},
        GainCase{"g06_6", EXPOSURE_TYPE_G06, "", 6.0206, {1024, 0}, 6.0206, 0, 0, 45.1076, 5e-5},
        GainCase{"g06_full_analogue", EXPOSURE_TYPE_G06, "", kG06FullAnalogue, {1957, 0}, 27.0458, 0, 0, 45.1076,
                 5e-5},
        GainCase{"g06_shift_1", EXPOSURE_TYPE_G06, "", 27.0558, {1866, 1}, 21.0252, 6.0206, 0, 45.1076, 5e-5},
        GainCase{"g06_shift_2", EXPOSURE_TYPE_G06, "", 33.5458, {1876, 2}, 21.5160, 12.0412, 0, 45.1076, 5e-5},
        GainCase{"g06_high", EXPOSURE_TYPE_G06, "", 60, {1957, 3}, 27.0458, 18.0618, 0, 45.1076, 5e-5},
        GainCase{"g06_low", EXPOSURE_TYPE_G06, "", -3, {0, 0}, 0, 0, 0, 45.1076, 5e-5},
        GainCase{"g07_6", EXPOSURE_TYPE_G07, "", 6, {128, 0}, 6.0206, 0, 0, 45.6358, 5e-5},
        GainCase{"g07_20", EXPOSURE_TYPE_G07, "", 20, {230, 0}, 19.8653, 0, 0, 45.6358, 5e-5},
        // The digital dB is the clamped request, not the value of the rounded code.
        GainCase{"g07_digital", EXPOSURE_TYPE_G07, "", 30, {244, 15}, 26.5812, 3.4188, 0, 45.6358, 5e-5},
        GainCase{"g07_high", EXPOSURE_TYPE_G07, "", 60, {244, 255}, 26.5812, 19.0546, 0, 45.6358, 5e-5},
        GainCase{"g07_low", EXPOSURE_TYPE_G07, "", -10, {0, 0}, 0, 0, 0, 45.6358, 5e-5}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// Compares the achieved gain with the limit reported in the same result, so that no figures need
// to be listed for each configuration.
TEST(GainSpec, RequestsFarBeyondTheLimitsGiveTheLimitTheyPass)
{
    const std::pair<int, const char*> configs[] = {
        {EXPOSURE_TYPE_G01, ""}, {EXPOSURE_TYPE_G01, kG01Wide}, {EXPOSURE_TYPE_G02, ""},
        {EXPOSURE_TYPE_G03, kG03Ext}, {EXPOSURE_TYPE_G04, ""},  {EXPOSURE_TYPE_G04, "dgain=-1"},
        {EXPOSURE_TYPE_G05, ""}, {EXPOSURE_TYPE_G06, ""},       {EXPOSURE_TYPE_G07, ""},
    };
    TempDir dir;
    for (const auto& [type, body] : configs) {
        const auto profile = CreateExposureSpec(type, dir.Write("profile.ini", SectionText(type, body)).c_str());
        // 3e9 is already past the range of a 32-bit code and 1e300 overflows when turned from dB
        // into a factor; both must still end at the limit on their own side.
        for (const double request : {3e9, 1e300, -3e9, -1e300}) {
            SCOPED_TRACE(testing::Message() << type << " " << body << " " << request);
            const ExposureResult r = Calculated(*profile, request, UNIT_DB);
            const UnitLimits& limits = r.limits[UNIT_DB];
            EXPECT_NEAR(r.detail[0], request > 0 ? limits.maximum : limits.minimum, 1e-9);
        }
    }
}

// Near acts as a cut towards zero after adding 0.5, so -0.7 gives 0 and -2.5 gives -2. Infinity of
// either sign gives the least code, unlike 1e300, which is finite and gives the greatest.
TEST(GainMath, CodesSaturateAtThe32BitLimitsAndNonFiniteValuesGiveTheLeast)
{
    constexpr exposure::Code kLeast = std::numeric_limits<std::int32_t>::min();
    constexpr exposure::Code kMost = std::numeric_limits<std::int32_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        exposure::Code near;
        exposure::Code trunc;
    } cases[] = {
        {2.5, 3, 2},           {-0.7, 0, 0},         {-2.5, -2, -2},
        {3e9, kMost, kMost},   {-3e9, kLeast, kLeast}, {1e300, kMost, kMost},
        {2147483646.6, kMost, kMost - 1},            {-2147483648.9, kLeast, kLeast},
        {std::numeric_limits<double>::quiet_NaN(), kLeast, kLeast},
        {inf, kLeast, kLeast}, {-inf, kLeast, kLeast},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exposure::Near(c.x), c.near) << c.x;
        EXPECT_EQ(exposure::Trunc(c.x), c.trunc) << c.x;
    }
}

// With these bounds a search that steps through the whole range would take billions of turns, and
// the distance between them does not fit in 32 bits.
TEST(GainSpec, G06DigitalShiftOverAWideRangeStaysQuickAndClamped)
{
    TempDir dir;
    const auto profile = CreateExposureSpec(
        EXPOSURE_TYPE_G06, dir.Write("profile.ini", "[gain06]\ndpgc_min=-2147483648\ndpgc_max=2147483647\n").c_str());
    ExposureResult r = FreshResult();
    ASSERT_TRUE(profile->Calculate(60.0, UNIT_DB, &r));
    // 60 dB needs 2^k with k = 6 beside the full analogue gain of 27.05 dB.
    EXPECT_EQ(r.registers[4].value, 6u);
    // Five shifts reach only 30.10 + 27.05 = 57.15 dB, so a sixth is needed; it leaves about 23.88
    // dB to the analogue stage, whose code steps cause the small difference.
    EXPECT_NEAR(r.detail[0], 60.0, 1.0);
}

TEST(GainSpec, DegenerateParametersCalculateWithoutFault)
{
    // Zero denominators and steps give infinities or NaN in the doubles; the
    // codes then fall back to their lower limits.
    const std::pair<int, const char*> cases[] = {
        {EXPOSURE_TYPE_G01, "m0=0\nm1=0\nc0=0\nc1=0\ndigital_gain_code_h_min=0"},
        {EXPOSURE_TYPE_G03, "again_step=0\ndgain_step=0"},
        {EXPOSURE_TYPE_G04, "againg_max=0\ndgain=2147483647"},
        {EXPOSURE_TYPE_G05, "m1=0\nc1=0\nDPGC_step=0"},
        {EXPOSURE_TYPE_G06, "c1=0\nm1=0\ndpgc_min=5\ndpgc_max=-5"},
        {EXPOSURE_TYPE_G07, "i=0\nj=0\nk=-1"},
    };
    TempDir dir;
    for (const auto& [type, body] : cases) {
        SCOPED_TRACE(body);
        const auto profile = CreateExposureSpec(type, dir.Write("degenerate.ini", SectionText(type, body)).c_str());
        // Requests on both sides of the limits, inside them and not finite. Only the return value
        // and a filled register list are checked, as the gains themselves have no meaning with
        // such parameters.
        for (const double request : {-1e300, -3.0, 0.0, 12.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity()}) {
            ExposureResult r = FreshResult();
            EXPECT_TRUE(profile->Calculate(request, UNIT_DB, &r));
            EXPECT_GT(r.registerCount, 0u);
        }
    }
}

}  // namespace
