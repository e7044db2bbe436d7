/*
 * Tests the choice of a profile type from a name, the factory that makes profiles, the macro
 * profile, and ExposureControl, which keeps a list of profiles beside a list of values. Most
 * profiles are created with a null path and so run on their defaults; one test writes its own
 * profile text. A small counting class stands in where just ownership matters.
 */
#include "exposure/exposure_control.h"
#include "exposure/exposure_factory.h"
#include "exposure/ism_spec.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace exposure_test;

namespace {

// Each pair is a name and its expected type, and the name is printed on failure. The cases show
// that letter case and a separator do not matter, that "shut" is enough, and that a trailing f
// selects a type of its own. "gain10" must not pass for type 00 or 01 merely because it holds
// those digits.
TEST(SelectExposureType, FollowsTheNameRules)
{
    const std::pair<const char*, int> cases[] = {
        {"Shutter03F", EXPOSURE_TYPE_S03F}, {"shutter03f", EXPOSURE_TYPE_S03F}, {"shutter03", EXPOSURE_TYPE_S03},
        {"shut03", EXPOSURE_TYPE_S03},      {"GAIN03", EXPOSURE_TYPE_G03},      {"gain-03", EXPOSURE_TYPE_G03},
        {"GAIN_03", EXPOSURE_TYPE_G03},     {"gain00", EXPOSURE_TYPE_G00},      {"shutter00", EXPOSURE_TYPE_S00},
        {"ism", EXPOSURE_TYPE_ISM},         {"gain07", EXPOSURE_TYPE_G07},      {"shutter05", EXPOSURE_TYPE_S05},
        {"gain shutter01", EXPOSURE_TYPE_G01},  // gain is tested first
        {"gain10", EXPOSURE_TYPE_NONE},     {"shut10", EXPOSURE_TYPE_NONE},     {"gain", EXPOSURE_TYPE_NONE},
        {"exposure", EXPOSURE_TYPE_NONE},   {"", EXPOSURE_TYPE_NONE},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(SelectExposureType(name), type) << name;
    }
}

TEST(CreateExposureSpec, MakesTheClassOfEachTypeAndNothingElse)
{
    // The loop relies on the type constants being consecutive from G00 to ISM. The 17 below must
    // stay outside that range, so a new type with that number would break the test.
    for (int type = EXPOSURE_TYPE_G00; type <= EXPOSURE_TYPE_ISM; ++type) {
        const auto profile = CreateExposureSpec(type, nullptr);
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->GetType(), type);
    }
    EXPECT_EQ(CreateExposureSpec(EXPOSURE_TYPE_NONE, nullptr), nullptr);
    EXPECT_EQ(CreateExposureSpec(17, nullptr), nullptr);
    EXPECT_EQ(CreateExposureSpec(-1, nullptr), nullptr);
}

TEST(IsmSpec, KeepsItsPathAndReportsTheRequest)
{
    IsmSpec profile("macros\\focus.ism");
    EXPECT_EQ(profile.Path(), "macros\\focus.ism");
    EXPECT_EQ(profile.IsMacro(), 1);
    EXPECT_EQ(profile.ConvertUnit(5.0, UNIT_LINES, UNIT_TIME), 0.0);
    // The fields start out as kUnwritten, which tells a field that Calculate left alone from one
    // it set to 0.
    ExposureResult r = FreshResult();
    ASSERT_TRUE(profile.Calculate(7.5, UNIT_DB, &r));
    EXPECT_EQ(r.row, 0u);
    EXPECT_EQ(r.detail[0], 7.5);
    EXPECT_EQ(r.detail[1], 7.5);
    EXPECT_EQ(r.detail[2], 0.0);
    EXPECT_EQ(r.detail[3], kUnwritten);
    for (const int unit : {UNIT_TIME, UNIT_LINES}) {
        EXPECT_EQ(r.limits[unit].minimum, 0.0);
        EXPECT_EQ(r.limits[unit].nominal, 0.0);
        EXPECT_EQ(r.limits[unit].maximum, 0.0);
        EXPECT_EQ(r.limits[unit].achieved, kUnwritten);
    }
    // The request was in dB, and that unit's limits stay untouched while the other two are zeroed.
    EXPECT_EQ(r.limits[UNIT_DB].minimum, kUnwritten);
    EXPECT_EQ(r.registerCount, 0u);
    EXPECT_TRUE(r.message.empty());
    EXPECT_FALSE(profile.HasEnabledRegister(r));
}

// Counts its own destructions.
class CountingProfile final : public ExposureSpec {
public:
    explicit CountingProfile(int* deletions) : deletions_(deletions) {}
    // The counter is not owned and must outlive the profile, so the tests declare it outside the
    // scope of the control.
    ~CountingProfile() override { ++*deletions_; }
    bool Load(const char*) override { return true; }
    // No result is computed here and ConvertUnit hands its input back, so a value set through this
    // class is expected back unchanged.
    bool Calculate(double, int, ExposureResult*) const override { return false; }
    double ConvertUnit(double value, int, int) const override { return value; }
    int GetType() const override { return 0; }

private:
    int* deletions_;
};

// A slot without a profile accepts a value and stores it as given. SetValue does not grow the
// lists: index 1 is refused and the single value stays.
TEST(ExposureControl, StartsWithOneEmptySlot)
{
    ExposureControl control;
    ASSERT_EQ(control.specs.size(), 1u);
    EXPECT_EQ(control.specs[0], nullptr);
    EXPECT_TRUE(control.SetValue(UNIT_TIME, 4.5, 0));
    EXPECT_EQ(control.values, std::vector<double>{4.5});
    EXPECT_FALSE(control.SetValue(UNIT_TIME, 1.0, 1));
    EXPECT_EQ(control.values, std::vector<double>{4.5});
}

