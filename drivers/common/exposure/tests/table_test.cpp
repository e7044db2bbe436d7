/*
 * Checks how gain and shutter profiles read their tables and turn a request into a row, limits and
 * register values. A test typically puts a sheet in a temporary folder, writes a profile that
 * names it, builds a spec from the profile's path and compares its rows or a calculated result
 * with known numbers. The spec loads its sheet while it is built, so the files have to be in place
 * first. Calculations start from a record of sentinels, which shows the fields they left alone.
 * Later tests cover lost tables, rows shared between profiles, threads, paths and reloading.
 */
#include "exposure/exposure_factory.h"
#include "exposure/g00.h"
#include "exposure/s00.h"
#include "tessera/testing/memory_limit.h"
#include "test_support.h"
#include "tq/sanitizer_build.h"
#include "tq/win32/regular_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

using namespace exposure_test;

namespace {

// A profile file and its tables in a temporary folder, used from
// another working directory.
class TableProfileTest : public ::testing::Test {
protected:
    // Rewrites the same profile.ini on every call, so a spec must be built before the next call
    // replaces the text it is to load. Lines in `registers` need their own line feeds, since they
    // are appended as they stand.
    std::string WriteProfile(const std::string& section, const std::string& sheet, const std::string& registers = "")
    {
        return profileDir.Write("profile.ini", "[" + section + "]\nsheet=" + sheet + "\n" + registers);
    }

    TempDir profileDir;
    TempDir elsewhere;
    // Declared after `elsewhere`, whose path it needs; members are destroyed in reverse order, so
    // the working directory is moved back before that folder is removed.
    WorkingDirectory cwd{elsewhere.Root()};
};

TEST_F(TableProfileTest, GainTablePicksTheNearestRow)
{
    profileDir.CopyFixture("gain_table.tbl");
    const std::string path = profileDir.CopyFixture("sensor_a_gain.tbl");
    const g00::GainSpec profile(path.c_str());
    ASSERT_EQ(profile.Rows().size(), 5u);
    // The rows lie 6 apart, from 0 to 24. 2.9 is nearer to 0 than to 6, while 3.0 and 9.0 lie
    // halfway and go to the higher row. Requests beyond either end take the end row.
    const std::pair<double, std::uint32_t> cases[] = {{-5, 0}, {2.9, 0}, {3.0, 1}, {8.9, 1}, {9.0, 2}, {100, 4}};
    const char* const texts[] = {"x1", "x2", "x4", "x8", "x8 d2"};
    const std::uint32_t analogue[] = {0x00, 0x40, 0x60, 0x70, 0x70};
    for (const auto& [request, row] : cases) {
        SCOPED_TRACE(request);
        ExposureResult r = FreshResult();
        // The request is given in lines, yet it is matched against the gain column: the unit plays
        // no part in picking a row here.
        ASSERT_TRUE(profile.Calculate(request, UNIT_LINES, &r));
        EXPECT_EQ(r.row, row);
        EXPECT_EQ(r.message, texts[row]);
        EXPECT_EQ(r.detail[0], 6.0 * row);
        EXPECT_EQ(r.detail[1], kUnwritten);
        EXPECT_EQ(r.detail[2], kUnwritten);
        // Every unit gets the same limits, all in the table's own gain values; only `achieved`
        // follows the chosen row.
        for (const UnitLimits& limits : r.limits) {
            EXPECT_EQ(limits.minimum, 0.0);
            EXPECT_EQ(limits.nominal, 0.0);
            EXPECT_EQ(limits.maximum, 24.0);
            EXPECT_EQ(limits.achieved, 6.0 * row);
        }
        // The count covers all the entries, used or not; the loop below shows that just the first
        // three are enabled.
        ASSERT_EQ(r.registerCount, 20u);
        EXPECT_EQ(r.registers[0].address, 0x3014u);
        EXPECT_EQ(r.registers[0].value, analogue[row]);
        // Rows 3 and 4 share the first value, 0x70, so this second register is what tells "x8"
        // from "x8 d2".
        EXPECT_EQ(r.registers[1].value, row == 4 ? 2u : 1u);
        EXPECT_EQ(r.registers[2].length, 4u);
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(r.registers[k].enabled, k < 3 ? 1u : 0u) << k;
        }
    }
}

