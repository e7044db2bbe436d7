/*
 * Checks how the board module identifies a board and what it works out from the answers: version
 * texts, kind, firmware levels, adjust data, buffer sizes and capabilities. The tests set answers,
 * EEPROM bytes or failures on a simulated board, call the module and compare the results with
 * worked values. The module keeps state between calls, such as the board type and the RTL version,
 * so the order of calls within a test matters. Several output variables start with a value that no
 * answer gives, which shows whether a call wrote them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BoardFixture.h"

namespace {

using kite_board_testing::OfKind;
using kite_board_testing::PluggedBoard;
using kite_testing::Record;
namespace kind = sim::kite_kind;

// The first answer byte, a dot and the remaining bytes make the text, so '2', '3', '0', 'V' reads
// 2.30V. A zero byte ends the text, as in 3.2, but the letter S behind it still gives code 8. A
// first byte that is no digit stays in the text and counts as major 0. The revision flag is 1 for
// the small r but 0 for the small x, so it does not simply mean lower case.
TEST(KiteBoardIdentification, RtlVersionTexts)
{
    struct Case
    {
        std::array<std::uint8_t, 4> d;
        const char* text;
        std::uint32_t major;
        std::uint32_t minor;
        std::uint8_t revision;
        std::uint32_t code;
    };
    PluggedBoard plugged(kind::kite2);
    for (const auto& c :
         {Case{{'6', '1', '4', 'r'}, "6.14r", 6, 14, 1, 8}, Case{{'2', '3', '0', 'V'}, "2.30V", 2, 30, 0, 4},
          Case{{'2', '3', '0', 'x'}, "2.30x", 2, 30, 0, 0}, Case{{'3', '2', 0, 'S'}, "3.2", 3, 20, 0, 8},
          Case{{'A', '1', '2', 'T'}, "A.12T", 0, 12, 0, 6}}) {
        SCOPED_TRACE(c.text);
        plugged.kite.board->set_answer(0, 0x31, c.d);
        std::string text;
        std::uint32_t code = 99;
        ASSERT_TRUE(plugged.board.FPGACmdGetRTLVer(text, &code));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(plugged.board.GetRTLMajor(), c.major);
        EXPECT_EQ(plugged.board.GetRTLRevFlag(), c.revision);
        EXPECT_EQ(code, c.code);
    }
    // d0 = 0 is a failed read: the empty default text, the fields as they were.
    plugged.kite.board->set_answer(0, 0x31, {0, '1', '2', 'S'});
    std::string text = "old";
    std::uint32_t code = 99;
    EXPECT_FALSE(plugged.board.FPGACmdGetRTLVer(text, &code));
    EXPECT_EQ(text, "");
    EXPECT_EQ(code, 99u);
    // The last good case was A.12T with major 0, so 0 is the kept value here.
    EXPECT_EQ(plugged.board.GetRTLMajor(), 0u);
}

// On a KITE1 the stream mode follows the RTL letter: 2 for S and 0 for X. The version is read
// before the board type is set again, so the new letter is known by then.
TEST(KiteBoardIdentification, StreamModeByRtlLetterOnKite1)
{
    PluggedBoard plugged(kind::kite1);
    for (const auto& [letter, mode] : {std::pair{'S', 2u}, std::pair{'X', 0u}}) {
        plugged.kite.board->set_answer(0, 0x31, {'2', '3', '0', static_cast<std::uint8_t>(letter)});
        std::string text;
        ASSERT_TRUE(plugged.board.FPGACmdGetRTLVer(text, nullptr));
        plugged.board.SetBoardType(kind::kite1);
        EXPECT_EQ(plugged.board.GetStreamMode(), mode) << letter;
    }
    // The letter is still X, which gave mode 0 on the KITE1, yet a KITE2 gets 2.
    plugged.board.SetBoardType(kind::kite2);
    EXPECT_EQ(plugged.board.GetStreamMode(), 2u);
}

TEST(KiteBoardIdentification, DetectBoardTypeThroughTheProbeAddress)
{
    PluggedBoard plugged(kind::kite2);
    auto& kite = *plugged.kite.board;
    EXPECT_EQ(plugged.board.DetectBoardType(), kind::kite2);
    // The kind was answered at the address already selected, so no select record was needed.
    EXPECT_TRUE(kite.records().empty());

    kite.set_board_kind(kind::mini2, true);  // only the probe address names it
    EXPECT_EQ(plugged.board.DetectBoardType(), kind::mini2);
    EXPECT_EQ(kite.records(), std::vector<sim::kite_record>{Record(0x38, 0x13)});
    EXPECT_EQ(kite.fpga_address(), 0x13);  // it stays where the kind answered

    kite.clear_events();
    // The detection does not accept 9 as a kind. It tries the probe address 0x13, goes back to 0,
    // and reports 255 for an unknown board.
    kite.set_board_kind(9);
    EXPECT_EQ(plugged.board.DetectBoardType(), 255u);
    EXPECT_EQ(kite.records(), (std::vector<sim::kite_record>{Record(0x38, 0x13), Record(0x38, 0x00)}));
    EXPECT_EQ(plugged.board.FPGACmdGetBoardType(), 255u);
}

TEST(KiteBoardIdentification, FpgaAndFirmwareVersionsAndKite3)
{
    PluggedBoard plugged(kind::kite3);
    std::string text;
    std::uint8_t extra[2] = {9, 9};
    ASSERT_TRUE(plugged.board.FPGACmdGetFPGAVer(text, &extra[0], &extra[1]));
    EXPECT_EQ(text, "3.12");
    EXPECT_TRUE(plugged.board.IsBoardKite3());
    EXPECT_TRUE(plugged.board.IsUsb3Board());
    EXPECT_TRUE(plugged.board.CheckFirmwareLevelA());
    EXPECT_TRUE(plugged.board.CheckFirmwareLevelB());
    plugged.kite.board->fail_fetch(0x88);
    // The version comes from command 0x88. When that fetch fails, the text, which held 3.12, is
    // emptied.
    EXPECT_FALSE(plugged.board.FPGACmdGetFPGAVer(text, &extra[0], &extra[1]));
    EXPECT_EQ(text, "");
}

TEST(KiteBoardIdentification, FirmwareLevelsOfAKite2)
{
    PluggedBoard plugged(kind::kite2);
    struct Case
    {
        std::uint8_t minor;
        bool levelA;
        bool levelB;
    };
    // The minor version is compared as a number: 6.9 is below 6.10, where level A already holds.
    // Level B needs more than 6.10 and holds at 6.12.
    for (const auto& c : {Case{9, false, false}, Case{10, true, false}, Case{12, true, true}}) {
        plugged.kite.board->set_firmware_version(6, c.minor);
        EXPECT_EQ(plugged.board.CheckFirmwareLevelA(), c.levelA) << int(c.minor);
        EXPECT_EQ(plugged.board.CheckFirmwareLevelB(), c.levelB) << int(c.minor);
    }
}

TEST(KiteBoardIdentification, LegacyFirmwareIsAskedOnlyOutsideKiteF1)
{
    for (const auto& [kind, legacy] : {std::pair{kind::kite2, true}, std::pair{kind::f1, false}}) {
        PluggedBoard plugged(kind);
        // Both boards report firmware 5.0, so the different results come from the kind alone.
        plugged.kite.board->set_firmware_version(5, 0);
        EXPECT_EQ(plugged.board.IsLegacyFirmware(), legacy) << int(kind);
    }
}

TEST(KiteBoardIdentification, GsExtensionAnswersAtItsAddress)
{
    sim::kite_board_options options = OfKind(kind::kite2);
    options.gs_extension = true;
    PluggedBoard plugged(options);
    std::uint8_t present = 9;
    // The call succeeds with or without an extension at the selected address, and only the byte
    // tells which: 0 at the main address, 1 once the extension's address is selected.
    ASSERT_TRUE(plugged.board.IsGsBoardPresent(&present));
    EXPECT_EQ(present, 0);
    ASSERT_TRUE(plugged.board.SelectExtFpgaAddr());
    ASSERT_TRUE(plugged.board.IsGsBoardPresent(&present));
    EXPECT_EQ(present, 1);
}

// One EEPROM setup with the place and length of the block that the read is expected to find.
struct AdjustCase
{
    std::uint8_t kind;
    sim::kite_adjust_layout layout;
    std::uint16_t base;
    std::size_t size;  // 0: no adjust data
};

TEST(KiteBoardAdjustData, BothLayoutsAndNone)
{
    // A KITE2 takes either layout, a KITE1 only layout1. When the layout does not suit the kind,
    // or there is none, the read still succeeds and the values asked for below are 0.
    for (const auto& c : {AdjustCase{kind::kite2, sim::kite_adjust_layout::layout2, 0x3F80, 112},
                          AdjustCase{kind::kite2, sim::kite_adjust_layout::layout1, 0x1F80, 16},
                          AdjustCase{kind::kite1, sim::kite_adjust_layout::layout1, 0x1F80, 16},
                          AdjustCase{kind::kite1, sim::kite_adjust_layout::layout2, 0, 0},
                          AdjustCase{kind::kite2, sim::kite_adjust_layout::none, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.size);
        sim::kite_board_options options = OfKind(c.kind);
        options.adjust_layout = c.layout;
        PluggedBoard plugged(options);
        std::vector<std::uint8_t> block(112);
        // Each byte holds 0x40 plus its offset, so a result names the byte it came from: 0x4B is
        // offset 11. The first four bytes are left out here and in the EEPROM write, which keeps
        // the signature already on the simulated board.
        for (std::size_t i = 4; i < c.size; ++i) block[i] = static_cast<std::uint8_t>(0x40 + i);
        if (c.size > 0) {
            plugged.kite.board->set_eeprom(static_cast<std::uint16_t>(c.base + 4),
                                           std::span(block).subspan(4, c.size - 4));
        }
        ASSERT_TRUE(plugged.board.ReadKITEAdjustData());
        EXPECT_EQ(plugged.board.GetAdjustByte(3, 1), c.size > 0 ? 0x40 + 11 : 0);
        EXPECT_EQ(plugged.board.GetAdjustValue(4, 3), c.size > 0 ? 0x40 + 15 : 0);
        // Offsets 31 and 64 lie beyond the 16 bytes of layout1, so these two values are 0 there
        // and come only from the 112-byte block.
        EXPECT_EQ(plugged.board.GetAdjustValue(2, 15), c.size > 16 ? 0x40 + 31 : 0);
        EXPECT_EQ(plugged.board.GetAdjustValue(7, 0), c.size > 16 ? 0x40 + 64 : 0);
        // Indexes 16 and 4 are one past the last of their groups. In the 112-byte block the bytes
        // after offsets 31 and 15 hold 0x60 and 0x50, so a result of 0 shows that the index is
        // checked and does not run on into the next bytes.
        EXPECT_EQ(plugged.board.GetAdjustValue(2, 16), 0);
        EXPECT_EQ(plugged.board.GetAdjustValue(4, 4), 0);
        EXPECT_EQ(plugged.board.GetAdjustByte(4, 0), 0);
    }
}

TEST(KiteBoardAdjustData, ChannelInUseAndReadErrors)
{
    PluggedBoard plugged(kind::kite2);
    ASSERT_TRUE(plugged.board.ReadKITEAdjustData());
    plugged.board.SetChannel(2);
    EXPECT_EQ(plugged.board.GetAdjustValue(4, 0), 0);
    // 0x3F85 is offset 5 of the block at 0x3F80, just past the four signature bytes. An I2C error
    // makes the read return false, while a block that is absent does not.
    plugged.kite.board->fail_i2c(0xA2, 0x3F85);
    EXPECT_FALSE(plugged.board.ReadKITEAdjustData());
}

TEST(KiteBoardAdjustData, WriteNeedsTheLayoutOfTheKind)
{
    PluggedBoard plugged(kind::kite2);
    std::vector<std::uint8_t> block(112, 0x33);
    block[0] = 'K';
    block[1] = 'I';
    block[2] = 'T';
    block[3] = '1';
    // A KITE2 can read a layout1 block, but writing one is refused: the signature has to be KIT2
    // for this kind.
    EXPECT_FALSE(plugged.board.WriteKITEAdjustData(block.data()));
    block[3] = '2';
    ASSERT_TRUE(plugged.board.WriteKITEAdjustData(block.data()));
    EXPECT_EQ(plugged.kite.board->eeprom(0x3F80, 112), block);
    // 0x3F90 is offset 16, so the error falls inside the block and the whole write reports false.
    plugged.kite.board->fail_i2c(0xA2, 0x3F90);
    EXPECT_FALSE(plugged.board.WriteKITEAdjustData(block.data()));
}

TEST(KiteBoardSizing, BulkBlocksAndFrameBuffers)
{
    PluggedBoard plugged(kind::f1);
    const std::uint32_t width = 1920;
    const std::uint32_t height = 1080;
    const std::uint32_t bits = 10;
    EXPECT_EQ(plugged.board.CalcBulkBlockCount(&width, &height, &bits), 1013u);  // RTL 'V': code 4
    // The version is not read again through the module before the next call, so the sizing must
    // fetch the RTL letter itself.
    plugged.kite.board->set_answer(0, 0x31, {'2', '3', '0', 'Z'});
    // 1920 x 1080 pixels of 16 bits are 4147200 bytes, which is 1350 blocks of 3072 bytes.
    EXPECT_EQ(plugged.board.CalcBulkBlockCount(&width, &height, &bits), 1350u);  // parallel: 16 bits

    struct Case
    {
        std::uint8_t kind;
        std::uint32_t blocks;
        std::uint8_t portFlags;
        std::uint32_t frames;
    };
    // The count is a total for the kind divided by the blocks of one frame, rounded down, less a
    // reserve. For the KITE-F1, 0x100000 / 1013 is 1035, and less 7 that leaves 1028; 1000 blocks
    // give 517 on the KITE3 and 250 on the KITE2. Zero blocks give 0 and not a division by zero.
    // When a frame is so large that the quotient does not exceed the reserve, as with 0x40000
    // blocks, the unsigned result is 0 and does not wrap.
    for (const auto& c : {Case{kind::f1, 1013, 0x00, 0x100000 / 1013 - 7}, Case{kind::kite3, 1000, 0x02, 524 - 7},
                          Case{kind::kite2, 1000, 0x0C, 262 - 12}, Case{kind::kite2, 0, 0x00, 0},
                          Case{kind::kite2, 0x40000, 0x00, 0}, Case{kind::kite2, 0x10000, 0x0E, 0}}) {
        plugged.board.SetBoardType(c.kind);
        plugged.board.SetPortFlagByte(&c.portFlags);
        EXPECT_EQ(plugged.board.CalcFrameBufferCount(&c.blocks), c.frames) << int(c.kind) << " " << c.blocks;
    }
}

TEST(KiteBoardSizing, CaptureSizesAndFailedFetches)
{
    PluggedBoard plugged(kind::kite2);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(plugged.board.FPGACmdGetImageSize(&width, &height));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // The data size counts two bytes for each pixel, 614400 in all.
    EXPECT_EQ(plugged.board.FPGACmdGetDataSize(), 640u * 480u * 2u);
    plugged.kite.board->fail_fetch(0x85);
    plugged.kite.board->fail_fetch(0x94);
    // Both calls return the number itself, so a failed fetch shows as a special value: 0 for the
    // data size, all ones for 0x94.
    EXPECT_EQ(plugged.board.FPGACmdGetDataSize(), 0u);
    EXPECT_EQ(plugged.board.FPGACmdGetValue94(), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// Reads of the parameter family: the answer of the board, what the
// operation makes of it, and what it gives when the fetch fails.
TEST(KiteBoardReads, UnpackTheAnswerAndFailCleanly)
{
    PluggedBoard plugged(kind::kite3);
    auto& kite = *plugged.kite.board;
    auto& board = plugged.board;
    // Four different bytes, each with its top bit set, so a swapped order or a sign-extended byte
    // would change the results.
    const std::array<std::uint8_t, 4> d{0x81, 0x92, 0xA3, 0xB4};
    for (std::uint8_t command : {0x94, 0x95, 0x9A, 0x9B, 0xA0, 0xA7, 0xAA, 0xAE, 0xAF, 0xBB, 0xBF, 0xC0}) {
        kite.set_answer(0, command, d);
    }
    // The first byte is the highest. 0x94 uses three bytes of the answer and 0x95 all four.
    EXPECT_EQ(board.FPGACmdGetValue94(), 0x8192A3u);
    EXPECT_EQ(board.FPGACmdGetValue95(), 0x8192A3B4u);
    EXPECT_EQ(board.FPGACmdGetParam9A(), 0x81);
    EXPECT_EQ(board.FPGACmdGetParam9B(), 0xA3);
    std::uint32_t flags[5] = {};
    ASSERT_TRUE(board.FPGACmdGetFlagsA0(&flags[0], &flags[1], &flags[2], &flags[3], &flags[4]));
    EXPECT_EQ(std::vector<std::uint32_t>(flags, flags + 5), (std::vector<std::uint32_t>{1, 0, 0, 0, 1}));
    std::uint32_t value = 0;
    std::uint32_t second = 0;
    ASSERT_TRUE(board.FPGACmdGetValueA7(&value));
    EXPECT_EQ(value, 0x8192A3B4u);
    ASSERT_TRUE(board.FPGACmdGetValueAA(&value, &second));
    EXPECT_EQ(value, 0x8192u);
    EXPECT_EQ(second, 0xA3B4u);
    std::uint8_t first = 0;
    std::uint8_t low = 0;
    ASSERT_TRUE(board.FPGACmdGetValueAE(&first, &low));
    EXPECT_EQ(first, 0x81);
    EXPECT_EQ(low, 0x92);
    std::uint16_t word = 0;
    ASSERT_TRUE(board.FPGACmdGetValueAF(&word, &low, &value));
    EXPECT_EQ(word, 0x8192);
    // 0x14 is the low five bits of the last byte, 0xB4.
    EXPECT_EQ(low, 0x14);
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(board.FPGACmdGetValueBB(&word));
    EXPECT_EQ(word, 0x8192);
    ASSERT_TRUE(board.FPGACmdGetParamC0(&first));
    EXPECT_EQ(first, 0x81);

    // Calls that return the value signal a failed fetch with all ones for 0x94 and 0x95, but with
    // 0 for 0x9A and 0x9B. Calls with an output pointer return false and leave the target as it
    // was, here 7.
    for (std::uint8_t command : {0x94, 0x95, 0x9A, 0x9B, 0xA7, 0xBF}) kite.fail_fetch(command);
    EXPECT_EQ(board.FPGACmdGetValue94(), 0xFFFFFFFFu);
    EXPECT_EQ(board.FPGACmdGetValue95(), 0xFFFFFFFFu);
    EXPECT_EQ(board.FPGACmdGetParam9A(), 0);
    EXPECT_EQ(board.FPGACmdGetParam9B(), 0);
    value = 7;
    EXPECT_FALSE(board.FPGACmdGetValueA7(&value));
    EXPECT_FALSE(board.FPGACmdGetValueBF(&value));
    EXPECT_EQ(value, 7u);

    board.SetBoardType(kind::kite1);  // outside the kinds of 0x9A and 0xAE
    EXPECT_EQ(board.FPGACmdGetParam9A(), 0);
    first = 5;
    EXPECT_TRUE(board.FPGACmdGetValueAE(&first, &low));
    // The board would still answer 0x81, so the 5 shows that the call succeeds on this kind
    // without storing a value.
    EXPECT_EQ(first, 5);
}

// Which kinds each capability feature names; the even features are the
// complements of the odd ones before them.
TEST(KiteBoardCapability, FeatureTable)
{
    // 255 is what detection gives for an unknown board. It is in no odd feature, so the even ones
    // hold for it.
    const std::vector<std::uint32_t> kinds{2, 3, 4, 5, 6, 7, 8, 16, 17, 80, 255};
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> features{{1, {3, 4, 5, 6, 7, 8, 80}},
                                                                                     {3, {3, 4, 5, 6, 7, 8, 17, 80}},
                                                                                     {5, {4, 6, 7, 80}},
                                                                                     {7, {3, 5, 8}},
                                                                                     {9, {3, 8}},
                                                                                     {11, {5}},
                                                                                     {13, {5, 6, 7, 80}},
                                                                                     {15, {80}}};
    // No device path is selected, because the result depends on the board type set below and needs
    // no request.
    CBoardModule board;
    for (const auto& [feature, members] : features) {
        for (const auto kind : kinds) {
            board.SetBoardType(kind);
            // Feature 9, for example, lists 3 and 8: kind 3 has feature 9 but not 10, and kind 4
            // has 10 but not 9.
            const bool member = std::find(members.begin(), members.end(), kind) != members.end();
            EXPECT_EQ(board.IsSupported(feature), member) << feature << " " << kind;
            EXPECT_EQ(board.IsSupported(feature + 1), !member) << feature + 1 << " " << kind;
            // 20 is in no row of the table and counts as supported for each kind tried.
            EXPECT_TRUE(board.IsSupported(20));
        }
    }
}

}  // namespace
