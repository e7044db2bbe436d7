/*
 * Checks how profile files are read and what the algorithm classes make of them. The first tests
 * work on ProfileSection directly: register fields, integers, long values and the test for a
 * readable file. The later ones build whole algorithm objects and look at their parameters and at
 * the register fields that come out of Calculate. Together they fix which inputs keep a default,
 * which ones overwrite it with zero, and what survives a second Load on the same object.
 */
#include "exposure/exposure_factory.h"
#include "exposure/g02.h"
#include "exposure/g03.h"
#include "exposure/g04.h"
#include "exposure/s01.h"
#include "exposure/s03.h"
#include "exposure/s04.h"
#include "exposure/s05.h"
#include "exposure/profile_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace exposure_test;

namespace {

// Every number from the first to the last type must be one the factory knows, because the loop
// over them asserts an object for each; a gap in the values would fail there.
constexpr int kFirstType = EXPOSURE_TYPE_G00;
constexpr int kLastType = EXPOSURE_TYPE_S05;

RegisterField Field(std::uint32_t address, std::uint16_t lsb, std::uint16_t length, std::uint32_t enabled)
{
    RegisterField field;
    field.address = address;
    field.lsb = lsb;
    field.length = length;
    field.enabled = enabled;
    return field;
}

// Leaves the value out, since it belongs to a calculation and not to the profile; tests that care
// about it compare it themselves.
void ExpectField(const RegisterField& actual, const RegisterField& expected)
{
    EXPECT_EQ(actual.address, expected.address);
    EXPECT_EQ(actual.lsb, expected.lsb);
    EXPECT_EQ(actual.length, expected.length);
    EXPECT_EQ(actual.enabled, expected.enabled);
}

TEST(ProfileSection, ReadsRegisterFieldValues)
{
    TempDir dir;
    const std::string path = dir.Write("profile.ini",
                                       "[regs]\nfull=0x3A00,4,4\nalone=0x3A00\nzero=0,4,4\nhigh=0x80000000\n"
                                       "wide=0x10,70000,65552\nempty=\ncommas=,,\nquoted=\"0x3A00,2\"\n");
    // Asked for in capitals while the file has it in small letters: the section name is matched
    // without regard to case.
    const exposure::ProfileSection file(path.c_str(), "REGS");
    // Parts that are not given become lsb 0 and length 8, and a field counts as enabled when its
    // address is not 0. In the wide case 70000 keeps 4464 and 65552 keeps 16. Commas alone still
    // count as a value, so the read succeeds with address 0.
    const std::pair<const char*, RegisterField> cases[] = {
        {"full", Field(0x3A00, 4, 4, 1)},
        {"alone", Field(0x3A00, 0, 8, 1)},
        {"zero", Field(0, 4, 4, 0)},  // address 0 leaves the field unconfigured whatever follows
        {"high", Field(0x80000000u, 0, 8, 1)},
        {"wide", Field(0x10, 70000 & 0xFFFF, 65552 & 0xFFFF, 1)},  // lsb and length keep 16 bits
        {"commas", Field(0, 0, 8, 0)},
        {"quoted", Field(0x3A00, 2, 8, 1)},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        // Filled with values that no case expects, so that a part the reader failed to set would
        // show.
        RegisterField field = Field(0x99, 9, 9, 1);
        EXPECT_TRUE(file.ReadRegisterField(key, field));
        ExpectField(field, expected);
    }
    // An empty value is treated like a missing key: the read reports false and the caller's field,
    // here the odd values, stays untouched.
    for (const char* key : {"empty", "missing"}) {
        RegisterField field = Field(0x99, 9, 9, 1);
        EXPECT_FALSE(file.ReadRegisterField(key, field)) << key;
        ExpectField(field, Field(0x99, 9, 9, 1));
    }
}

TEST(ProfileSection, ParsesIntegersLikeWindowsStrtolAndCutsLongValues)
{
    const exposure::ProfileSection file(Fixture("incomplete.ini").c_str(), "gain03");
    std::int32_t value = -1;
    file.ReadInt("again_max", value);
    EXPECT_EQ(value, 8);  // 010 is octal; the first of two duplicated keys wins
    // The value in the fixture is longer than this; the reader keeps 4095 characters of it.
    EXPECT_EQ(file.Value("gain_ext1").size(), 4095u);
    // Without the key the variable keeps what the caller put in, which is how defaults survive a
    // load.
    value = -1;
    file.ReadInt("missing", value);
    EXPECT_EQ(value, -1);
}

// The users refuse anything else as not a valid file; past 4 GiB a profile
// is refused from its size, unread.
TEST(ProfileSection, OnlyARegularFileWithinTheBoundIsAReadableProfile)
{
    const TempDir folder;
    // Grows an empty file to the size, so the test has no need to write that much data.
    std::filesystem::resize_file(folder.Write("huge.ini", ""), tq::testing::past_4_gib);
    EXPECT_TRUE(exposure::IsReadableProfile(Fixture("incomplete.ini").c_str()));
    for (const std::string& path : {folder.Path("huge.ini"), folder.Path("missing.ini"), folder.Root().string()}) {
        EXPECT_FALSE(exposure::IsReadableProfile(path.c_str())) << path;
    }
    EXPECT_FALSE(exposure::IsReadableProfile(nullptr));
}

// The field's lsb of 4 has no effect on the result; moving the value into place is left to the
// code that writes the register. 0x1234 cut to 4 bits is 0x4, and to 8 bits 0x34. Lengths of 32
// and more keep the whole value, where building the mask with a plain 32-bit shift would be
// undefined.
TEST(ExposureSpec, MakeRegisterValueMasksToTheLengthWithoutShifting)
{
    const auto profile = CreateExposureSpec(EXPOSURE_TYPE_G02, nullptr);
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {8, 0x34}, {16, 0x1234}, {4, 0x4}, {0, 0}, {31, 0x1234}, {32, 0x1234}, {40, 0x1234}};
    for (const auto& [length, expected] : cases) {
        RegisterField out;
        const RegisterField field = Field(0x3A00, 4, length, 1);
        EXPECT_EQ(profile->MakeRegisterValue(field, 0x1234, &out), expected) << length;
        EXPECT_EQ(out.value, expected);
        ExpectField(out, field);
    }
    RegisterField out;
    EXPECT_EQ(profile->MakeRegisterValue(Field(1, 0, 32, 1), 0xFFFFFFFFu, &out), 0xFFFFFFFFu);
}

