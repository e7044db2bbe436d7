/*
 * Tests the sectioned format through CRegDefFile objects: short texts written to a temporary
 * folder check single rules, while fixture files are compared with golden dumps and golden error
 * lists. A load is judged by its result and by its messages together, because a file may report an
 * error and still load. Records read before a failing line remain in the object, so several tests
 * inspect them after a failed load. One test covers both formats, for paths that are not regular
 * files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "RegDefTestSupport.h"
#include "regdef/SRegDefContent.h"
#include "sextant_coder/LineEncoder.h"

using namespace regdef_test;

namespace {

// One object serves a whole test, so a second Load adds to what the first left; tests that run
// through a table of cases replace file_ in between.
class SectionedFormat : public testing::Test {
 protected:
  // Loads `text` from a file of that name; the result of vfLoad.
  bool Load(const std::string& text, const std::string& name = "map.rgi") {
    path_ = folder_.Write(name, text);
    return file_->vfLoad(path_.c_str());
  }
  // Messages carry the full temporary path, which is replaced so that expected texts can be fixed.
  std::string Errors() { return Replaced(ErrorList(*file_), path_, "<path>"); }

  CTempFolder folder_;
  FilePtr file_{CreateRegDefFile()};
  std::string path_;
};

// Ends with a line break so that register lines can be appended directly. It takes two lines,
// which matters for the line numbers expected in messages.
const char kChipIdHeader[] = "[REGISTER]\nREGISTER_NAME, ADDRESS_2WIRE, LSB, LENGTH, RW\n";

TEST_F(SectionedFormat, ChipIdRecord) {
  ASSERT_TRUE(Load(std::string("[ENDIAN]\nB:0x0000..0x00FF\n") + kChipIdHeader + "CHIP_ID, 0x10, 0, 8, RO\n"));
  ASSERT_EQ(file_->vfGetRegisterCount(), 1u);
  CRegFieldsIF& r = *file_->vfGetRegister(0);
  EXPECT_STREQ(r.vfGetName(), "CHIP_ID");
  EXPECT_EQ(r.vfGetAddress2Wire(), 0x10u);
  EXPECT_EQ(r.vfGetAddress(1), 0x10u);
  // The header names just the 2-wire address, so the 3-wire address reads 0, as does wire number
  // 2, which does not exist.
  EXPECT_EQ(r.vfGetAddress(0), 0u);
  EXPECT_EQ(r.vfGetAddress(2), 0u);
  EXPECT_EQ(r.vfGetLsb(), 0);
  EXPECT_EQ(r.vfGetLength(), 8);
  EXPECT_EQ(r.vfGetRw(), 0u);
  EXPECT_TRUE(r.vfIsHiAddress(1));
  EXPECT_TRUE(r.vfHasAddress2Wire());
  EXPECT_FALSE(r.vfHasAddress3Wire());
  // No header column supplies an id or an initial value, so both stay 0.
  EXPECT_EQ(r.vfGetId(), 0u);
  EXPECT_EQ(r.vfGetInitialValue(), 0u);
  EXPECT_EQ(file_->vfGetErrorCount(), 0u);
}

TEST_F(SectionedFormat, WithoutEndianTwoWireOrderFollowsTheAddress) {
  ASSERT_TRUE(Load(std::string(kChipIdHeader) + "A, 0x2FFF, 0, 8, RO\nB, 0x3000, 0, 8, RO\n"));
  // With no [ENDIAN] section the 2-wire order changes at 0x3000: 0x2FFF is big-endian and 0x3000
  // is not.
  EXPECT_TRUE(file_->vfGetRegister(0)->vfIsHiAddress(1));
  EXPECT_FALSE(file_->vfGetRegister(1)->vfIsHiAddress(1));
  // This record has no 3-wire address, and its 3-wire order reads false although its 2-wire order
  // is true.
  EXPECT_FALSE(file_->vfGetRegister(0)->vfIsHiAddress(0));
}

TEST_F(SectionedFormat, EndianRangeLines) {
  const struct {
    const char* endian;
    bool loads;
    const char* errors;
  } cases[] = {
      {"B:100..0x200\n", false, "<path>(2): error : Can't find start address. (don't digit or hex-digit)\n"},
      {"B:0x64..0x200\n", true, ""},
      {"B:100 ..0x200\n", true, ""},
      {"B:0x0000..\nL:0x0100..0x01FF\n", true, ""},
      {"B:0x0000..0x01FF\nL:0x0100..\n", false, "<path>(4): error : Unknown end address in [ENDIAN] section.\n"},
  };
  for (const auto& c : cases) {
    // Without a new object, messages from earlier cases would appear in this case's list.
    file_.reset(CreateRegDefFile());
    EXPECT_EQ(Load(std::string("[ENDIAN]\n") + c.endian + kChipIdHeader + "R, 0x100, 0, 8, RO\n"), c.loads) << c.endian;
    EXPECT_EQ(Errors(), c.errors) << c.endian;
  }
}

TEST_F(SectionedFormat, OpenRangeIsClosedByTheNextStart) {
  ASSERT_TRUE(Load(std::string("[ENDIAN]\nB:0x0000..\nL:0x0100..0x01FF\n") + kChipIdHeader +
                   "A, 0x00FF, 0, 8, RO\nB, 0x0100, 0, 8, RO\n"));
  // The open range ends one below the next start, at 0x00FF, so A is the last big-endian address
  // and B the first little-endian one.
  EXPECT_TRUE(file_->vfGetRegister(0)->vfIsHiAddress(1));
  EXPECT_FALSE(file_->vfGetRegister(1)->vfIsHiAddress(1));
}

TEST_F(SectionedFormat, WholeAddressSpaceRangeIsOneInterval) {
  // The using declaration makes Content public here, so the test can look at the endian table
  // itself.
  struct CInspected : CRegDefFile {
    using CRegDefFile::Content;
  } file;
  const std::string path = folder_.Write("full.rgi", std::string("[ENDIAN]\nL:0x0..0xFFFFFFFF\n") + kChipIdHeader +
                                                         "A, 0xFFFF1234, 0, 8, RO\n");
  ASSERT_TRUE(file.vfLoad(path.c_str()));
  const CEndianTable& table = file.Content().endian;
  ASSERT_EQ(table.Intervals().size(), 1u);
  EXPECT_EQ(table.Intervals().begin()->first, 0u);
  // The end is stored inclusively, which lets a full range fit in 32 bits.
  EXPECT_EQ(table.Intervals().begin()->second.last, 0xFFFFFFFFu);
  EXPECT_FALSE(file.vfGetRegister(0)->vfIsHiAddress(1));
}

TEST_F(SectionedFormat, FieldValues) {
  // The load fails because of the last field, yet both complete records before it are kept.
  ASSERT_FALSE(Load(
      "[REGISTER]\nREGISTER_NAME, ADDRESS_3WIRE, LSB, LENGTH, RW, DESCRIPTION, FUNCTION\n"
      "TWO WORDS, 0x20, 1, 300, WO, \"a, b\", \"f\"\n"
      "SURPLUS, 0x21, 0, 8, RW, d, f, extra\n"));
  ASSERT_EQ(file_->vfGetRegisterCount(), 2u);
  CRegFieldsIF& r = *file_->vfGetRegister(0);
  // An unquoted name of several words is joined without the space.
  EXPECT_STREQ(r.vfGetName(), "TWOWORDS");
  // The length is kept in 8 bits: 300 - 256 = 44.
  EXPECT_EQ(r.vfGetLength(), 44);
  EXPECT_EQ(r.vfGetLsb(), 1);
  EXPECT_EQ(r.vfGetRw(), 1u);
  // Inside quotes the comma does not separate fields, and the quotes themselves are removed.
  EXPECT_STREQ(r.vfGetDescription(), "a, b");
  EXPECT_STREQ(r.vfGetFunction(), "f");
  EXPECT_FALSE(r.vfIsHiAddress(0));
  // The surplus field "extra" is read as a register line of its own.
  EXPECT_EQ(Errors(),
            "<path>(4): error : Address field is not defined both 2WIRE and 3WIRE.\n"
            "<path>(4): error : LSB field is not defined.\n"
            "<path>(4): error : LENGTH field is not defined.\n"
            "<path>(4): error : RW field is not defined.\n");
}

TEST_F(SectionedFormat, HighBytesOnlyInQuotedFieldsAndComments) {
  // The literals are split before C because C is a hexadecimal digit and would otherwise be taken
  // into the escape before it.
  EXPECT_FALSE(Load(
      "[REGISTER]\nREGISTER_NAME, ADDRESS_2WIRE, LSB, LENGTH, RW, DESCRIPTION\n"
      "A, 0x10, 0, 8, RO, \"\xC2\xB0" "C\" // \xC2\xB0 in a comment\n"
      "B, 0x11, 0, 8, RO, \xC2\xB0" "C\n"
      "C, 0x12, 0, 8, RO, x\n"));
  // Line B fails on its unquoted high bytes, and the well-formed line C after it adds no record
  // either.
  ASSERT_EQ(file_->vfGetRegisterCount(), 1u);
  EXPECT_STREQ(file_->vfGetRegister(0)->vfGetDescription(), "\xC2\xB0" "C");
  EXPECT_EQ(Errors(), "<path>(4): error : This line format is invalid.\n");
}

TEST_F(SectionedFormat, IndexesOutOfRangeGiveNothing) {
  ASSERT_TRUE(Load(std::string(kChipIdHeader) + "CHIP_ID, 0x10, 0, 8, RO\n"));
  // Out-of-range indexes differ in their result: registers and preamble tokens give null, error
  // messages an empty string.
  EXPECT_EQ(file_->vfGetRegister(1), nullptr);
  EXPECT_STREQ(file_->vfGetErrorMessage(0), "");
  // [ REGISTER ] \n, 9 header tokens \n, 9 line tokens \n
  ASSERT_EQ(file_->vfGetPreambleCount(), 24u);
  EXPECT_STREQ(file_->vfGetPreamble(0), "[");
  EXPECT_STREQ(file_->vfGetPreamble(3), "\n");
  EXPECT_STREQ(file_->vfGetPreamble(23), "\n");
  EXPECT_EQ(file_->vfGetPreamble(24), nullptr);
  EXPECT_EQ(file_->vfGetPreamble(-1), nullptr);
}

TEST_F(SectionedFormat, NullPathAndSecondLoadAddsRecordsKeepingTheFirst) {
  EXPECT_FALSE(file_->vfLoad(nullptr));
  EXPECT_EQ(ErrorList(*file_), "error : File open error. ()\n");
  ASSERT_TRUE(Load(std::string(kChipIdHeader) + "A, 0x10, 0, 8, RO\n"));
  // The pointer is held over the second load to show that adding records does not move those
  // handed out before.
  CRegFieldsIF* first = file_->vfGetRegister(0);
  ASSERT_TRUE(Load(std::string(kChipIdHeader) + "B, 0x11, 0, 8, RO\n", "other.rgi"));
  ASSERT_EQ(file_->vfGetRegisterCount(), 2u);
  EXPECT_EQ(file_->vfGetRegister(0), first);
  EXPECT_STREQ(first->vfGetName(), "A");
}

// A folder or FIFO given as the file is an open error, as a missing file
// is, in both formats; memory has nothing to do with it.
TEST(RegDefPaths, ThatNameNoRegularFileAreOpenErrors) {
  CTempFolder folder;
  for (const char* name : {"map.rgi", "map.def", "map.txt"}) std::filesystem::create_directory(folder / name);
  // Nothing writes to these pipes, so a load that opened one for blocking reading would hang
  // instead of returning an error.
  for (const char* name : {"pipe.rgi", "pipe.def"}) ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
  // Both factories have the same signature, so one loop covers both formats.
  for (auto create : {CreateRegDefFile, CreatePSCRegDefFile}) {
    for (const std::string& path : {folder.Path(), folder / "map.rgi", folder / "map.def", folder / "map.txt", folder / "pipe.rgi", folder / "pipe.def",
                                    folder / "missing.def"}) {
      // A new object for each path keeps the list at exactly one message.
      FilePtr file(create());
      EXPECT_FALSE(file->vfLoad(path.c_str()));
      EXPECT_EQ(ErrorList(*file), "error : File open error. (" + path + ")\n");
    }
  }
}

// Encodes a text line by line: getline removes the LF, and each encoded line is written back with
// CR LF.
std::string EncodedCopy(const std::string& text) {
  std::istringstream lines(text);
  std::string encoded;
  for (std::string line; std::getline(lines, line);) encoded += sextant_coder::EncodeLine(line) + "\r\n";
  return encoded;
}

// The parameter is a fixture file name, or the word encoded for a copy made during the test.
class SectionedGoldenDump : public testing::TestWithParam<const char*> {};

TEST_P(SectionedGoldenDump, PlainEncodedAndWithoutEndian) {
  const std::string name = GetParam();
  CTempFolder folder;
  std::string path = Fixture("sectioned/" + name);
  std::string golden = name;
  if (name == "encoded") {
    // The encoded copy keeps the .rgi extension and is compared with the dump of the plain file,
    // so both forms must yield identical content.
    path = folder.Write("sensor_map.rgi", EncodedCopy(ReadFile(Fixture("sectioned/sensor_map.rgi"))));
    golden = "sensor_map.rgi";
  }
  FilePtr file(CreateRegDefFile());
  ASSERT_TRUE(file->vfLoad(path.c_str())) << ErrorList(*file);
  // This needs a dot in the name, which is why golden was set to the file name for the encoded
  // case; without one, replace would throw.
  golden.replace(golden.rfind('.'), std::string::npos, ".dump");
  EXPECT_EQ(file->vfGetDumpText(), WithCrLf(ReadFile(Fixture("sectioned/" + golden))));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SectionedGoldenDump, testing::Values("sensor_map.rgi", "encoded", "no_endian.rgi"));

TEST(SectionedFormatWalk, EachWireAsTheKiteDriverDoesIt) {
  FilePtr file(CreateRegDefFile());
  ASSERT_TRUE(file->vfLoad(Fixture("sectioned/sensor_map.rgi").c_str()));
  std::string table;
  for (int wire : {1, 0}) {
    for (uint32_t i = 0; i < file->vfGetRegisterCount(); ++i) {
      CRegFieldsIF& r = *file->vfGetRegister(i);
      // A register takes part in the walk of a wire just when it has an address there: SOFT_RESET
      // appears for wire 1 alone, TEST_PATTERN for wire 0 alone.
      if (!(wire == 1 ? r.vfHasAddress2Wire() : r.vfHasAddress3Wire())) continue;
      char line[96];
      std::snprintf(line, sizeof line, "%d %s %04x %s %u/%u %u\n", wire, r.vfGetName(), r.vfGetAddress(wire),
                    r.vfIsHiAddress(wire) ? "hi" : "lo", r.vfGetLsb(), r.vfGetLength(), r.vfGetRw());
      table += line;
    }
  }
  // Byte order belongs to the wire's address, not to the register: MODE_SELECT is hi at 0020 on
  // wire 1 and lo at 0220 on wire 0. Access reads 0 for RO, 1 for WO and 2 for RW.
  EXPECT_EQ(table,
            "1 CHIP_ID 0010 hi 0/8 0\n"
            "1 MODE_SELECT 0020 hi 0/2 2\n"
            "1 SOFT_RESET 0021 hi 7/1 1\n"
            "1 EXPOSURE_HI 0110 lo 0/8 2\n"
            "1 EXPOSURE_LO 0111 lo 0/8 2\n"
            "1 GAIN_COARSE 0120 lo 4/3 2\n"
            "1 GAIN_FINE 0120 lo 0/4 2\n"
            "1 TEMP_SENSOR 0140 lo 0/8 0\n"
            "1 SPARE_PIN 0150 lo 2/1 255\n"
            "0 CHIP_ID 0010 hi 0/8 0\n"
            "0 MODE_SELECT 0220 lo 0/2 2\n"
            "0 EXPOSURE_HI 0210 lo 0/8 2\n"
            "0 EXPOSURE_LO 0211 lo 0/8 2\n"
            "0 TEST_PATTERN 0230 lo 0/3 2\n"
            "0 TEMP_SENSOR 0240 lo 0/8 0\n"
            "0 SPARE_PIN 0250 lo 2/1 255\n");
}

struct SBadFile {
  const char* name;
  // The expected result of vfLoad, kept apart from the messages because a reported error need not
  // fail the load.
  bool loads;
};

class SectionedBadFile : public testing::TestWithParam<SBadFile> {};

TEST_P(SectionedBadFile, GivesItsGoldenErrorList) {
  const std::string name = GetParam().name;
  const std::string path = Fixture("sectioned/" + name);
  FilePtr file(CreateRegDefFile());
  EXPECT_EQ(file->vfLoad(path.c_str()), GetParam().loads);
  // The golden list shares the base name, so the .rgi or .txt extension is exchanged for .errors.
  const std::string golden = name.substr(0, name.rfind('.')) + ".errors";
  EXPECT_EQ(Replaced(ErrorList(*file), path, "<path>"), ReadFile(Fixture("sectioned/" + golden)));
}

// bad_header_keyword.rgi is the one file here that loads in spite of its messages; the others must
// fail.
INSTANTIATE_TEST_SUITE_P(
    EachMessage, SectionedBadFile,
    testing::Values(SBadFile{"bad_no_section.rgi", false}, SBadFile{"bad_second_endian.txt", false},
                    SBadFile{"bad_colon.rgi", false}, SBadFile{"bad_start.rgi", false},
                    SBadFile{"bad_separator.rgi", false}, SBadFile{"bad_end.rgi", false},
                    SBadFile{"bad_after_end.rgi", false}, SBadFile{"bad_open_end.rgi", false},
                    SBadFile{"bad_header_keyword.rgi", true}, SBadFile{"bad_header_separator.rgi", false},
                    SBadFile{"bad_header_empty.rgi", false}, SBadFile{"bad_line_format.rgi", false},
                    SBadFile{"bad_fields.rgi", false}, SBadFile{"bad_missing.rgi", false},
                    SBadFile{"bad_byte_order.rgi", false}));

}  // namespace
