/*
 * Writes small trees of macro files, loads the top one and checks which commands reach m_calls and
 * which errors are listed. A failed include is reported from the inside out: first the cause, then
 * a message for each including file up to the top. Loading adds to the program already in m_file,
 * so a test that loads again after a run either expects an error, does not run again or counts the
 * earlier calls too.
 */
#include "MacroFileFixture.h"
#include "sextant_coder/LineEncoder.h"

namespace {

using PreprocessorTest = MacroFileTest;

TEST_F(PreprocessorTest, IncludesAcrossFoldersShareDefinitions) {
  m_folder.Write("common/defs.mac", "#define BASE 0x100\n#define COUNT 2\n");
  // The path is taken from the folder of the including file, so this reaches common/defs.mac from
  // sensor. The top file has read defs.mac before, and defining the same names again with equal
  // bodies is no error.
  m_folder.Write("sensor/init.mac", "#include \"..\\common\\defs.mac\"\n#define STEP 4\nreg.write(BASE, COUNT)\n");
  m_folder.Write("tables/t.iod", sextant_coder::EncodeLine("reg.write(BASE + 0, STEP)") + "\r\n");
  // Uses STEP from sensor/init.mac and OUTER from the top file, so definitions must pass both out
  // of and into included files: the call is write 4 7.
  m_folder.Write("tables/u.iod", sextant_coder::EncodeLine("reg.write(STEP, OUTER)") + "\r\n");
  ASSERT_TRUE(Load("#define OUTER 7\n#include \"common\\defs.mac\"\n#include \"sensor\\init.mac\"\nreg.write(STEP, COUNT)\n#include \"tables\\u.iod\"\n"))
      << Errors()[0];
  ASSERT_TRUE(m_file.vfRun());
  EXPECT_EQ(m_calls, (std::vector<std::string>{"write 256 2", "write 4 2", "write 4 7"}));
  m_file.vfClearErrors();
  EXPECT_FALSE(Load("#define BASE 0x200\n#include \"common\\defs.mac\"\n", "other.mac"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"common\\defs.mac(1): error : redefine ( BASE )", "other.mac(2): error : Failed to read include file(\"common\\defs.mac\")"}));
  m_file.vfClearErrors();
  EXPECT_FALSE(Load("#include \"tables\\t.iod\"\n", "third.mac"));
  EXPECT_EQ(Errors().front(), "tables\\t.iod(1): error : syntax error '+'");
}

TEST_F(PreprocessorTest, ConditionalSectionsOverRegisteredCommands) {
  // The skipped reg.missing section includes a file this test never writes, which must not be
  // opened. Its nested #if has to be counted although skipped, or the inner #endif would close the
  // outer section and write 6 would run.
  const char* text =
      "#if exist reg.burst\nreg.write(1)\n#elseif exist reg.read\nreg.write(2)\n#else\nreg.write(3)\n#endif\n"
      "#if exist power\nreg.write(4)\n#endif\n"
      "#if exist reg.missing\n#include \"missing.mac\"\n#define X 1\n#if exist reg.read\nreg.write(5)\n#endif\nreg.write(6)\n#else\nreg.write(7)\n#endif\n"
      "#else\nreg.write(8)\n#endif\n#endif\nreg.write(9)\n";
  ASSERT_TRUE(Load(text)) << Errors()[0];
  ASSERT_TRUE(m_file.vfRun());
  // The stray #else after the last #endif takes the branch of its level.
  EXPECT_EQ(m_calls, (std::vector<std::string>{"write 2", "write 4", "write 7", "write 8", "write 9"}));
  m_file.vfClearErrors();
  EXPECT_FALSE(Load("#if defined reg.read\n#endif\n", "b.mac"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"b.mac(1): error : syntax error 'defined'"}));
  m_file.vfClearErrors();
  // A section still open at the end of the file is accepted.
  EXPECT_TRUE(Load("#if exist reg.missing\nx = 1\n", "open.mac"));
}

TEST_F(PreprocessorTest, ThirtyTwoLevelsAreTheLimit) {
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "#if exist reg.read\n";
    text += "reg.write(1)\n";
    for (int i = 0; i < levels; ++i) text += "#endif\n";
    return text;
  };
  EXPECT_TRUE(Load(nested(32)));
  EXPECT_FALSE(Load(nested(33), "deep.mac"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"deep.mac(33): error : The nest for \"#if\" is to up to 32 times."}));
  m_file.vfClearErrors();

  // Each file includes the next. f32 is then replaced by a plain command, so the chain from f1 is
  // exactly 32 includes deep and loads.
  for (int i = 0; i < 34; ++i) m_folder.Write("inc/f" + std::to_string(i) + ".mac", "#include \"f" + std::to_string(i + 1) + ".mac\"\n");
  m_folder.Write("inc/f32.mac", "reg.write(32)\n");
  EXPECT_TRUE(Load("#include \"inc\\f1.mac\"\n", "top.mac")) << Errors()[0];
  // One more include goes too deep. The refusal in f32 gives one message, and the 31 files above
  // it and top.mac add one each, 33 in all.
  m_folder.Write("inc/f32.mac", "#include \"f33.mac\"\n");
  m_folder.Write("inc/f33.mac", "reg.write(33)\n");
  EXPECT_FALSE(Load("#include \"inc\\f1.mac\"\n", "top.mac"));
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 33u);
  EXPECT_EQ(errors[0], "inc\\f32.mac(1): error : Include nesting is too deep. (\"f33.mac\")");
  EXPECT_EQ(errors[32], "top.mac(1): error : Failed to read include file(\"inc\\f1.mac\")");
}

