/*
 * Tests the column format through PSCRegDefFile objects: short texts are written to a temporary
 * folder, loaded, and the resulting records and messages compared. A malformed word often leaves
 * the load successful, so the tests look at the error list as well as the result. Merging is
 * checked on a small text and, together with the dump, on a fixture file with golden texts.
 */
#include <gtest/gtest.h>

#include "RegDefTestSupport.h"

using namespace regdef_test;

namespace {

class ColumnFormat : public testing::Test {
 protected:
  bool Load(const std::string& text) {
    path_ = folder_.Write("map.txt", text);
    return file_->vfLoad(path_.c_str());
  }
  CRegFieldsIF& Record(uint32_t index) { return *file_->vfGetRegister(index); }
  // The cast is valid because file_ is filled by CreatePSCRegDefFile alone; vfMergeFields is
  // called through the concrete class.
  PSCRegDefFile& Columns() { return *static_cast<PSCRegDefFile*>(file_.get()); }
  // The temporary path differs between runs, so it is replaced before messages are compared.
  std::string Errors() { return Replaced(ErrorList(*file_), path_, "<path>"); }

  CTempFolder folder_;
  FilePtr file_{CreatePSCRegDefFile()};
  std::string path_;
};

TEST_F(ColumnFormat, HiAddressAndRecordFields) {
  ASSERT_TRUE(Load("HiAddress 0030\nGAIN 1Fh 3000 0 8 // coarse gain\n"));
  ASSERT_EQ(file_->vfGetRegisterCount(), 1u);
  CRegFieldsIF& r = Record(0);
  // The id is the line number in the file, and the HiAddress line takes number 1.
  EXPECT_EQ(r.vfGetId(), 2u);
  EXPECT_STREQ(r.vfGetName(), "GAIN");
  EXPECT_STREQ(r.vfGetDescription(), "GAIN");
  EXPECT_STREQ(r.vfGetFunction(), " coarse gain");
  EXPECT_EQ(r.vfGetInitialValue(), 0x1Fu);
  EXPECT_EQ(r.vfGetLength(), 8);
  EXPECT_EQ(r.vfGetLsb(), 0);
  // HiAddress supplies the upper 16 bits: 0030 and 3000 make 0x00303000.
  EXPECT_EQ(r.vfGetAddress2Wire(), 0x00303000u);
  EXPECT_EQ(r.vfGetAddress3Wire(), 0x00303000u);
  EXPECT_EQ(r.vfGetRw(), 2u);
  EXPECT_FALSE(r.vfIsHiAddress(0));
  EXPECT_FALSE(r.vfIsHiAddress(1));
  EXPECT_TRUE(r.vfHasAddress2Wire());
  EXPECT_TRUE(r.vfHasAddress3Wire());
}

TEST_F(ColumnFormat, PartOrderDecidesAddressAndByteOrder) {
  ASSERT_TRUE(Load("HI_FIRST 0 3001 0 8 3000 0 8\nLO_FIRST 0 3000 0 8 3001 0 8\n"));
  // The register starts at the lower address in both lines; writing 3001 before 3000 changes the
  // byte order, not the address.
  EXPECT_EQ(Record(0).vfGetAddress2Wire(), 0x3000u);
  EXPECT_EQ(Record(0).vfGetLength(), 16);
  EXPECT_TRUE(Record(0).vfIsHiAddress(0));
  EXPECT_TRUE(Record(0).vfIsHiAddress(1));
  EXPECT_EQ(Record(1).vfGetAddress2Wire(), 0x3000u);
  EXPECT_FALSE(Record(1).vfIsHiAddress(1));
}

TEST_F(ColumnFormat, ValueWords) {
  // Values are cut to the total bit count: 300 is 0x12C, which leaves 0x2C = 44 in 8 bits, and -5
  // leaves 0xFFFB in 16. Scaled results become integers, with 3.5 giving 4 and -0.5 giving 0.
  // Words such as rw and 12x give all ones without a message, 12x thus 0xF in 4 bits.
  const struct {
    const char* line;
    uint32_t value;
    uint8_t length;
  } cases[] = {
      {"R 300 3000 0 8", 44, 8},           {"R 2*0.5+1 3000 0 8", 2, 8},    {"R (1.5)*(3)-1 3000 0 8", 4, 8},
      {"R 5rw 3000 0 8", 5, 8},            {"R 5", 0, 0},                   {"R -5 3000 0 16", 0xFFFB, 16},
      {"R ffh 3000 0 32", 0xFF, 32},       {"R FFFFFFFFh 3000 0 40", 0xFFFFFFFF, 40},
      {"R", 0, 0},                        {"R rw 3000 0 8", 0xFF, 8},      {"R 12x 3000 0 4", 0xF, 4},
      {"R 2.5*2+0 3000 0 8", 5, 8},        {"R 0.5*1-1 3000 0 32", 0, 32},  {"R 1*1-2 3000 0 32", 0xFFFFFFFF, 32},
  };
  for (const auto& c : cases) {
    // A new object for each case ensures that Record(0) and the error count come from this line.
    file_.reset(CreatePSCRegDefFile());
    ASSERT_TRUE(Load(std::string(c.line) + "\n")) << c.line;
    EXPECT_EQ(Record(0).vfGetInitialValue(), c.value) << c.line;
    EXPECT_EQ(Record(0).vfGetLength(), c.length) << c.line;
    EXPECT_EQ(Record(0).vfGetRw(), 2u) << c.line;
    EXPECT_EQ(file_->vfGetErrorCount(), 0u) << c.line;
  }
}

TEST_F(ColumnFormat, InvalidScaledValuesUseTheAllOnesValue) {
  for (const char* word : {"1.5*3-(1)", "2*3", "*3+1", "2*+1", "2*3)+1", "inf*1+0", "1e30*1e30+0", "2*3+nan"}) {
    file_.reset(CreatePSCRegDefFile());
    // A bad scaled value is reported but does not fail the load; the all-ones value is then masked
    // to the 8 bits of the part.
    ASSERT_TRUE(Load(std::string("R ") + word + " 3000 0 8\n")) << word;
    EXPECT_EQ(Errors(), "<path>(1): error : Invalid InitiaValue description.\n") << word;
    EXPECT_EQ(Record(0).vfGetInitialValue(), 0xFFu) << word;
  }
}

TEST_F(ColumnFormat, PartsMissingWordsAndAddressForms) {
  ASSERT_TRUE(Load("A 0 3000\nB 0 3000 2\nC 0 12345 0 8\nD 0 zz 0 8\n"));
  // A missing LSB or bit count reads as 255, while an unreadable address, as in D, reads as
  // 0xFFFFFFFF.
  EXPECT_EQ(Record(0).vfGetLsb(), 255);
  EXPECT_EQ(Record(0).vfGetLength(), 255);
  EXPECT_EQ(Record(1).vfGetLsb(), 2);
  EXPECT_EQ(Record(1).vfGetLength(), 255);
  EXPECT_EQ(Record(2).vfGetAddress2Wire(), 0x12345u);
  EXPECT_EQ(Record(3).vfGetAddress2Wire(), 0xFFFFFFFFu);
}

TEST_F(ColumnFormat, CommentContinuationAndHiAddressLines) {
  ASSERT_TRUE(Load(
      "A 1 3000 0 8 // first\n//. more text\n// plain comment\n\n//. ignored after an empty line\n"
      "HiAddress 12345678\nB 1 0010 0 8\nHiAddress G1\nHiAddress 80000000\nC 1 0010 0 8\n"
      "x HiAddress 1\n"));
  // The continuation joins the previous comment after a CR LF; the one behind the empty line is
  // dropped.
  EXPECT_STREQ(Record(0).vfGetFunction(), " first\r\n more text");
  // Just the low 16 bits of 12345678 are used, so 5678 becomes the upper half of the address.
  EXPECT_EQ(Record(1).vfGetAddress2Wire(), 0x56780010u);
  // The two rejected HiAddress lines leave the earlier 5678 in force.
  EXPECT_EQ(Record(2).vfGetAddress2Wire(), 0x56780010u);
  // HiAddress has its special meaning as the first word of a line; here x is the register name.
  EXPECT_STREQ(Record(3).vfGetName(), "x");
  EXPECT_EQ(Errors(),
            "<path>(8): error : Invalid HiAddress description.\n"
            "<path>(9): error : Invalid HiAddress description.\n");
}

TEST_F(ColumnFormat, MergeJoinsAdjoiningFieldsOfOneAddress) {
  ASSERT_TRUE(Load("LO 3 3000 0 4\nHI 2 3000 4 4\nOTHER 1 3001 0 8\nGAP 1 3001 9 1\n"));
  // OTHER is held across the merge to show that its record stays in place while its index drops
  // from 2 to 1.
  CRegFieldsIF* kept = file_->vfGetRegister(2);
  EXPECT_TRUE(Columns().vfMergeFields());
  ASSERT_EQ(file_->vfGetRegisterCount(), 3u);
  EXPECT_EQ(Record(0).vfGetInitialValue(), 0x23u);
  EXPECT_EQ(Record(0).vfGetLsb(), 0);
  EXPECT_EQ(Record(0).vfGetLength(), 8);
  EXPECT_EQ(file_->vfGetRegister(1), kept);
  // GAP stays separate: OTHER ends at bit 0 + 8 = 8, but GAP starts at bit 9.
  EXPECT_STREQ(Record(2).vfGetName(), "GAP");
}

TEST_F(ColumnFormat, ThirtyThreePartsKeepThirtyTwo) {
  std::string line = "MANY 1";
  for (int i = 0; i < 33; ++i) line += " 3000 0 1";
  ASSERT_TRUE(Load(line + " // c\n"));
  EXPECT_EQ(Record(0).vfGetLength(), 32);
  // The comment is still found after the surplus part, so dropping that part does not end the
  // reading of the line.
  EXPECT_STREQ(Record(0).vfGetFunction(), " c");
  EXPECT_EQ(Errors(), "<path>(1): error : Too many bit fields.\n");
}

TEST_F(ColumnFormat, UnopenableFileFailsWithItsMessage) {
  const std::string missing = folder_.Path() + "/missing.txt";
  EXPECT_FALSE(file_->vfLoad(missing.c_str()));
  EXPECT_EQ(ErrorList(*file_), "error : File open error. (" + missing + ")\n");
  EXPECT_FALSE(file_->vfLoad(folder_.Path().c_str()));
  EXPECT_FALSE(file_->vfLoad(nullptr));
  // Messages accumulate over failed loads, so index 2 belongs to the third, where the null path
  // was loaded as an empty one.
  EXPECT_STREQ(file_->vfGetErrorMessage(2), "error : File open error. ()");
}

TEST_F(ColumnFormat, FileAboveTheBoundIsRefusedUnread) {
  const std::string huge = folder_.WriteHuge("huge.txt");
  EXPECT_FALSE(file_->vfLoad(huge.c_str()));
  // The size refusal gives the same message as a missing file.
  EXPECT_EQ(ErrorList(*file_), "error : File open error. (" + huge + ")\n");
}

TEST(ColumnFormatFixture, GoldenDumpsBeforeAndAfterMerge) {
  FilePtr file(CreatePSCRegDefFile());
  ASSERT_TRUE(file->vfLoad(Fixture("column/column_map.txt").c_str()));
  EXPECT_EQ(file->vfGetErrorCount(), 0u);
  EXPECT_EQ(file->vfGetDumpText(), WithCrLf(ReadFile(Fixture("column/column_map.dump"))));
  ASSERT_TRUE(static_cast<PSCRegDefFile*>(file.get())->vfMergeFields());
  // The second dump comes from the same object, which also shows that the text is rebuilt after a
  // merge.
  EXPECT_EQ(file->vfGetDumpText(), WithCrLf(ReadFile(Fixture("column/column_map.merged.dump"))));
}

}  // namespace
