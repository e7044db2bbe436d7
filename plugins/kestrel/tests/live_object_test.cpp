#include "KestrelTestSupport.h"

#include "LiveKestrel.h"

namespace {

bool CallLoadInfo(CKestrelIF* kestrel, int target, int index, const char* algorithm, const std::string& file,
                  std::string& message)
{
    return kestrel->GetLoadInfoFunction()(target, index, algorithm, file.c_str(), message);
}

TEST(KestrelLiveObject, NoLiveObjectIsAnInternalError)
{
    std::string message;
    EXPECT_FALSE(LoadInfoCallback(0, 1, "gain03", kGainFile.c_str(), message));
    EXPECT_EQ(message, "internal error.");
}

TEST_F(KestrelTest, CallbackLoadsWithTheMaskOfTheCommandsLastRun)
{
    std::string message = "untouched";
    EXPECT_FALSE(CallLoadInfo(kestrel, 0, 1, "gain03", kGainFile, message));
    EXPECT_EQ(message, "untouched");  // no macro file registered yet
    ASSERT_TRUE(Run(LoadInfo("0, 1, \"gain03\", " + Quoted(kGainFile) + ", 0x6")).empty());
    ASSERT_TRUE(CallLoadInfo(kestrel, 1, 4, "shutter01", kShutterFile, message));
    EXPECT_EQ(message, "OK.");
    EXPECT_EQ(TypeAt(1, 3, 1), EXPOSURE_TYPE_S01);
    EXPECT_EQ(TypeAt(1, 3, 2), EXPOSURE_TYPE_S01);
    EXPECT_FALSE(CallLoadInfo(kestrel, 0, 1, "gain", kGainFile, message));
    EXPECT_EQ(message, "Unknown algorithm.");
}

TEST_F(KestrelTest, TheRegisteredObjectIsLiveAndOnlyItsOwnDestructionClearsIt)
{
    CKestrelIF* other = CreateKestrelFile();
    ASSERT_TRUE(Run("x = 1").empty());  // this fixture's object registers after `other` was made
    std::string message;
    ASSERT_TRUE(CallLoadInfo(other, 0, 1, "gain03", kGainFile, message)) << message;
    EXPECT_TRUE(kestrel->IsLoadedTarget0(0, 0));
    EXPECT_FALSE(other->IsLoadedTarget0(0, 0));
    DeleteKestrelFile(&other);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(CallLoadInfo(kestrel, 0, 2, "gain03", kGainFile, message)) << message;
    DeleteKestrelFile(&other);  // null is left alone
}

TEST_F(KestrelTest, AnOlderMacroFileKeepsItsOwnTable)
{
    ASSERT_TRUE(Run("x = 1").empty());
    CMacroFileIF* older = files.back();
    ASSERT_TRUE(Run("x = 1").empty());
    EXPECT_TRUE(RunIn(older, LoadInfo("0, 1, \"gain03\", " + Quoted(kGainFile))).empty());
    EXPECT_FALSE(kestrel->IsLoadedTarget0(0, 0));
}

}  // namespace
