/*
 * Exercises the table operations of the interface directly, with macros used to fill the cells:
 * answers before a registration, the bounds, the round trip of a value and the reset by a new
 * registration.
 */
#include "KestrelTestSupport.h"

namespace {

// The fixture creates the object but registers it only inside Run, so there is no table yet.
TEST_F(KestrelTest, NothingAnswersBeforeTheFirstRegistration) {
  ExposureResult result;
  double value = 0;
  EXPECT_FALSE(kestrel->CalculateTarget1(0, 0, &result));
  EXPECT_FALSE(kestrel->IsLoadedTarget0(0, 0));
  EXPECT_FALSE(kestrel->GetValueTarget0(0, 0, &value));
  EXPECT_FALSE(kestrel->SetValueTarget1(0, 0, 1.0));
}

TEST_F(KestrelTest, RowsAndColumnsBeyondThreeAreRefused) {
  // Mask 0xF fills all four channels of rows 0 and 3, so the refusals below come from the bounds
  // and not from an empty neighbour.
  ASSERT_TRUE(Run(LoadInfo("0, 1, \"gain03\", " + Quoted(kGainFile) + ", 0xF") + "\n" +
                  LoadInfo("0, 4, \"gain03\", " + Quoted(kGainFile) + ", 0xF"))
                  .empty());
  EXPECT_TRUE(kestrel->IsLoadedTarget0(0, 0));
  EXPECT_TRUE(kestrel->IsLoadedTarget0(3, 3));
  // The converted -1 is the largest unsigned value, which the same upper bound catches.
  const std::pair<unsigned, unsigned> outside[] = {{4, 0}, {0, 4}, {static_cast<unsigned>(-1), 0}};
  for (const auto& [row, column] : outside) {
    EXPECT_FALSE(kestrel->IsLoadedTarget0(row, column)) << row << "," << column;
    EXPECT_FALSE(kestrel->SetValueTarget0(row, column, 1.0)) << row << "," << column;
  }
}

TEST_F(KestrelTest, ValuesAreSetToWhatTheProfileReachesAndCalculated) {
  ASSERT_TRUE(Run(LoadInfo("0, 1, \"gain03\", " + Quoted(kGainFile))).empty());
  ASSERT_TRUE(kestrel->SetValueTarget0(0, 0, 6.0));
  double value = -1;
  ASSERT_TRUE(kestrel->GetValueTarget0(0, 0, &value));
  // The stored value is the one the profile reaches, which may differ a little from the 6.0 asked
  // for.
  EXPECT_NEAR(value, 6.0, 0.1);
  ExposureResult result;
  ASSERT_TRUE(kestrel->CalculateTarget0(0, 0, &result));
  EXPECT_GT(result.registerCount, 0u);
  // Only target 0, channel 0 was loaded, so the other target and the next column must both refuse.
  EXPECT_FALSE(kestrel->CalculateTarget1(0, 0, &result));
  EXPECT_FALSE(kestrel->GetValueTarget0(0, 1, &value));
}

TEST_F(KestrelTest, ASecondRegistrationEmptiesTheTable) {
  // Mask 3 has bits 0 and 1 set, so column 1 is filled too.
  ASSERT_TRUE(Run(LoadInfo("1, 2, \"shutter01\", " + Quoted(kShutterFile) + ", 3")).empty());
  EXPECT_TRUE(kestrel->IsLoadedTarget1(1, 1));
  EXPECT_TRUE(Run("x = 1").empty());
  for (unsigned row = 0; row < 4; ++row) {
    for (unsigned column = 0; column < 4; ++column) EXPECT_FALSE(kestrel->IsLoadedTarget1(row, column));
  }
}

TEST_F(KestrelTest, RegistrationNeedsAMacroFile) { EXPECT_FALSE(kestrel->RegisterMacroCategory(nullptr)); }

}  // namespace