TEST_F(TableProfileTest, ShutterTableSearchesTheColumnOfTheUnit)
{
    profileDir.CopyFixture("shutter_table.tbl");
    const s00::ShutterSpec profile(
        WriteProfile("shutter00", "shutter_table.tbl", "regi0=0x0202\nregi1=0x0203\n").c_str());
    ASSERT_EQ(profile.Rows().size(), 6u);
    EXPECT_EQ(profile.ReferenceRow(), 4);
    // Each request is compared with the column of its own unit, and one outside the table takes
    // the nearest end: 0.1 in time gives row 0, 100 dB gives row 5.
    const std::tuple<double, int, std::uint32_t> cases[] = {
        {3.0, UNIT_TIME, 2}, {540, UNIT_LINES, 4}, {-3, UNIT_DB, 4}, {0.1, UNIT_TIME, 0}, {100, UNIT_DB, 5}};
    for (const auto& [request, unit, row] : cases) {
        SCOPED_TRACE(request);
        ExposureResult r = FreshResult();
        ASSERT_TRUE(profile.Calculate(request, unit, &r));
        const exposure::TableRow& chosen = profile.Rows()[row];
        EXPECT_EQ(r.row, row);
        EXPECT_EQ(r.detail[0], chosen.column[0]);
        EXPECT_EQ(r.detail[1], chosen.column[1]);
        // The third column goes to detail 3, not 2; details 2 and 4 must keep their sentinels.
        EXPECT_EQ(r.detail[3], chosen.column[2]);
        EXPECT_EQ(r.detail[2], kUnwritten);
        EXPECT_EQ(r.detail[4], kUnwritten);
        // The nominal limits are the values of the reference row, row 4, whichever row the request
        // picked.
        const double nominal[] = {10.0, 720, 0.0};
        for (int u = 0; u < kExposureUnitCount; ++u) {
            EXPECT_EQ(r.limits[u].minimum, profile.Rows().front().column[u]);
            EXPECT_EQ(r.limits[u].nominal, nominal[u]);
            EXPECT_EQ(r.limits[u].maximum, profile.Rows().back().column[u]);
            EXPECT_EQ(r.limits[u].achieved, chosen.column[u]);
        }
        // The line count is split over two registers, high byte first: 720 is 0x2D0, so the first
        // gets 0x02 and the second 0xD0.
        const auto lines = static_cast<std::uint32_t>(chosen.column[1]);
        EXPECT_EQ(r.registers[0].value, lines >> 8);
        EXPECT_EQ(r.registers[1].value, lines & 0xFF);
        EXPECT_EQ(r.message, std::to_string(lines) + " lines");
    }
    EXPECT_EQ(profile.ConvertUnit(540, UNIT_LINES, UNIT_TIME), 10.0);  // a look-up, not an interpolation
    // Equal units hand the value back without a look-up; going through the table would have given
    // the 720 lines of row 4.
    EXPECT_EQ(profile.ConvertUnit(540, UNIT_LINES, UNIT_LINES), 540);
}

TEST_F(TableProfileTest, ShutterTableRefusesUnitsOutsideTheColumns)
{
    profileDir.CopyFixture("shutter_table.tbl");
    const s00::ShutterSpec profile(WriteProfile("shutter00", "shutter_table.tbl").c_str());
    // The unit is used as a column index from 0 to 2, so 3 is the first value past the end. A
    // refused calculation must leave the whole record as it was, and the look-ups answer -1.
    for (const int unit : {-1, 3, 1000}) {
        ExposureResult r = FreshResult();
        EXPECT_FALSE(profile.Calculate(10, unit, &r));
        EXPECT_TRUE(SameResult(r, FreshResult()));
        EXPECT_EQ(profile.ConvertUnit(10, unit, UNIT_LINES), -1.0);
        EXPECT_EQ(profile.ConvertUnit(10, UNIT_LINES, unit), -1.0);
        EXPECT_EQ(profile.FindNearestRow(10, unit), -1);
    }
}

