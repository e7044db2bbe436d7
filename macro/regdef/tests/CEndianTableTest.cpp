/*
 * Checks how CEndianTable resolves overlapping assignments and whether ranges that touch the
 * highest 32-bit address keep their exact bounds.
 */
#include "regdef/CEndianTable.h"

#include <gtest/gtest.h>

namespace {

TEST(EndianTable, LaterAssignmentsWinOverThePartsTheyCover) {
  CEndianTable table;
  table.Assign(0x00, 0xFF, true);
  table.Assign(0x40, 0x4F, false);   // splits the first range
  table.Assign(0xF0, 0x1FF, false);  // cuts its tail and reaches past it
  table.Assign(0x30, 0x20, false);   // end below start: nothing
  const struct {
    uint32_t address;
    std::optional<bool> big;
  } cases[] = {{0x00, true}, {0x3F, true}, {0x40, false}, {0x4F, false}, {0x50, true},
               {0xEF, true}, {0xF0, false}, {0x1FF, false}, {0x200, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(table.Find(c.address), c.big) << std::hex << c.address;
  // The remaining pieces are 0x00-0x3F, 0x40-0x4F, 0x50-0xEF and 0xF0-0x1FF; the reversed
  // assignment adds none.
  EXPECT_EQ(table.Intervals().size(), 4u);
}

TEST(EndianTable, WholeAddressSpaceIsOneInterval) {
  CEndianTable table;
  EXPECT_TRUE(table.Empty());
  table.Assign(0x10, 0x20, false);
  table.Assign(0, 0xFFFFFFFF, true);
  ASSERT_EQ(table.Intervals().size(), 1u);
  EXPECT_EQ(table.Intervals().begin()->second.last, 0xFFFFFFFFu);
  EXPECT_EQ(table.Find(0xFFFFFFFF), true);
  // Ends are inclusive, so a range of one address is valid even at the top, where computing the
  // address after it would wrap to 0.
  table.Assign(0xFFFFFFFF, 0xFFFFFFFF, false);
  EXPECT_EQ(table.Find(0xFFFFFFFE), true);
  EXPECT_EQ(table.Find(0xFFFFFFFF), false);
}

}  // namespace