TEST(ExposureSpec, HasEnabledRegisterLooksOnlyAtTheCountedEntries)
{
    const auto profile = CreateExposureSpec(EXPOSURE_TYPE_G02, nullptr);
    ExposureResult result;
    result.registerCount = 5;
    EXPECT_FALSE(profile->HasEnabledRegister(result));
    result.registers[7].enabled = 1;
    EXPECT_FALSE(profile->HasEnabledRegister(result));
    result.registerCount = 8;
    EXPECT_TRUE(profile->HasEnabledRegister(result));
    result.registers[7].enabled = 0;
    // The count alone must not steer the scan, which would otherwise run past the end of the
    // array.
    result.registerCount = 1000;  // beyond the twenty entries
    EXPECT_FALSE(profile->HasEnabledRegister(result));
}

// A missing file, an empty one, a folder and a file with only a foreign section must all act like
// no path at all. The object built without a path is the reference, and whole results are compared
// with it in each unit.
TEST(ExposureSpec, EveryClassFallsBackToItsDefaultsWithoutAUsableFile)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path("folder"));
    const std::string paths[] = {dir.Path("missing.ini"), dir.Write("empty.ini", ""), dir.Path("folder"),
                                 dir.Write("other.ini", "[unrelated]\nvmax=1\n")};
    for (int type = kFirstType; type <= kLastType; ++type) {
        SCOPED_TRACE(type);
        const auto reference = CreateExposureSpec(type, nullptr);
        ASSERT_NE(reference, nullptr);
        EXPECT_TRUE(reference->Load(nullptr));
        std::vector<std::string> usable(std::begin(paths), std::end(paths));
        if (type != EXPOSURE_TYPE_G02 && type != EXPOSURE_TYPE_G03 && type != EXPOSURE_TYPE_S01) {
            usable.push_back(Fixture("incomplete.ini"));  // no section of this class in it
        }
        for (const std::string& path : usable) {
            const auto profile = CreateExposureSpec(type, path.c_str());
            // Loads a second time over the object that the factory has already filled; that must
            // report success and change nothing either.
            EXPECT_TRUE(profile->Load(path.c_str()));
            for (int unit = 0; unit < kExposureUnitCount; ++unit) {
                for (const double value : {-10.0, 1.0, 500.0}) {
                    EXPECT_TRUE(SameResult(Calculated(*profile, value, unit), Calculated(*reference, value, unit)));
                }
            }
        }
    }
}