TEST_F(PreprocessorTest, RecursiveIncludesStop) {
  m_folder.Write("self.mac", "#include \"self.mac\"\n");
  EXPECT_FALSE(Load("#include \"self.mac\"\n", "main.mac"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"self.mac(1): error : A include file (\"self.mac\") was performed re-include of.",
                                                "main.mac(1): error : Failed to read include file(\"self.mac\")"}));
  m_file.vfClearErrors();
  // This spelling differs from the one that led here, so the file is entered a second time and
  // stopped when the same spelling returns.
  m_folder.Write("d/loop.mac", "#include \"..\\d\\loop.mac\"\n");
  EXPECT_FALSE(Load("#include \"d\\loop.mac\"\n", "spelled.mac"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"d\\..\\d\\loop.mac(1): error : A include file (\"..\\d\\loop.mac\") was performed re-include of.",
                                                "d\\loop.mac(1): error : Failed to read include file(\"..\\d\\loop.mac\")",
                                                "spelled.mac(1): error : Failed to read include file(\"d\\loop.mac\")"}));
  m_file.vfClearErrors();
  m_folder.Write("twice.mac", "reg.write(1)\n");
  // A file is refused inside itself, not when it is included again after its first copy has ended.
  EXPECT_TRUE(Load("#include \"twice.mac\"\n#include \"twice.mac\"\n", "again.mac"));
}

TEST_F(PreprocessorTest, RunErrorsNameTheFileOfTheirStatement) {
  // Lines after an include and both copies of a file included twice report
  // their own file and line, once per failure, on every run.
  m_folder.Write("sub/part.mac", "\nb = missing\n");
  ASSERT_TRUE(Load("a = x\n#include \"sub\\part.mac\"\nc = y\n#include \"sub\\part.mac\"\n")) << Errors()[0];
  // The expected list holds all four failures of one run, so a failed statement must not end the
  // run here.
  m_file.vfSetErrorHandler(false, 0, 0);
  const std::vector<std::string> expected{"main.mac(1): error : Didn't define valiable name[x]",
                                          "main.mac(1): error : run time error !",
                                          "sub\\part.mac(2): error : Didn't define valiable name[missing]",
                                          "sub\\part.mac(2): error : run time error !",
                                          "main.mac(3): error : Didn't define valiable name[y]",
                                          "main.mac(3): error : run time error !",
                                          "sub\\part.mac(2): error : Didn't define valiable name[missing]",
                                          "sub\\part.mac(2): error : run time error !"};
  for (int run = 0; run < 2; ++run) {
    m_file.vfClearErrors();
    EXPECT_FALSE(m_file.vfRun());
    EXPECT_EQ(Errors(), expected) << "run " << run;
  }
}

TEST_F(PreprocessorTest, StrayConditionalsAndDirectivePlacement) {
  // With no #if open, #endif does nothing, while #else and an #elseif whose command exists take
  // their branch. define works without its # as well.
  ASSERT_TRUE(Load("#endif\n#else\nreg.write(1)\n#endif\n#elseif exist reg.read\nreg.write(2)\ndefine LIMIT 3\nreg.write(LIMIT)\n")) << Errors()[0];
  ASSERT_TRUE(m_file.vfRun());
  EXPECT_EQ(m_calls, (std::vector<std::string>{"write 1", "write 2", "write 3"}));

  // Stray #endifs do not open room for more levels: the levels after them
  // keep their own bits, so a missing command's section stays skipped.
  const auto repeat = [](const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
  };
  const std::string strays = repeat("#endif\n", 32);
  // One missing command and 31 levels inside it fill the limit of 32 exactly; write 4 lies within
  // them and must stay skipped.
  const std::string levels =
      "#if exist reg.missing\n" + repeat("#if exist reg.read\n", 31) + "reg.write(4)\n" + repeat("#endif\n", 32);
  m_calls.clear();
  ASSERT_TRUE(Load(strays + levels + "reg.write(5)\n", "strays.mac")) << Errors()[0];
  ASSERT_TRUE(m_file.vfRun());  // the program of the first file too
  EXPECT_EQ(m_calls, (std::vector<std::string>{"write 1", "write 2", "write 3", "write 5"}));
  m_file.vfClearErrors();
  EXPECT_FALSE(Load(strays + "#if exist reg.read\n" + levels, "deep.mac"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"deep.mac(65): error : The nest for \"#if\" is to up to 32 times."}));
  m_file.vfClearErrors();

  // "#if exist" without its command is an error, not a test of the next line.
  EXPECT_FALSE(Load("#if exist\nreg.write(6)\n#endif\n", "bare.mac"));
  EXPECT_EQ(Errors(), std::vector<std::string>{"bare.mac(2): error : syntax error '<EOL>'"});
}

}  // namespace