TEST(ExposureControl, SetSpecGrowsBothLists)
{
    ExposureControl control;
    // Index 3 needs four slots. The skipped ones get null profiles, and the values list grows
    // along with 0.0 in each new place.
    control.SetSpec(CreateExposureSpec(EXPOSURE_TYPE_G02, nullptr), 3);
    ASSERT_EQ(control.specs.size(), 4u);
    EXPECT_EQ(control.specs[0], nullptr);
    EXPECT_EQ(control.specs[1], nullptr);
    EXPECT_EQ(control.specs[2], nullptr);
    EXPECT_NE(control.specs[3], nullptr);
    EXPECT_EQ(control.values, (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
}

// The inner block ends the control's life before the last two checks. The first profile must then
// still count 1, as its replacement already deleted it, and the second must go from 0 to 1.
TEST(ExposureControl, OwnsItsProfilesAndDeletesEachOnce)
{
    int first = 0;
    int second = 0;
    int refused = 0;
    {
        ExposureControl control;
        control.SetSpec(std::make_unique<CountingProfile>(&first), 1);
        control.SetValue(UNIT_TIME, 2.0, 1);
        control.SetSpec(std::make_unique<CountingProfile>(&second), 1);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(control.values[1], 2.0);  // the value survives the replacement
        control.SetSpec(std::make_unique<CountingProfile>(&refused), -1);
        EXPECT_EQ(refused, 1);  // refused and deleted, nothing changed
        EXPECT_EQ(control.specs.size(), 2u);
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(ExposureControl, StoresTheAchievedValueOfTheUnit)
{
    TempDir dir;
    ExposureControl control;
    control.SetSpec(CreateExposureSpec(EXPOSURE_TYPE_G02, nullptr), 0);
    control.SetSpec(CreateExposureSpec(EXPOSURE_TYPE_S01, nullptr), 1);
    control.SetSpec(CreateExposureSpec(EXPOSURE_TYPE_S00, nullptr), 2);  // empty table
    control.SetSpec(std::make_unique<IsmSpec>("focus.ism"), 3);

    EXPECT_TRUE(control.SetValue(UNIT_TIME, 3.14, 0));
    // The stored value is what the profile can give, not the request: 3.14 becomes 3.0.
    EXPECT_NEAR(control.values[0], 3.0, 1e-12);
    EXPECT_TRUE(control.SetValue(UNIT_LINES, 1000, 1));
    // 1000 lines come back as 1000.16, and the largest exposure further down, 65529.16, carries
    // the same fraction.
    EXPECT_NEAR(control.values[1], 1000.16, 1e-9);
    EXPECT_TRUE(control.SetValue(UNIT_TIME, 10, 1));
    EXPECT_NEAR(control.values[1], 9.9933, 5e-5);
    EXPECT_TRUE(control.SetValue(UNIT_LINES, 123.0, 2));
    // With no row to choose from, the request itself is stored.
    EXPECT_EQ(control.values[2], 123.0);
    EXPECT_TRUE(control.SetValue(UNIT_DB, 42.0, 3));
    EXPECT_EQ(control.values[3], 42.0);

    // Far more than the profile can give stores the most it can give.
    EXPECT_TRUE(control.SetValue(UNIT_TIME, 1e300, 0));
    // Huge requests must end at the profile's limit and still count as a success, without
    // overflowing on the way to a register code.
    EXPECT_NEAR(control.values[0], 18.0, 1e-12);
    EXPECT_TRUE(control.SetValue(UNIT_LINES, 3e9, 1));
    EXPECT_NEAR(control.values[1], 65529.16, 1e-9);
}

// Clock, line length and frame length are all zero, which leaves no usable line time. An ordinary,
// a zero and a huge request must each be refused, and the value keeps its initial 0.0.
TEST(ExposureControl, RefusesWhatComputesNoValue)
{
    TempDir dir;
    ExposureControl control;
    const std::string degenerate = dir.Write("zero_clock.tbl",
                                             "[shutter01]\ncoarse_integration_time_min=10\n"
                                             "coarse_integration_time_max_margin=99999\nframe_length_lines=0\n"
                                             "frame_length_lines_max=0\nck_pixel=0\nline_length_pck=0\n");
    control.SetSpec(CreateExposureSpec(EXPOSURE_TYPE_S01, degenerate.c_str()), 0);
    for (double value : {10.0, 0.0, 1e300}) EXPECT_FALSE(control.SetValue(UNIT_TIME, value, 0)) << value;
    EXPECT_EQ(control.values, std::vector<double>{0.0});
}

TEST(ExposureControl, RefusesBadIndexesAndUnits)
{
    ExposureControl control;
    control.SetSpec(CreateExposureSpec(EXPOSURE_TYPE_G02, nullptr), 1);
    // The profile at index 1 makes two slots, so index 2 is the first one past the end. Unit 3 is
    // tried on the slot with a profile, -1 and 1000 on the empty one: the unit is checked even
    // where no profile would use it.
    const std::pair<int, int> cases[] = {{UNIT_TIME, -1}, {UNIT_TIME, 2}, {-1, 0}, {3, 1}, {1000, 0}};
    for (const auto& [unit, index] : cases) {
        EXPECT_FALSE(control.SetValue(unit, 5.0, index)) << unit << " " << index;
    }
    EXPECT_EQ(control.values, (std::vector<double>{0.0, 0.0}));
}

}  // namespace
