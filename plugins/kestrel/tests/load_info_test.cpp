/*
 * Runs exposure.load_info in real macro files and looks at which cells it filled and which errors
 * the file recorded. Each call of the fixture's Run registers anew and so starts from an empty
 * table, which lets the loops below reuse one cell without leftovers from the case before.
 */
#include "KestrelTestSupport.h"

#include "tq/win32/regular_file.h"

namespace {

// One algorithm text, the file to load with it and the profile type expected in the cell.
struct AlgorithmCase {
  const char* algorithm;
  const std::string* file;
  int type;  // 0: refused as unknown
};

// Case and the hyphen make no difference to the choice, whereas a family name without a number,
// such as gain, is refused; ism is accepted as it stands.
TEST_F(KestrelTest, AlgorithmNamesSelectTheirProfile) {
  const AlgorithmCase cases[] = {
      {"GAIN03", &kGainFile, EXPOSURE_TYPE_G03},
      {"gain-03", &kGainFile, EXPOSURE_TYPE_G03},
      {"shutter03F", &kShutterFile, EXPOSURE_TYPE_S03F},
      {"shutter03", &kShutterFile, EXPOSURE_TYPE_S03},
      {"SHUT05", &kShutterFile, EXPOSURE_TYPE_S05},
      {"ism", &kShutterFile, EXPOSURE_TYPE_ISM},
      {"gain", &kGainFile, 0},
      {"shut", &kShutterFile, 0},
  };
  for (const AlgorithmCase& c : cases) {
    // The fifth argument is left out, so the mask is 0 and the profile goes to channel 0; index 2
    // is row 1.
    const auto errors = Run(LoadInfo("0, 2, " + Quoted(c.algorithm) + ", " + Quoted(*c.file)));
    EXPECT_EQ(TypeAt(0, 1, 0), c.type) << c.algorithm;
    EXPECT_EQ(errors.empty(), c.type != 0) << c.algorithm;
    EXPECT_EQ(HasMessage(errors, "Unknown algorithm."), c.type == 0) << c.algorithm;
  }
}

TEST_F(KestrelTest, ChannelMaskPicksTheChannels) {
  // 0x5 has bits 0 and 2 set and fills those channels; 0x10 has only bit 4, which loads nothing
  // yet is no error; 0 stands for channel 0.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"0x5", {EXPOSURE_TYPE_G03, 0, EXPOSURE_TYPE_G03, 0}},
      {"0x10", {0, 0, 0, 0}},
      {"0", {EXPOSURE_TYPE_G03, 0, 0, 0}},
  };
  for (const auto& [mask, types] : cases) {
    EXPECT_TRUE(Run(LoadInfo("1, 1, \"gain03\", " + Quoted(kGainFile) + ", " + mask)).empty()) << mask;
    for (unsigned channel = 0; channel < 4; ++channel) EXPECT_EQ(TypeAt(1, 0, channel), types[channel]) << mask;
    EXPECT_EQ(kestrel->IsLoadedTarget1(0, 2), types[2] != 0) << mask;
    // None of the masks has bit 1, so column 1 stays empty throughout.
    EXPECT_EQ(kestrel->IsLoadedTarget1(0, 1), false) << mask;
  }
}

TEST_F(KestrelTest, RefusedArgumentsLoadNothing) {
  const std::string folderPath = folder.path().string();
  // Gain tables cut short: a sheet without rows, a profile without its sheet.
  const std::string emptySheet = folder.write("short/gain.tbl", "[gain00]\nsheet=rows.tbl\nregi0=0x3014\n").string();
  // The sheet holds a comment line alone, so the profile is built but has no rows to reach a value
  // with.
  folder.write("short/rows.tbl", "// gain\ttext\tregister\n");
  const std::string noSheet = folder.write("short/cut.tbl", "[gain00]\n").string();
  // Past 4 GiB: refused from its size, unread.
  const std::string huge = folder.sparse("huge.ini", tq::testing::past_4_gib).string();
  // A gain table that is there but was not read: larger than the bound.
  const std::string overSheet = folder.write("over/gain.tbl", "[gain00]\nsheet=rows.tbl\n").string();
  // One byte over the bound is enough, and the expected message names this sheet, not the profile
  // that refers to it.
  const std::string overRows = folder.sparse("over/rows.tbl", tq::win32::max_source_file_bytes + 1).string();
  // The last two cases expect two messages each: the engine records the range error when the
  // argument is read, and the loader then refuses the value with its own text.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"0, 1, \"gain03\", " + Quoted(folderPath), {"The file is not a valid file. (" + folderPath + ")"}},
      {"0, 1, \"gain03\", " + Quoted(huge), {"The file is not a valid file. (" + huge + ")"}},
      {"0, 1, \"gain00\", " + Quoted(emptySheet), {"Fatal internal error occurred. ("}},
      {"0, 1, \"gain00\", " + Quoted(noSheet), {"Fatal internal error occurred. ("}},
      {"0, 1, \"gain00\", " + Quoted(overSheet), {"The table is larger than 16 MiB. (" + overRows + ")"}},
      {"2, 1, \"gain03\", " + Quoted(kGainFile), {"out of range", "Bad arguments target."}},
      {"0, 5, \"gain03\", " + Quoted(kGainFile), {"out of range", "Bad arguments index."}},
  };
  for (const auto& [arguments, messages] : cases) {
    const auto errors = Run(LoadInfo(arguments));
    for (const std::string& message : messages) EXPECT_TRUE(HasMessage(errors, message)) << arguments;
    // Both targets are looked at, so a load that went to the wrong one would show as well.
    EXPECT_FALSE(kestrel->IsLoadedTarget0(0, 0)) << arguments;
    EXPECT_FALSE(kestrel->IsLoadedTarget1(0, 0)) << arguments;
  }
}

TEST_F(KestrelTest, RepeatedLoadReplacesTheProfile) {
  // Both commands stand in one macro text and so share one registration; in two runs the second
  // would meet an empty table and replace nothing.
  EXPECT_TRUE(Run(LoadInfo("0, 3, \"gain03\", " + Quoted(kGainFile)) + "\n" +
                  LoadInfo("0, 3, \"gain00\", " + Quoted(kGainFile)))
                  .empty());
  EXPECT_EQ(TypeAt(0, 2, 0), EXPOSURE_TYPE_G00);
}

TEST_F(KestrelTest, RelativeFilesResolveAgainstTheMacroFolder) {
  // Run writes its macro files into this same folder, which is why tables/gain.tbl is found from
  // there.
  folder.write("tables/gain.tbl", "[gain03]\nagain_addr=0x3009\n");
  EXPECT_TRUE(Run(LoadInfo("0, 4, \"gain03\", \"tables/gain.tbl\"")).empty());
  // Index 4 is row 3.
  EXPECT_TRUE(kestrel->IsLoadedTarget0(3, 0));
  // A macro's own path form, with backslashes.
  EXPECT_TRUE(Run(LoadInfo("0, 2, \"gain03\", \"tables\\gain.tbl\"")).empty());
  EXPECT_TRUE(kestrel->IsLoadedTarget0(1, 0));
}

}  // namespace