TEST(ExposureSpec, IncompleteFileKeepsDefaultsForEmptyValuesAndReadsTheRest)
{
    const std::string path = Fixture("incomplete.ini");
    g02::GainSpec g02(path.c_str());
    // Starts from the defaults and changes only the fields the file is expected to set, so the
    // comparison also catches a default that was lost. A value without digits reads as 0, while an
    // empty one keeps the default.
    g02::GainSpec::Parameters p02;
    p02.apgcMax = 0;   // "abc" has no digits
    p02.gainMode = 0;  // "0x" neither
    EXPECT_EQ(g02.GetParameters(), p02);
    ExposureResult r = Calculated(g02, 0.0, UNIT_DB);
    ExpectField(r.registers[0], Field(0x3A00, 4, 4, 1));

    g03::GainSpec g03(path.c_str());
    EXPECT_EQ(g03.GetParameters().againMax, 8);
    r = Calculated(g03, 0.0, UNIT_DB);
    ExpectField(r.registers[0], Field(0x3A00, 0, 8, 1));
    ExpectField(r.registers[1], Field(0, 4, 4, 0));
    ExpectField(r.registers[2], Field(0, 0, 8, 0));  // full key 0: the byte-wise keys are ignored
    ExpectField(r.registers[3], Field(0, 0, 8, 0));
    ExpectField(r.registers[4], Field(0x3020, 0, 8, 1));  // empty full key: the byte-wise keys count
    ExpectField(r.registers[5], Field(0x3021, 0, 8, 1));

    s01::ShutterSpec s01(path.c_str());
    s01::ShutterSpec::Parameters p01;
    p01.frameLengthLines = 0;
    p01.pixelClock = 0.0;
    EXPECT_EQ(s01.GetParameters(), p01);
    r = Calculated(s01, 100.0, UNIT_LINES);
    ExpectField(r.registers[0], Field(0, 0, 8, 0));
    ExpectField(r.registers[1], Field(0x0202, 0, 16, 1));
}

// Three classes read the same file, each from its own section. Comparing whole parameter sets
// shows that no other field moved.
TEST(ExposureSpec, MinimalFileChangesOnlyItsKeys)
{
    const std::string path = Fixture("minimal.ini");
    g02::GainSpec::Parameters p02;
    p02.apgcStep = 0.5;
    EXPECT_EQ(g02::GainSpec(path.c_str()).GetParameters(), p02);
    g04::GainSpec::Parameters p04;
    p04.dgain = 1;
    EXPECT_EQ(g04::GainSpec(path.c_str()).GetParameters(), p04);
    s03::ShutterSpec::Parameters p03;
    p03.vmax = 2000;
    p03.h = 0.05;
    EXPECT_EQ(s03::ShutterSpec(path.c_str()).GetParameters(), p03);
}

// Load puts the parameters back to their defaults before reading, so vmax = 2000 from the first
// file is gone after the second. Register fields are not reset: the address 0x3018 given only in
// the first file is still in use.
TEST(ExposureSpec, ReloadResetsParametersButKeepsRegisterFieldsWithoutKeys)
{
    TempDir dir;
    const std::string first = dir.Write("first.ini", "[shutter04]\nvmax=2000\nvmax_addr=0x3018,0,24\n");
    const std::string second = dir.Write("second.ini", "[shutter04]\nh=0.05\n");
    s04::ShutterSpec profile(first.c_str());
    EXPECT_EQ(profile.GetParameters().vmax, 2000);
    EXPECT_TRUE(profile.Load(second.c_str()));
    s04::ShutterSpec::Parameters expected;
    expected.h = 0.05;
    EXPECT_EQ(profile.GetParameters(), expected);
    ExpectField(Calculated(profile, 100, UNIT_LINES).registers[2], Field(0x3018, 0, 24, 1));
}

TEST(ExposureSpec, AlgorithmLineBeforeTheFirstSectionChangesNothing)
{
    TempDir dir;
    std::ifstream in(Fixture("lynx_shutter05.txt"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t algorithmLine = text.find("shutter05    //");
    ASSERT_NE(algorithmLine, std::string::npos);
    // The + 1 takes the line's own end as well, so no empty line is left behind.
    text.erase(algorithmLine, text.find('\n', algorithmLine) + 1 - algorithmLine);
    const std::string plain = dir.Write("plain.ini", text);

    const s05::ShutterSpec withLine(Fixture("lynx_shutter05.txt").c_str());
    const s05::ShutterSpec without(plain.c_str());
    EXPECT_EQ(withLine.GetParameters(), without.GetParameters());
    // Equal parameters would also result if neither file were read, so one value is pinned
    // besides.
    EXPECT_EQ(withLine.GetParameters().frameLengthMin, 1125);
    for (const double lines : {0.0, 100.0, 2000.0, 70000.0}) {
        EXPECT_TRUE(SameResult(Calculated(withLine, lines, UNIT_LINES), Calculated(without, lines, UNIT_LINES)));
    }
}

}  // namespace