TEST_F(TableProfileTest, ReferenceRowIsNotAboveZeroDecibels)
{
    // In the second table the row nearest to 0 dB is row 1, but the reference is row 0. This keeps
    // the two look-ups apart: a reference taken simply as the nearest row would fail here.
    const std::pair<const char*, int> cases[] = {{"shutter_positive_db.tbl", 0}, {"shutter_ref_above.tbl", 0}};
    for (const auto& [table, reference] : cases) {
        SCOPED_TRACE(table);
        profileDir.CopyFixture(table);
        const s00::ShutterSpec profile(WriteProfile("shutter00", table).c_str());
        ASSERT_EQ(profile.Rows().size(), 3u);
        // Made a std::string so that == compares the characters; on two plain pointers it would
        // compare addresses.
        EXPECT_EQ(profile.FindNearestRow(0.0, UNIT_DB), std::string(table) == "shutter_ref_above.tbl" ? 1 : 0);
        EXPECT_EQ(profile.ReferenceRow(), reference);
        ExposureResult r = FreshResult();
        ASSERT_TRUE(profile.Calculate(0.0, UNIT_DB, &r));
        // The request picks the nearest row, while the nominal value still comes from the
        // reference row, so in the second table the two come from different rows.
        EXPECT_EQ(r.limits[UNIT_DB].nominal, profile.Rows()[0].column[2]);
    }
}

TEST_F(TableProfileTest, QuirksOfHandWrittenTables)
{
    profileDir.CopyFixture("quirks.tbl");
    const g00::GainSpec profile(WriteProfile("gain00", "quirks.tbl").c_str());
    const auto& rows = profile.Rows();
    ASSERT_EQ(rows.size(), 6u);
    // A heading line that is not commented out is a row of zeros.
    EXPECT_EQ(rows[0].column[0], 0.0);
    EXPECT_EQ(rows[0].registerValue[0], 0u);
    // A trailing comment with blanks and trailing tabs read like the plain line.
    for (const int k : {1, 2, 3}) {
        EXPECT_EQ(rows[k].column[0], 3.0) << k;
        EXPECT_EQ(rows[k].text, "plain") << k;
        EXPECT_EQ(rows[k].registerValue[0], 1u) << k;
        EXPECT_EQ(rows[k].registerValue[1], 2u) << k;
        // A register value that the line does not give reads as 0.
        EXPECT_EQ(rows[k].registerValue[2], 0u) << k;
    }
    // An empty text column is no field: the values move one place down.
    EXPECT_EQ(rows[4].text, "0x01");
    EXPECT_EQ(rows[4].registerValue[0], 2u);
    // The first value has moved into the text and the second into its place, which leaves nothing
    // for this one.
    EXPECT_EQ(rows[4].registerValue[1], 0u);
    // A line longer than 4095 characters is read whole.
    EXPECT_EQ(rows[5].text, std::string(5000, 'L'));
    EXPECT_EQ(rows[5].registerValue[0], 7u);
}

// The tables of the most rows and of the most fields within the size bound
// load in a child whose address space may grow by 300 MiB: rows of 136
// bytes each took 70 times the size of a table of one-number lines, and
// every field of a line was cut out, however many.
TEST_F(TableProfileTest, TablesWithinTheSizeBoundLoadWithin300MiB)
{
    if (tq::testing::sanitizer_build) {
        GTEST_SKIP() << "AddressSanitizer ends the process on an allocation beyond the limit instead of throwing";
    }
    struct Case {
        const char* line;
        const char* section;
        std::size_t rows;
    };
    // Two bytes a line make bound / 2 rows. With a bound of 16 MiB that is 8,388,608 rows, so 300
    // MiB leaves about 37 bytes for each, file buffers included.
    const std::size_t bound = tq::win32::max_source_file_bytes;
    // The second table has no line feed at all: it is one line of bound / 2 fields, and must still
    // count as one row.
    const Case cases[] = {{"1\n", "shutter00", bound / 2}, {"1\t", "gain00", 1}};
    std::vector<std::string> profiles;
    for (const Case& c : cases) {
        const std::string table = std::string(c.section) + std::to_string(profiles.size()) + ".tbl";
        std::string text;
        // Stops before the text would pass the bound, since a sheet even one byte larger is
        // refused unread.
        while (text.size() + std::string_view(c.line).size() <= bound) {
            text += c.line;
        }
        profileDir.Write(table, text);
        profiles.push_back(profileDir.Write(table + ".ini", "[" + std::string(c.section) + "]\nsheet=" + table + "\n"));
    }
    // In this style the child runs the test again from its start instead of going on from a fork,
    // so it makes its own folders and files before it reaches the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tessera::testing::limit_memory_growth(std::size_t{300} << 20);
            bool loaded = true;
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const auto profile = CreateExposureSpec(SelectExposureType(cases[i].section), profiles[i].c_str());
                // A cast to a reference throws std::bad_cast if the factory made a spec without a
                // table, so the child cannot then end with code 0.
                const auto& table = dynamic_cast<const exposure::TableProfile&>(*profile);
                const ExposureResult r = Calculated(*profile, 1.0, UNIT_TIME);
                loaded = loaded && table.Rows().size() == cases[i].rows && r.limits[UNIT_TIME].maximum == 1.0;
            }
            // _Exit skips the fixture's destructor: the child's own folders go here.
            std::filesystem::remove_all(profileDir.Root());
            std::filesystem::remove_all(elsewhere.Root());
            std::_Exit(loaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TableProfileTest, OneRowTableAnswersEveryRequestWithIt)
{
    profileDir.CopyFixture("one_row.tbl");
    const g00::GainSpec profile(WriteProfile("gain00", "one_row.tbl").c_str());
    // With a single row there is nothing to compare: requests far below and far above both get row
    // 0, and the limits shrink to one value.
    for (const double request : {-100.0, 12.0, 1e9}) {
        ExposureResult r = FreshResult();
        ASSERT_TRUE(profile.Calculate(request, UNIT_DB, &r));
        EXPECT_EQ(r.row, 0u);
        EXPECT_EQ(r.limits[0].minimum, r.limits[0].maximum);
        EXPECT_EQ(r.registers[0].value, 0x42u);
    }
}

