/*
 * Checks the shutter algorithms S01 to S05 against worked numbers. A ShutterConfig names a type,
 * its profile keys and the limits they give; a ShutterCase adds a request in lines, milliseconds
 * or dB and the codes and exposure it must produce. Create writes the keys to a temporary profile
 * and builds the object, and Calculate fills the result that the tests take apart. Other tests
 * reuse the same configurations for unit conversion and for requests far past the limits, and a
 * last group covers byte-wise register keys, large clock products and degenerate parameters.
 */
#include "exposure/exposure_factory.h"
#include "exposure/result_limits.h"
#include "test_support.h"
#include "worked_case.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace exposure_test;

namespace {

// Marks an expected figure that a case leaves out. The same NaN also serves as a request in the
// cases whose names end in nan.
constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

// A class with its parameters, and the limits they give.
struct ShutterConfig {
    // The limits are held in lines and in dB, and the line time in milliseconds. Limits in time
    // are not listed, as they follow from lines times line time.
    int type;
    const char* body;
    exposure::LimitValues lines;
    exposure::LimitValues db;
    double lineTime;
};

// The frame of 1200 lines less a margin of 5 gives the nominal 1195, and 0.16 of a line is added
// to every code. The dB leave that fraction out: the minimum is 20 * log10(1 / 1195) = -61.5474.
const ShutterConfig kS01{EXPOSURE_TYPE_S01, "", {1.16, 1195.16, 65529.16}, {-61.5474, 0, 34.7813}, 0.0138765};
const ShutterConfig kS02{EXPOSURE_TYPE_S02, "", {0.77, 2506.77, 65531.77}, {-67.9831, 0, 28.3460}, 0.0265432};
// Differs from the one above only in the third code, which counts from the start of the frame
// instead of its end; limits and line time stay the same.
const ShutterConfig kS02Start{EXPOSURE_TYPE_S02, "shr_forbk=0", {0.77, 2506.77, 65531.77}, {-67.9831, 0, 28.3460},
                              0.0265432};
const ShutterConfig kS03{EXPOSURE_TYPE_S03, "", {1, 1250, 65535}, {-61.9382, 0, 34.3913}, 0.04074};
// With svs = 2 an exposure spans three frames: at least 2 * 1250 + 1 = 2501 lines, nominally 3 *
// 1250 = 3750, at most 3 * 65535 = 196605. The dB still refer to a single frame of 1250, so the
// nominal is at 20 * log10(3) = 9.5424 and not at 0.
const ShutterConfig kS03Frames{EXPOSURE_TYPE_S03, "svs=2", {2501, 3750, 196605}, {6.0241, 9.5424, 43.9337}, 0.04074};
// The maximum is 1024 frames of 3120 lines less 8, plus the fraction 0.3045.
const ShutterConfig kS03F{EXPOSURE_TYPE_S03F, "", {4.3045, 3112.3045, 3194872.3045}, {-57.1831, 0, 60.2274},
                          0.0091667};
// Here the reference for the dB is one frame less 16 lines, 3104.3045, while the nominal is two
// frames less 16, 6224.3045; that puts the nominal at 6.0425 dB.
const ShutterConfig kS03FLow{EXPOSURE_TYPE_S03F, "lowpower=1\nsvr_a=2\nsvr_b=0\nshr_coef=2\nk=2",
                             {8.3045, 6224.3045, 3201104.3045}, {-51.4530, 6.0425, 60.2667}, 0.0091667};
const ShutterConfig kS04{EXPOSURE_TYPE_S04, "", {1.0089, 1125.0089, 131071.0089}, {-60.9462, 0, 41.3270}, 0.02963};
const char* const kS05Body =
    "coarse_integration_time_min=1\ncoarse_integration_time_max_margin=4\ncoarse_integration_time_offset=0\n"
    "frame_length_lines_min=1125\nframe_length_lines_max=65535\nline_length_pck=2200\n"
    "pix_clock_freq=74250000\npix_clock_freq_k=1";
// The maximum is the longest frame plus the margin, 65535 + 4, and the line time is 2200 /
// 74250000 s.
const ShutterConfig kS05{EXPOSURE_TYPE_S05, kS05Body, {1, 1125, 65539}, {-61.0231, 0, 35.3069}, 0.0296296};
// The offset of 2 lines moves all three limits up by 2, and the dB refer to the moved nominal of
// 1127 lines.
const ShutterConfig kS05Offset{EXPOSURE_TYPE_S05,
                               "coarse_integration_time_offset=2\ncoarse_integration_time_min=1\n"
                               "coarse_integration_time_max_margin=4\nframe_length_lines_min=1125\n"
                               "frame_length_lines_max=65535\nline_length_pck=2200\npix_clock_freq=74250000",
                               {3, 1127, 65541}, {-51.4961, 0, 35.2918}, 0.0296296};

// Codes, lines and frame rate are given first because nearly every case has them; ms and db
// default to not given and are then skipped.
struct ShutterCase {
    const char* name;
    const ShutterConfig* config;
    double request;
    int unit;
    Codes codes;
    double lines;
    double fps;
    double ms = kNotGiven;
    double db = kNotGiven;
};

void PrintTo(const ShutterCase& c, std::ostream* os) { *os << c.name; }

// Writes the same file name each time, so a second call with one folder replaces the profile of
// the first.
std::unique_ptr<ExposureSpec> Create(const TempDir& dir, const ShutterConfig& config)
{
    return CreateExposureSpec(config.type, dir.Write("profile.ini", SectionText(config.type, config.body)).c_str());
}

void ExpectLimits(const UnitLimits& actual, const exposure::LimitValues& expected, double tolerance)
{
    EXPECT_NEAR(actual.minimum, expected.minimum, tolerance);
    EXPECT_NEAR(actual.nominal, expected.nominal, tolerance);
    EXPECT_NEAR(actual.maximum, expected.maximum, tolerance);
}

class ShutterWorkedCase : public ::testing::TestWithParam<ShutterCase> {};

// Detail 0 is the exposure in milliseconds, 1 in lines, 2 the frame rate, 3 the dB and 4 the line
// time. The limits must repeat the achieved figures exactly and not merely come close.
TEST_P(ShutterWorkedCase, GivesCodesAchievedExposureFrameRateAndLimits)
{
    const ShutterCase& c = GetParam();
    const ShutterConfig& config = *c.config;
    TempDir dir;
    const auto profile = Create(dir, config);
    ExposureResult r = FreshResult();
    ASSERT_TRUE(profile->Calculate(c.request, c.unit, &r));

    EXPECT_EQ(EntryValues(r), ExpectedEntries(config.type, c.codes));
    EXPECT_NEAR(r.detail[1], c.lines, 5e-5);
    EXPECT_NEAR(r.detail[4], config.lineTime, 5e-7);
    EXPECT_DOUBLE_EQ(r.detail[0], r.detail[1] * r.detail[4]);
    // A comparison with NaN would fail whatever the result, so figures that were not given have to
    // be stepped over.
    if (!std::isnan(c.ms)) {
        EXPECT_NEAR(r.detail[0], c.ms, 5e-5);
    }
    if (!std::isnan(c.db)) {
        EXPECT_NEAR(r.detail[3], c.db, 5e-5);
    }
    if (!std::isnan(c.fps)) {
        // A wider tolerance, as the expected rates are mostly rounded to two places.
        EXPECT_NEAR(r.detail[2], c.fps, 5e-3);
    }
    EXPECT_EQ(r.row, kUnwrittenRow);
    EXPECT_TRUE(r.message.empty());

    ExpectLimits(r.limits[UNIT_LINES], config.lines, 5e-5);
    const double lineTime = r.detail[4];
    // Built with the line time from the result, since the listed one is rounded and its error
    // would grow with the large maximum; the tolerance in lines is scaled to milliseconds in the
    // same way.
    ExpectLimits(r.limits[UNIT_TIME],
                 {config.lines.minimum * lineTime, config.lines.nominal * lineTime, config.lines.maximum * lineTime},
                 5e-5 * lineTime);
    ExpectLimits(r.limits[UNIT_DB], config.db, 5e-5);
    EXPECT_EQ(r.limits[UNIT_TIME].achieved, r.detail[0]);
    EXPECT_EQ(r.limits[UNIT_LINES].achieved, r.detail[1]);
    EXPECT_EQ(r.limits[UNIT_DB].achieved, r.detail[3]);
}

// When a request does not fit, the frame grows: S01 at 2000 lines needs a frame of 2000 + 5. S03
// counts from the frame's end, so 100 lines give 1250 - 100 = 1150. Over three frames, 4000 lines
// make a frame of 1333, and only 3 * 1333 = 3999 are reached. S03F at 3113 lines is just past one
// frame's 3112.3045, so it takes two: 6240 - 3116 + 0.3045 = 3124.3045. The frame rate is 1000
// over frame length times line time, for S01 1000 / (1200 * 0.0138765) = 60.05.
INSTANTIATE_TEST_SUITE_P(
    Shutters, ShutterWorkedCase,
    ::testing::Values(
        ShutterCase{"s01_1000L", &kS01, 1000, UNIT_LINES, {1000, 1200}, 1000.16, 60.05, 13.8788, -1.5474},
        ShutterCase{"s01_2000L", &kS01, 2000, UNIT_LINES, {2000, 2005}, 2000.16, 35.94},
        ShutterCase{"s01_low", &kS01, 0, UNIT_LINES, {1, 1200}, 1.16, 60.05},
        ShutterCase{"s01_high", &kS01, 70000, UNIT_LINES, {65529, 65534}, 65529.16, 1.10},
        // A NaN request takes every code to its lower clamp.
        ShutterCase{"s01_nan", &kS01, kNotGiven, UNIT_LINES, {1, 1200}, 1.16, 60.05},
        ShutterCase{"s01_10ms", &kS01, 10, UNIT_TIME, {720, 1200}, 720.16, 60.05, 9.9933},
        ShutterCase{"s01_6dB", &kS01, 6, UNIT_DB, {2384, 2389}, 2384.16, 30.16, kNotGiven, 5.9988},
        ShutterCase{"s02_100L", &kS02, 100, UNIT_LINES, {100, 2509, 2410}, 99.77, 15.01},
        ShutterCase{"s02_from_start", &kS02Start, 100, UNIT_LINES, {100, 2509, 100}, 99.77, 15.01},
        // The frame lengthens and the rate counts f + 1 lines.
        ShutterCase{"s02_long", &kS02, 3000, UNIT_LINES, {3000, 3002, 3}, 2999.77, 12.55},
        ShutterCase{"s02_low", &kS02, 0, UNIT_LINES, {1, 2509, 2509}, 0.77, 15.01},
        ShutterCase{"s02_high", &kS02, 70000, UNIT_LINES, {65532, 65534, 3}, 65531.77, 0.57},
        ShutterCase{"s02_10ms", &kS02, 10, UNIT_TIME, {377, 2509, 2133}, 376.77, 15.01, 10.0007},
        ShutterCase{"s03_100L", &kS03, 100, UNIT_LINES, {1150, 1250, 0}, 100, 19.64},
        ShutterCase{"s03_one_frame", &kS03, 1249, UNIT_LINES, {1, 1250, 0}, 1249, 19.64},
        ShutterCase{"s03_frame_grows", &kS03, 1300, UNIT_LINES, {0, 1300, 0}, 1300, 18.88},
        ShutterCase{"s03_low", &kS03, 0, UNIT_LINES, {1249, 1250, 0}, 1, 19.64},
        ShutterCase{"s03_high", &kS03, 1e6, UNIT_LINES, {0, 65535, 0}, 65535, 0.37},
        ShutterCase{"s03_nan", &kS03, kNotGiven, UNIT_LINES, {0, 1250, 0}, 1250, 19.64},
        ShutterCase{"s03_10ms", &kS03, 10, UNIT_TIME, {1005, 1250, 0}, 245, 19.64, 9.9813},
        ShutterCase{"s03_three_frames", &kS03Frames, 3000, UNIT_LINES, {750, 1250, 2}, 3000, 19.64},
        ShutterCase{"s03_three_frames_grow", &kS03Frames, 4000, UNIT_LINES, {0, 1333, 2}, 3999, 18.41},
        ShutterCase{"s03f_100L", &kS03F, 100, UNIT_LINES, {0, 3120, 3020, 3120}, 100.3045, 34.97},
        ShutterCase{"s03f_one_frame", &kS03F, 3112, UNIT_LINES, {0, 3120, 8, 3120}, 3112.3045, 34.97, kNotGiven, 0},
        ShutterCase{"s03f_second_frame", &kS03F, 3113, UNIT_LINES, {1, 6240, 3116, 3120}, 3124.3045, 17.48},
        ShutterCase{"s03f_whole_frames", &kS03F, 6300, UNIT_LINES, {2, 9360, 3060, 3120}, 6300.3045, 11.66},
        ShutterCase{"s03f_low", &kS03F, 0, UNIT_LINES, {0, 3120, 3116, 3120}, 4.3045, 34.97},
        ShutterCase{"s03f_high", &kS03F, 1e7, UNIT_LINES, {1023, 3194880, 8, 3120}, 3194872.3045, 0.03},
        ShutterCase{"s03f_10ms", &kS03F, 10, UNIT_TIME, {0, 3120, 2029, 3120}, 1091.3045, 34.97, 10.0036},
        ShutterCase{"s03f_low_power", &kS03FLow, 3000, UNIT_LINES, {0, 6240, 1620, 3120}, 3000.3045, 17.48},
        ShutterCase{"s03f_low_power_steps", &kS03FLow, 6300, UNIT_LINES, {2, 12480, 3090, 3120}, 6300.3045, 8.74},
        ShutterCase{"s04_100L", &kS04, 100, UNIT_LINES, {1025, 1125}, 100.0089, 30.00},
        ShutterCase{"s04_1200L", &kS04, 1200, UNIT_LINES, {0, 1200}, 1200.0089, 28.12},
        ShutterCase{"s04_three_bytes", &kS04, 70000, UNIT_LINES, {0, 70000}, 70000.0089, 0.48},
        ShutterCase{"s04_low", &kS04, 0, UNIT_LINES, {1124, 1125}, 1.0089, 30.00},
        ShutterCase{"s04_high", &kS04, 200000, UNIT_LINES, {0, 131071}, 131071.0089, 0.26},
        ShutterCase{"s04_20ms", &kS04, 20, UNIT_TIME, {450, 1125}, 675.0089, 30.00, 20.0005},
        ShutterCase{"s05_100L", &kS05, 100, UNIT_LINES, {100, 1125}, 100, 30.00},
        ShutterCase{"s05_2000L", &kS05, 2000, UNIT_LINES, {2000, 2000}, 2000, 16.875},
        ShutterCase{"s05_low", &kS05, 0, UNIT_LINES, {1, 1125}, 1, 30.00},
        // Clamped at Fmax + margin: the integration may exceed the frame.
        ShutterCase{"s05_high", &kS05, 70000, UNIT_LINES, {65539, 65535}, 65539, 0.51},
        ShutterCase{"s05_0dB", &kS05, 0, UNIT_DB, {1125, 1125}, 1125, 30.00},
        ShutterCase{"s05_20ms", &kS05, 20, UNIT_TIME, {675, 1125}, 675, 30.00, 20.0},
        ShutterCase{"s05_offset_0dB", &kS05Offset, 0, UNIT_DB, {1125, 1125}, 1127, kNotGiven, kNotGiven, 0.0}),
    [](const ::testing::TestParamInfo<ShutterCase>& info) { return std::string(info.param.name); });

// All configurations except kS02Start, which differs from kS02 only in a register code.
const ShutterConfig* const kFormulaShutters[] = {&kS01,  &kS02,     &kS03, &kS03Frames, &kS03F,
                                                  &kS03FLow, &kS04, &kS05, &kS05Offset};

class FormulaShutterRoundTrip : public ::testing::TestWithParam<const ShutterConfig*> {};

// Goes from lines to dB and back, and from time to lines and back. The tolerance for lines is
// relative, because the logarithm loses a share of the value and not a fixed amount.
TEST_P(FormulaShutterRoundTrip, ConvertsBackToTheStartingValue)
{
    TempDir dir;
    const auto profile = Create(dir, *GetParam());
    for (const double lines : {1.5, 100.0, 1000.0, 4321.25, 65000.0}) {
        EXPECT_NEAR(profile->ConvertUnit(profile->ConvertUnit(lines, UNIT_LINES, UNIT_DB), UNIT_DB, UNIT_LINES), lines,
                    1e-9 * lines);
    }
    for (const double ms : {0.05, 1.0, 10.0, 33.3}) {
        EXPECT_NEAR(profile->ConvertUnit(profile->ConvertUnit(ms, UNIT_TIME, UNIT_LINES), UNIT_LINES, UNIT_TIME), ms,
                    1e-12 * std::max(1.0, ms));
    }
    // Equal units return the value as it is, and so does a source unit of 3.
    EXPECT_EQ(profile->ConvertUnit(7.5, UNIT_DB, UNIT_DB), 7.5);
    EXPECT_EQ(profile->ConvertUnit(7.5, 3, UNIT_LINES), 7.5);
}

INSTANTIATE_TEST_SUITE_P(Shutters, FormulaShutterRoundTrip, ::testing::ValuesIn(kFormulaShutters));

class FormulaShutterFarRequest : public ::testing::TestWithParam<const ShutterConfig*> {};

// Checks two things for each request: the exposure reached is the limit on that side, and the
// register codes are those of a request just past it.
TEST_P(FormulaShutterFarRequest, GivesTheLimitItPasses)
{
    const ShutterConfig& config = *GetParam();
    SCOPED_TRACE(testing::Message() << "type " << config.type << ": " << config.body);
    TempDir dir;
    const auto profile = Create(dir, config);
    // 3e9 lines do not fit in a 32-bit code, and 1e300 dB becomes infinite as a number of lines;
    // both must still end at the maximum, and their negatives at the minimum.
    const std::pair<double, int> requests[] = {{3e9, UNIT_LINES},  {-3e9, UNIT_LINES}, {1e300, UNIT_DB},
                                               {-1e300, UNIT_DB}, {1e300, UNIT_TIME}, {-1e300, UNIT_TIME}};
    for (const auto& [request, unit] : requests) {
        SCOPED_TRACE(testing::Message() << request << " in unit " << unit);
        const ExposureResult r = Calculated(*profile, request, unit);
        const UnitLimits& lines = r.limits[UNIT_LINES];
        const double limit = request > 0 ? lines.maximum : lines.minimum;
        // Relative to the limit, as the maximum of S03F is above three million lines; the floor of
        // 1.0 keeps the tolerance from shrinking for limits near zero.
        EXPECT_NEAR(r.detail[1], limit, 1e-9 * std::max(1.0, limit));
        // The codes of a request just past that limit.
        const double justPast = request > 0 ? limit + 1.0 : limit - 1.0;
        // Equal exposure alone could hide a wrong frame length, so all entries are compared.
        EXPECT_EQ(EntryValues(r), EntryValues(Calculated(*profile, justPast, UNIT_LINES)));
    }
}

INSTANTIATE_TEST_SUITE_P(Shutters, FormulaShutterFarRequest, ::testing::ValuesIn(kFormulaShutters));

TEST(ShutterSpec, S05OffsetReportsZeroDbAtItsNominal)
{
    // The offset enters the reference only, so 0 dB stays 0 dB and the law inverts exactly.
    TempDir dir;
    const auto profile = Create(dir, kS05Offset);
    // 1127 is the nominal of 1125 lines plus the offset of 2; a reference without the offset would
    // give a little more than 0 dB here.
    EXPECT_NEAR(profile->ConvertUnit(1127, UNIT_LINES, UNIT_DB), 0.0, 1e-12);
    EXPECT_NEAR(profile->ConvertUnit(profile->ConvertUnit(1000, UNIT_LINES, UNIT_DB), UNIT_DB, UNIT_LINES), 1000, 1e-9);
}

// 150000000 * 16 is 2.4e9, above the 2147483647 that a signed 32-bit integer holds; a product that
// wrapped would turn negative and take the line time with it. The right value is 2400 / 2.4e9 s,
// or 0.001 ms.
TEST(ShutterSpec, S05ClockProductBeyondThirtyTwoBitsGivesAPositiveLineTime)
{
    TempDir dir;
    const auto profile = CreateExposureSpec(
        EXPOSURE_TYPE_S05,
        dir.Write("profile.ini", "[shutter05]\nline_length_pck=2400\npix_clock_freq=150000000\npix_clock_freq_k=16\n"
                              "frame_length_lines_min=100\nframe_length_lines_max=1000\n")
            .c_str());
    ExposureResult r = FreshResult();
    ASSERT_TRUE(profile->Calculate(100, UNIT_LINES, &r));
    EXPECT_DOUBLE_EQ(r.detail[4], 2400.0 / 2.4e9 * 1000.0);
}

TEST(ShutterSpec, S04ByteKeysPlaceBitsSixteenToTwentyThreeInTheHighKey)
{
    TempDir dir;
    const auto profile = CreateExposureSpec(
        EXPOSURE_TYPE_S04, dir.Write("profile.ini", "[shutter04]\nvmax_addr_l=0x10\nvmax_addr_M=0x11\nvmax_addr_h=0x12\n"
                                                 "shs1_addr_l=0x20\nshs1_addr_m=0x21\nshs1_addr_h=0x22\n")
                               .c_str());
    ExposureResult r = FreshResult();
    ASSERT_TRUE(profile->Calculate(70000, UNIT_LINES, &r));
    // The entries come out with the high byte first, and the key ending in M is accepted like the
    // one in small letters. 70000 is 0x011170, which gives 0x01, 0x11 and 0x70. The other code is
    // 0 because the frame has grown to exactly the requested 70000 lines.
    const std::uint32_t addresses[] = {0x12, 0x11, 0x10, 0x22, 0x21, 0x20};
    const std::uint32_t values[] = {0x01, 0x11, 0x70, 0, 0, 0};
    ASSERT_EQ(r.registerCount, 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(r.registers[k].address, addresses[k]) << k;
        EXPECT_EQ(r.registers[k].value, values[k]) << k;
        EXPECT_EQ(r.registers[k].enabled, 1u) << k;
    }
}

// When a full key is present it decides alone: vmax goes whole into the third slot, and the
// byte-wise vmax keys are ignored.
TEST(ShutterSpec, S04FullKeysUseOneFieldAndLeaveTheOtherSlotsUnconfigured)
{
    TempDir dir;
    const auto profile = CreateExposureSpec(
        EXPOSURE_TYPE_S04, dir.Write("profile.ini", "[shutter04]\nvmax_addr=0x10,0,24\nvmax_addr_M=0x11\n"
                                                 "vmax_addr_h=0x12\nshs1_addr=0\nshs1_addr_l=0x20\n")
                               .c_str());
    ExposureResult r = FreshResult();
    ASSERT_TRUE(profile->Calculate(70000, UNIT_LINES, &r));
    EXPECT_EQ(r.registers[2].address, 0x10u);
    EXPECT_EQ(r.registers[2].value, 70000u);
    EXPECT_EQ(r.registers[2].length, 24u);
    // A full key of 0 silences the byte-wise keys.
    for (const int k : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(r.registers[k].enabled, 0u) << k;
    }
}

// The cases aim at zero divisors and at sums that leave the 32-bit range. In the first, a frame of
// 5 less a margin of 5 leaves a nominal of 0 lines for the dB to refer to; in the last, the
// longest frame and its margin are both 2147483647.
TEST(ShutterSpec, DegenerateParametersCalculateWithoutFault)
{
    const std::pair<int, const char*> cases[] = {
        {EXPOSURE_TYPE_S01, "ck_pixel=0\nframe_length_lines=5\ncoarse_integration_time_max_margin=5"},
        {EXPOSURE_TYPE_S02, "ck_pixel=0\nvmax=2\nshr_max_margin=2\nvmax_max=-2147483648"},
        {EXPOSURE_TYPE_S03, "h=0\nsvs=-1\nspl1=0"},
        {EXPOSURE_TYPE_S03, "svs=2147483647\nspl1=-2147483648\nvmax_max=2147483647"},
        {EXPOSURE_TYPE_S03F, "vmax=0\ninck=0\nhmax=0"},
        {EXPOSURE_TYPE_S03F, "lowpower=1\nsvr_a=0\nshr_coef=0\nk=-2147483648\nspl1=2147483647\nsvr_b=2147483647"},
        {EXPOSURE_TYPE_S04, "h=0\nvmax=0\nt_offset=0"},
        {EXPOSURE_TYPE_S05, "pix_clock_freq=0\nframe_length_lines_max=2147483647\n"
                            "coarse_integration_time_max_margin=2147483647\ncoarse_integration_time_offset=-2147483648"},
    };
    TempDir dir;
    for (const auto& [type, body] : cases) {
        SCOPED_TRACE(body);
        const auto profile = CreateExposureSpec(type, dir.Write("degenerate.ini", SectionText(type, body)).c_str());
        for (int unit = 0; unit < kExposureUnitCount; ++unit) {
            // Every unit gets the same requests, because each reaches the codes through a
            // different conversion. Only the return value is checked, as the figures carry no
            // meaning here.
            for (const double request : {-1e300, -1.0, 0.0, 100.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity()}) {
                ExposureResult r = FreshResult();
                EXPECT_TRUE(profile->Calculate(request, unit, &r));
            }
        }
    }
}

}  // namespace
