// The information slot layouts of the four- and six-channel boards: each
// target kind keeps its own range, below the first named slot.
#include <gtest/gtest.h>

#include <set>

#include "board/BoardAccess.h"
#include "commands/info_slots.h"

namespace {

struct Layout
{
    std::uint32_t channelCount;
    VkrBoardVariant variant;
};

TEST(InfoSlots, kinds_and_named_targets_never_meet)
{
    for (const Layout& layout : {Layout{4, kVkr210Variant}, Layout{6, kVkr610Variant}}) {
        const std::uint32_t all = (1u << layout.channelCount) - 1;
        std::set<std::uint32_t> slots[3];
        for (std::uint32_t kind = 1; kind <= 2; ++kind) {
            for (std::uint32_t mask = 0; mask <= all; ++mask) {
                const std::uint32_t slot = ChannelInfoSlot(kind, mask, layout.channelCount);
                EXPECT_LT(slot, layout.variant.firstNamedSlot) << kind << " " << mask;
                slots[kind].insert(slot);
            }
            // One slot per channel and one for several.
            EXPECT_EQ(slots[kind].size(), layout.channelCount + 1) << kind;
        }
        for (const std::uint32_t slot : slots[1]) EXPECT_EQ(slots[2].count(slot), 0u) << slot;
    }
}

TEST(InfoSlots, the_slots_of_both_layouts)
{
    struct Case
    {
        std::uint32_t channelCount;
        std::uint32_t kind;
        std::uint32_t mask;
        std::uint32_t slot;
    };
    const Case cases[] = {
        {4, 1, 0x0, 0}, {4, 1, 0x4, 2},  {4, 1, 0x6, 4},  {4, 2, 0x0, 5},  {4, 2, 0x8, 8},  {4, 2, 0x3, 9},
        {6, 1, 0x20, 5}, {6, 1, 0x3, 6}, {6, 2, 0x1, 7}, {6, 2, 0x20, 12}, {6, 2, 0x30, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelInfoSlot(c.kind, c.mask, c.channelCount), c.slot) << c.channelCount << " " << c.mask;
    }
    // Named targets: a slot found above the first named one, else that one.
    EXPECT_EQ(NamedInfoSlot(0, kVkr610Variant.firstNamedSlot), 14);
    EXPECT_EQ(NamedInfoSlot(14, kVkr610Variant.firstNamedSlot), 14);
    EXPECT_EQ(NamedInfoSlot(15, kVkr610Variant.firstNamedSlot), 15);
    EXPECT_EQ(NamedInfoSlot(0, kVkr210Variant.firstNamedSlot), 10);
}

}  // namespace