TEST_F(TableProfileTest, EmptyOrUnreadableTablesRefuseToCalculate)
{
    profileDir.CopyFixture("empty.tbl");
    // A folder bearing the sheet's name exists but holds no table to read.
    std::filesystem::create_directories(profileDir.Path("folder.tbl"));
    // Past 4 GiB: refused from its size, unread.
    std::filesystem::resize_file(profileDir.Write("huge.tbl", ""), tq::testing::past_4_gib);
    for (const char* sheet : {"empty.tbl", "missing.tbl", "folder.tbl", "huge.tbl"}) {
        SCOPED_TRACE(sheet);
        const s00::ShutterSpec shutter(WriteProfile("shutter00", sheet).c_str());
        const g00::GainSpec gain(WriteProfile("gain00", sheet).c_str());
        ExposureResult r = FreshResult();
        EXPECT_FALSE(shutter.Calculate(10, UNIT_LINES, &r));
        EXPECT_FALSE(gain.Calculate(10, UNIT_DB, &r));
        // Both refusals were given the same record, so one check shows that neither wrote to it.
        EXPECT_TRUE(SameResult(r, FreshResult()));
        EXPECT_EQ(shutter.ConvertUnit(10, UNIT_LINES, UNIT_TIME), -1.0);
        // Equal units need no row, so this conversion works even without a table, while the one
        // above has to look a row up and fails.
        EXPECT_EQ(shutter.ConvertUnit(10, UNIT_LINES, UNIT_LINES), 10.0);
    }
}

// A load that lost a table that is there names it with the reason; a table
// that cannot be opened is left empty, as having no table file.
TEST_F(TableProfileTest, ATableThatIsNotReadIsNamedWithTheReason)
{
    using exposure::TableRead;
    profileDir.CopyFixture("one_row.tbl");
    profileDir.CopyFixture("empty.tbl");
    const std::string bound = profileDir.Write("bound.tbl", "");
    std::filesystem::resize_file(bound, tq::win32::max_source_file_bytes);  // at the bound: still read
    const std::string over = profileDir.Write("over.tbl", "");
    // One byte past the bound, to pin the edge from the other side.
    std::filesystem::resize_file(over, tq::win32::max_source_file_bytes + 1);
    std::filesystem::create_directories(profileDir.Path("folder.tbl"));
    // A regular file whose read fails once it is open.
    const std::string unreadable = "/proc/self/mem";
    struct Case {
        std::string sheet;
        TableRead reason;
        std::string lost;  // the load's message
    };
    const Case cases[] = {
        {"over.tbl", TableRead::too_large, "The table is larger than 16 MiB. (" + over + ")"},
        {unreadable, TableRead::failed, "The table cannot be read: Input/output error. (" + unreadable + ")"},
        {"missing.tbl", TableRead::missing, ""},
        {"folder.tbl", TableRead::not_opened, ""},
        {"one_row.tbl", TableRead::ok, ""},
        {"empty.tbl", TableRead::ok, ""},
        {"bound.tbl", TableRead::ok, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const g00::GainSpec gain(WriteProfile("gain00", c.sheet).c_str());
        const s00::ShutterSpec shutter(WriteProfile("shutter00", c.sheet).c_str());
        // Taken through the common base so that the gain and the shutter spec have to report a
        // lost table in the same way.
        for (const exposure::TableProfile* table : {static_cast<const exposure::TableProfile*>(&gain),
                                                    static_cast<const exposure::TableProfile*>(&shutter)}) {
            const std::string path = c.sheet.starts_with('/') ? c.sheet : profileDir.Path(c.sheet);
            // The path is kept for each reason but `ok`, even for a missing table or a folder,
            // where the message stays empty.
            EXPECT_EQ(table->UnreadTable().path, c.reason != TableRead::ok ? path : std::string());
            EXPECT_EQ(table->UnreadTable().reason, c.reason);
            EXPECT_EQ(exposure::LostTableMessage(*table), c.lost);
        }
    }
    EXPECT_EQ(exposure::LostTableMessage(*CreateExposureSpec(EXPOSURE_TYPE_G03, over.c_str())), "");
}

// Rows never change once read: profiles of one unchanged sheet share them,
// each with its own register fields; another count of columns, or the same
// bytes changed in place, are read anew.
TEST_F(TableProfileTest, ProfilesOfOneUnchangedSheetShareItsRows)
{
    const std::string sheet = profileDir.Write("rows.tbl", "1\tx\t0x10\n2\ty\t0x20\n");
    const g00::GainSpec first(WriteProfile("gain00", "rows.tbl", "regi0=0x3014\n").c_str());
    const g00::GainSpec second(WriteProfile("gain00", "rows.tbl", "regi0=0x3016\n").c_str());
    // Compares addresses, not contents: both specs must refer to the very same rows object.
    EXPECT_EQ(&first.Rows(), &second.Rows());
    // The request 2 picks the second row in both specs; the register addresses differ because they
    // come from each profile and not from the shared sheet.
    EXPECT_EQ(Calculated(first, 2, UNIT_DB).registers[0].address, 0x3014u);
    EXPECT_EQ(Calculated(second, 2, UNIT_DB).registers[0].address, 0x3016u);
    EXPECT_EQ(Calculated(second, 2, UNIT_DB).registers[0].value, 0x20u);

    // Three numbers a row: the text and the register value become numbers.
    const s00::ShutterSpec shutter(WriteProfile("shutter00", "rows.tbl").c_str());
    EXPECT_NE(&shutter.Rows(), &first.Rows());
    // 0x10 is read as a number in the third column, giving 16, where the gain spec keeps it as a
    // register value.
    EXPECT_EQ(shutter.Rows()[0].column[2], 16.0);
    EXPECT_EQ(shutter.Rows()[0].text, "");

    // Rewritten in place with as many bytes and its time of change put back.
    const auto written = std::filesystem::last_write_time(sheet);
    // The temporary stream is closed at the end of this statement. That has to come before the
    // time is put back, since a later flush would change it again.
    std::ofstream(sheet, std::ios::binary | std::ios::trunc) << "3\tx\t0x10\n4\ty\t0x20\n";
    std::filesystem::last_write_time(sheet, written);
    const g00::GainSpec third(WriteProfile("gain00", "rows.tbl").c_str());
    EXPECT_EQ(third.Rows()[0].column[0], 3.0);
    // The rows already held must not change under a living spec: `first` keeps 1 while `third`
    // sees 3.
    EXPECT_EQ(first.Rows()[0].column[0], 1.0);
}

// Two boards' macros load on two threads at once: a sheet held by a profile
// is shared on both, while each thread's own sheet, held by nobody, is read
// anew every time.
TEST_F(TableProfileTest, LoadsOnTwoThreadsShareTheSheetsHeld)
{
    profileDir.CopyFixture("gain_table.tbl");
    const std::string heldProfile = WriteProfile("gain00", "gain_table.tbl");
    const g00::GainSpec held(heldProfile.c_str());
    // Each thread writes its own element, so no lock is needed; a std::vector<bool> could pack
    // both flags into one byte and make the writes a data race.
    std::array<bool, 2> loaded{};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < loaded.size(); ++t) {
        const std::string own = "own" + std::to_string(t);
        // The sheet holds its thread's number, so a mix-up of the two sheets shows in the first
        // column.
        profileDir.Write(own + ".tbl", std::to_string(t) + "\tx\n");
        const std::string ownProfile = profileDir.Write(own + ".ini", "[gain00]\nsheet=" + own + ".tbl\n");
        // `t` and `ownProfile` are copied because the loop changes or destroys them while the
        // thread runs; what is taken by reference outlives the joins below.
        threads.emplace_back([&, t, ownProfile] {
            bool all = true;
            for (int i = 0; i < 50; ++i) {
                const g00::GainSpec shared(heldProfile.c_str());
                // Destroyed at the end of each round, so no spec holds this sheet when the next
                // round loads it.
                const g00::GainSpec alone(ownProfile.c_str());
                all = all && &shared.Rows() == &held.Rows() && alone.Rows().size() == 1 &&
                      alone.Rows()[0].column[0] == static_cast<double>(t);
            }
            loaded[t] = all;
        });
    }
    // Joining comes before the flags are read, which makes the threads' writes visible here;
    // destroying a thread not yet joined would end the process.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(loaded[0]);
    EXPECT_TRUE(loaded[1]);
}

TEST_F(TableProfileTest, SheetPathIsTakenBesideTheProfileUnlessAbsolute)
{
    profileDir.CopyFixture("one_row.tbl");
    std::filesystem::create_directories(profileDir.Path("sub"));
    std::filesystem::copy_file(Fixture("one_row.tbl"), profileDir.Path("sub/one_row.tbl"));
    // Drive-letter and UNC values are absolute: never glued to the folder.
    std::filesystem::create_directories(profileDir.Path("C:/tables"));
    std::filesystem::copy_file(Fixture("one_row.tbl"), profileDir.Path("C:/tables/one_row.tbl"));
    // The flag tells whether the row must be found. The copy under "C:/tables" is a lure: a path
    // wrongly joined to the profile's folder would find it and give one row instead of none.
    // Backslashes in a relative path count as separators.
    const std::pair<std::string, bool> cases[] = {
        {"one_row.tbl", true},
        {"sub/one_row.tbl", true},
        {"sub\\one_row.tbl", true},
        {profileDir.Path("one_row.tbl"), true},
        {"C:\\tables\\one_row.tbl", false},
        {"\\\\server\\share\\one_row.tbl", false},
    };
    for (const auto& [sheet, found] : cases) {
        SCOPED_TRACE(sheet);
        const g00::GainSpec profile(WriteProfile("gain00", sheet).c_str());
        EXPECT_EQ(profile.Rows().size(), found ? 1u : 0u);
    }
}

TEST_F(TableProfileTest, ProfilePathWithoutFolderUsesTheSheetAlone)
{
    // Both files go to the working directory, because a profile path without a folder leaves the
    // sheet name to be resolved from there.
    elsewhere.CopyFixture("one_row.tbl");
    elsewhere.Write("profile.ini", "[gain00]\nsheet=one_row.tbl\n");
    const g00::GainSpec profile("profile.ini");
    EXPECT_EQ(profile.Rows().size(), 1u);
}

TEST_F(TableProfileTest, ReloadReplacesRowsOnlyWhenTheSheetResolves)
{
    profileDir.CopyFixture("one_row.tbl");
    profileDir.CopyFixture("gain_table.tbl");
    g00::GainSpec profile(WriteProfile("gain00", "gain_table.tbl", "regi0=0x10\n").c_str());
    ASSERT_EQ(profile.Rows().size(), 5u);
    // This profile has no sheet key, so the load keeps the five rows and only adds the second
    // register address.
    profile.Load(profileDir.Write("nosheet.ini", "[gain00]\nregi1=0x11\n").c_str());
    EXPECT_EQ(profile.Rows().size(), 5u);
    ExposureResult r = Calculated(profile, 0, UNIT_DB);
    EXPECT_EQ(r.registers[0].address, 0x10u);  // kept: no key in the second file
    EXPECT_EQ(r.registers[1].address, 0x11u);
    profile.Load(WriteProfile("gain00", "one_row.tbl").c_str());
    EXPECT_EQ(profile.Rows().size(), 1u);
}

}  // namespace
