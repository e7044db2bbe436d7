/*
 * Runs board operations against a simulated board and compares both the returned bool and the
 * exact list of records the board received. Each table row gives a board kind, a preparation, an
 * operation and what is expected of it. One parameterized test plugs in a new board for each row,
 * prepares it, clears the journal, runs the operation and compares. Records sent during the
 * preparation therefore do not count, but the state they leave in the board object still shapes
 * the expected list. Small builders produce the longer record sequences of broadcasts and bridge
 * bursts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BoardFixture.h"

namespace {

using kite_board_testing::PluggedBoard;
using kite_board_testing::SelectDvi;
using kite_testing::Record;
using sim::kite_record;
namespace kind = sim::kite_kind;

// One operation on a board of one kind: its result and the records the
// board saw, in order (an empty list: nothing sent).
struct CommandCase
{
    // Becomes the last part of the test name, so it has to be unique in the table and may hold
    // only letters, digits and underscores; googletest rejects other names.
    std::string name;
    std::uint8_t kind;
    std::function<void(CBoardModule&, sim::kite_board&)> prepare;  // before the journal is cleared
    // Gets the board object but not the simulator, so simulated answers have to be set in prepare.
    std::function<bool(CBoardModule&)> operation;
    // Compared with the value of the whole operation, which may join several calls and getter
    // checks with &&. A false can then come from a getter as well as from a command.
    bool result;
    // Compared as a whole, so a missing, additional or reordered record fails the case.
    std::vector<kite_record> records;
};

// Googletest finds this function by argument-dependent lookup, so it must stay in the namespace of
// CommandCase. Without it a failure message would show the raw bytes of the struct instead of the
// case name.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// The records of a broadcast on a board with four FPGA addresses: each address is selected with
// 0x38 and then gets the same record, eight records in all. Addresses count from 0 and channels
// from 1, so channel 2 is address 1.
std::vector<kite_record> Broadcast(const kite_record& record)
{
    std::vector<kite_record> records;
    for (std::uint8_t address = 0; address < 4; ++address) {
        records.push_back(Record(0x38, address));
        records.push_back(record);
    }
    return records;
}

// Strings record lists together in the order given. It builds a new vector, so a caller may pass a
// list and assign the result back to that same list, as F1Broadcast does.
std::vector<kite_record> Join(std::initializer_list<std::vector<kite_record>> parts)
{
    std::vector<kite_record> records;
    for (const auto& part : parts) records.insert(records.end(), part.begin(), part.end());
    return records;
}

// DVI channel 1 is selected already; `alternate` is the second byte of the
// 0x3D selections.
std::vector<kite_record> F1Broadcast(const kite_record& record, std::uint8_t alternate = 0)
{
    // Channel 1 gets the record without a selection in front of it. The sequence ends with channel
    // 4 selected, so a case whose command goes back to channel 1 has to add that selection itself,
    // as the one for 0xB4 does.
    std::vector<kite_record> records{record};
    for (std::uint8_t channel = 2; channel <= 4; ++channel) {
        // The braces around record make a list of one, since Join takes lists and not single
        // records.
        records = Join({records, SelectDvi(channel, alternate), {record}});
    }
    return records;
}

// The records for slave 0x34 followed by 62 data bytes: 63 bytes in 21 records of three, between
// the switch to address 0x11 and the return to address 0. It is written out apart from the code
// under test, so a change to the splitting there shows up here.
std::vector<kite_record> BridgeBurst63()
{
    std::vector<kite_record> records{Record(0x38, 0x11)};
    for (int i = 0; i < 21; ++i) {
        // Position of the record's first byte in the burst. The data bytes count up from 1 and the
        // slave takes position 0, so from position 1 on each byte equals its position.
        const std::uint8_t first = static_cast<std::uint8_t>(3 * i);
        // The last record, i == 20, carries bytes 60, 61 and 62 and the control 63 | 0x80 = 0xBF;
        // the 20 before it carry plain 63. Position 0 holds the slave 0x34 instead of a data byte.
        records.push_back(Record(0x66, i == 20 ? 0xBF : 63, first == 0 ? 0x34 : first, first + 1, first + 2));
    }
    records.push_back(Record(0x38, 0x00));
    return records;
}

// Fills the prepare field of cases that need none. The test calls prepare without checking it, and
// calling an empty std::function would throw std::bad_function_call.
void NoPreparation(CBoardModule&, sim::kite_board&) {}

// Builds the whole table before a board exists, which is why the rows hold callables that receive
// the board later instead of doing their work here.
std::vector<CommandCase> Cases()
{
    const auto withChannel = [](std::uint32_t channel) {
        // The channel is captured by value because withChannel has returned long before the test
        // runs the preparation. With channel 255 the cases for 0x64 and 0xC9 expect a broadcast,
        // while the capture command 0x86 is expected at address 0 alone.
        return [channel](CBoardModule& b, sim::kite_board&) { b.SetChannel(channel); };
    };
    // Brings a kite1 board into stream mode 2 by way of the version answer, as no setter for the
    // mode is used here. The case that uses it checks GetStreamMode() == 2 first, so a preparation
    // that no longer has this effect fails there and not in a puzzling record list.
    const auto kite1StreamMode2 = [](CBoardModule& b, sim::kite_board& kite) {
        // The answer must be in place before the version is read below, since that read is what
        // takes it into the board object.
        kite.set_answer(0, 0x31, {'2', '3', '0', 'S'});
        std::string text;
        b.FPGACmdGetRTLVer(text, nullptr);
        // Set last, so the operation runs as kite1 whatever the version query does to the board
        // type.
        b.SetBoardType(kind::kite1);
    };
    // Holds 62 bytes, the most data the I2C bridge burst accepts. The cases that ask for 63 and 64
    // pass this same buffer and rely on the length being refused before the data is read; with the
    // check placed later they would read past the end.
    std::vector<std::uint8_t> burst(62);
    // Values 1 to 62 are all different, so a lost, doubled or swapped byte shows in the records.
    // BridgeBurst63 depends on this numbering.
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<std::uint8_t>(i + 1);
    // Stands for FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr): the parameters not given here are
    // expected as 0.
    const auto send64 = Record(0x64, 1, 1);
    // Two outcomes come with an empty record list and must be kept apart. True means there was
    // nothing to do, either because the command does not apply to the board kind, such as DVI stop
    // on kite3, or because the state is already right, such as selecting the current address.
    // False means the arguments were refused before anything was sent, such as five MIPI lanes.
    // Rows for both sides of a limit or of a board kind belong together: changing a gate or a
    // range usually touches more than one of them.
    return {
        {"Kite2Channel255BroadcastAndItsRepeat", kind::kite2, withChannel(255),
         [](CBoardModule& b) {
             // The second broadcast must send all four address selections again, so sixteen
             // records are expected. The && also means that a failed first call leaves the second
             // one out.
             return b.FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr) && b.FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr);
         },
         true, Join({Broadcast(send64), Broadcast(send64)})},
        {"Kite2Channel0SendsOnce",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr); },
         true,
         {send64}},
        {"KiteF1BroadcastSelectsEachDviChannel", kind::f1, [](CBoardModule& b, sim::kite_board&) { b.SetF1Channel(0); },
         [](CBoardModule& b) { return b.FPGACmdSendAll(0x60, 1, 0, 0, 0, nullptr); }, true,
         F1Broadcast(Record(0x60, 1))},
        {"SetFpgaAddrOfTheSelectedChannelSendsNothing",
         kind::kite2,
         withChannel(2),
         [](CBoardModule& b) { return b.FPGACmdSetFpgaAddr(2); },
         true,
         {}},
        {"SetFpgaAddrOutOfRange",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSetFpgaAddr(0) && b.FPGACmdSetFpgaAddr(5); },
         true,
         {}},
        {"LegacyBoardIgnoresSetFpgaAddr",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSetFpgaAddr(2); },
         true,
         {}},
        {"SelectExtFpgaAddrTwiceSendsOnce",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.SelectExtFpgaAddr() && b.SelectExtFpgaAddrB(); },
         true,
         {Record(0x38, 0x11)}},
        {"RestoreFpgaAddr5IsRefused",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.RestoreFpgaAddr(5); },
         false,
         {}},
        {"RestoreFpgaAddr19",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.RestoreFpgaAddr(19); },
         true,
         {Record(0x38, 19)}},
        {"SaveChannelWithChannel0",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.SaveChannel(); },
         false,
         {}},
        {"SaveBroadcastRestoreBringsBackChannel2", kind::kite2, withChannel(2),
         [](CBoardModule& b) {
             // The broadcast ends at address 3, so RestoreChannel has to send 0x38 with 1, the
             // address of channel 2. The SaveChannel before it needs the channel set in the
             // preparation: with channel 0 it returns false, as the case above expects.
             return b.SaveChannel() && b.FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr) && b.RestoreChannel() &&
                    b.GetChannel() == 2;
         },
         true, Join({Broadcast(send64), {Record(0x38, 1)}})},
        {"MipiFourLanesTenBitsPhaseControl",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) {
             // The getters check what the command stored besides what it sent: interface mode 4,
             // and not two lanes after a call with four.
             return b.FPGACmdModeMIPI(0x20, 4, 0, 10, 1, 0) && b.GetInterfaceMode() == 4 && !b.IsMipiTwoLane();
         },
         true,
         {Record(0x45, 0x80, 0x03, 0x20, 0x10)}},
        {"MipiFiveLanes",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeMIPI(0x20, 5, 0, 10, 1, 0); },
         false,
         {}},
        {"MipiWidth18",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeMIPI(0x20, 4, 0, 18, 1, 0); },
         false,
         {}},
        {"LvdsOnKite1SendsOnlyTheFlagBits",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeLVDS(0x20, 1, 1, 1, 12, 4) && b.GetInterfaceMode() == 0; },
         true,
         {Record(0x41, 0x03, 0x00, 0x20)}},
        {"LvdsOnKite2",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeLVDS(0x20, 1, 0, 1, 12, 4); },
         true,
         {Record(0x41, 0x31, 0x02, 0x20)}},
        {"SmiaOnKite2IsNotApplicable",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeSMIA(0x20, 1, 1) && b.GetInterfaceMode() == 8; },
         true,
         {}},
        {"SmiaOnKite1",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeSMIA(0x20, 1, 0) && b.GetInterfaceMode() == 1; },
         true,
         {Record(0x42, 0x01, 0, 0x20)}},
        {"AvFormatOnKite1IsNotAvailable",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeAVFormat(0x20, 2, 1, 12, 1, 1); },
         true,
         {}},
        {"AvFormatOnKite2WithAnOlderRtlSendsFlagAAsZero",
         kind::kite2,
         [](CBoardModule& b, sim::kite_board& kite) {
             // Answers the version query at address 0 with 229 instead of 230. With it the first
             // parameter of 0x46 is expected as 0x00, where the next case, with the same
             // arguments, expects 0x02.
             kite.set_answer(0, 0x31, {'2', '2', '9', 'V'});
             std::string text;
             // Reads the version during the preparation, so that the board object already knows it
             // when the mode command runs.
             b.FPGACmdGetRTLVer(text, nullptr);
         },
         [](CBoardModule& b) { return b.FPGACmdModeAVFormat(0x20, 2, 0, 10, 1, 0); },
         true,
         {Record(0x46, 0x00, 0x01, 0x20)}},
        {"AvFormatOnKite2WithRtl230",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) {
             // Here the version is read as part of the operation, yet only the 0x46 record is
             // expected: the query does not appear among the records. No answer is set, so the
             // version is the one the simulator gives by itself.
             std::string text;
             return b.FPGACmdGetRTLVer(text, nullptr) && b.FPGACmdModeAVFormat(0x20, 2, 0, 10, 1, 0);
         },
         true,
         {Record(0x46, 0x02, 0x01, 0x20)}},
        {"AvFormatOnKite3",
         kind::kite3,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeAVFormat(0x20, 2, 1, 12, 1, 1) && b.GetInterfaceMode() == 6; },
         true,
         {Record(0x46, 0xA3, 0x01, 0x20)}},
        {"ExtClockOnKite3",
         kind::kite3,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeChangeExtClock(1); },
         true,
         {Record(0x40, 0x80, 0)}},
        {"DviStopOnKite3IsNotApplicable",
         kind::kite3,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeChangeDviStop(1); },
         true,
         {}},
        {"PortControlOnKite2",
         kind::kite2,
         [](CBoardModule& b, sim::kite_board&) { b.SetPortFlags(1, 0, 1, 0); },
         [](CBoardModule& b) { return b.FPGACmdSetPortControl(1, 0, 1, 1); },
         true,
         {Record(0x3C, 0x51, 0x2D)}},
        {"CropConvertedOnKite1",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) {
             // On kite1 the arguments 8 and 23 turn into 10 and 38, and both the records (0x0A,
             // 0x26) and the getters must show the converted values. The arguments 0 and 9 go out
             // unchanged. The next case sends the same call on kite2, where 8 and 23 stay as they
             // are (0x08, 0x17).
             return b.FPGACmdCrop(8, 0, 23, 9, 1, 10) && b.GetCropValue(1) == 10 && b.GetCropValue(2) == 38;
         },
         true,
         {Record(0x4B, 0x00, 0x0A, 0x00, 0x00), Record(0x4C, 0x00, 0x26, 0x00, 0x09)}},
        {"CropUnchangedOnKite2",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdCrop(8, 0, 23, 9, 1, 10); },
         true,
         {Record(0x4B, 0x00, 0x08, 0x00, 0x00), Record(0x4C, 0x00, 0x17, 0x00, 0x09)}},
        {"CaptureStopOnKite1SendsZero",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdCaptureControl(0x21); },
         true,
         {Record(0x86, 0)}},
        {"CaptureOnKite2WithChannel255GoesToChannel1",
         kind::kite2,
         withChannel(255),
         [](CBoardModule& b) { return b.FPGACmdCaptureControl(0x20); },
         true,
         {Record(0x38, 0), Record(0x86, 0x20)}},
        {"CamSetTarget9",
         kind::meridian_cam,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdCamSetTarget(9); },
         false,
         {}},
        {"CamCtrlUsesTheTarget",
         kind::meridian_cam,
         [](CBoardModule& b, sim::kite_board&) { b.FPGACmdCamSetTarget(7); },
         [](CBoardModule& b) { return b.FPGACmdCamCtrl10(); },
         true,
         {Record(0x20, 0x10, 0, 0, 7)}},
        {"CamSetDateTime",
         kind::meridian_cam,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdCamSetDateTime(24, 2, 30, 12, 0, 0); },
         true,
         {Record(0x23, 0, 24, 2, 30), Record(0x23, 1, 12, 0, 0)}},
        {"CamSetDateTimeOnKite2IsNotApplicable",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdCamSetDateTime(24, 13, 30, 12, 0, 0); },
         true,
         {}},
        {"PowerSwitchRail5",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdPowerSwitch(5, 1); },
         false,
         {}},
        {"PowerSwitchRail2",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdPowerSwitch(2, 1); },
         true,
         {Record(0x64, 2, 1)}},
        {"ParamA5Clamped",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdParamA5(0x1234567); },
         true,
         {Record(0xA5, 0xFF, 0xFF, 0xFF)}},
        {"ParamA6OutOfRangeSendsZero",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdParamA6(7); },
         true,
         {Record(0xA6, 0)}},
        {"SizeB6B7",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSetSizeB6B7(1920, 1080, 1920, 1080); },
         true,
         {Record(0xB6, 0x07, 0x7F, 0x04, 0x37), Record(0xB7, 0x07, 0x7F, 0x04, 0x37)}},
        {"ResetSwitchOnKite1WithStreamMode2",
         kind::kite1,
         kite1StreamMode2,
         [](CBoardModule& b) { return b.GetStreamMode() == 2 && b.FPGACmdResetSwitch(1, 0); },
         true,
         {Record(0x6C, 1, 0x7A), Record(0x6C, 1, 0x76)}},
        {"ResetSwitchThroughTheBridge",
         kind::kite2,
         [](CBoardModule& b, sim::kite_board&) {
             // With this flag set and the extension FPGA selected, the reset switch is expected as
             // a single 0x39 record, not as the pair of 0x6C records of the case before.
             b.SetBridgeResetFlag(1);
             // Sends its own 0x38 record, which is gone from the journal when the operation starts
             // and so is missing from the expected list.
             b.SelectExtFpgaAddr();
         },
         [](CBoardModule& b) { return b.FPGACmdResetSwitch(2, 1); },
         true,
         {Record(0x39, 2)}},
        {"SerialBridgeI2CWrite",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdOC_I2CWrite(0x34, 0x3007, 0x5A); },
         true,
         {Record(0x38, 0x11), Record(0x66, 0x04, 0x34, 0x30, 0x07), Record(0x66, 0x84, 0x5A, 0, 0),
          Record(0x38, 0x00)}},
        {"SerialBridge63ByteBurst", kind::kite2, NoPreparation,
         [burst](CBoardModule& b) { return b.FPGACmdOC_I2CWriteBurst(0x34, burst.data(), 62); }, true, BridgeBurst63()},
        {"SerialBridgeBurstOf63DataBytesIsRefused",
         kind::kite2,
         NoPreparation,
         [burst](CBoardModule& b) { return b.FPGACmdOC_I2CWriteBurst(0x34, burst.data(), 63); },
         false,
         {}},
        {"SpiWriteBurst64IsRefused",
         kind::kite2,
         NoPreparation,
         [burst](CBoardModule& b) { return b.FPGACmdOC_SPIWriteBurst(burst.data(), 64); },
         false,
         {}},
        {"SpiWriteBurst0SwitchesOnly",
         kind::kite2,
         NoPreparation,
         [burst](CBoardModule& b) { return b.FPGACmdOC_SPIWriteBurst(burst.data(), 0); },
         true,
         {Record(0x38, 0x11), Record(0x38, 0x00)}},
        {"SpiWrite8WithoutChipId",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdOC_SPIWrite8(0, 0x12, 0x34); },
         true,
         {Record(0x38, 0x11), Record(0x67, 0x82, 0x12, 0x34, 0), Record(0x38, 0x00)}},
        {"ThreeWireBitReversal",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSPIWrite(0x01, 0x80, 0x0F, 0xF0); },
         true,
         {Record(0x65, 0x80, 0x01, 0xF0, 0x0F)}},
        {"I2CTransferLength0",
         kind::kite2,
         NoPreparation,
         [burst](CBoardModule& b) { return b.I2CTransfer(0x20, burst.data(), 0); },
         false,
         {}},
        {"I2CTransferLength61",
         kind::kite2,
         NoPreparation,
         [burst](CBoardModule& b) { return b.I2CTransfer(0x20, burst.data(), 61); },
         false,
         {}},
        {"UnitQuadOnKiteF1",
         kind::f1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdUnit1Quad(0x0102, 0x0304, 0x0506, 0x0708, 3); },
         true,
         {Record(0x71, 1, 1, 2, 3), Record(0x71, 2, 3, 4, 3), Record(0x71, 3, 5, 6, 3), Record(0x71, 4, 7, 8, 3)}},
        {"UnitOnLegacyBoardIsNotApplicable",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdUnit0Sub06(1); },
         true,
         {}},
        {"SelectLegacyOutputValue2WithStreamMode0",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSelectLegacyOutput(2); },
         false,
         {}},
        {"SelectLegacyOutputOnKite1",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSelectLegacyOutput(1); },
         true,
         {Record(0x40, 1)}},
        {"OutputOptionsClearTheDviStopOptionOutsideTheMiniFamily",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSetOutputOptions(1, 0, 1); },
         true,
         {Record(0x40, 0x50, 0)}},
        {"DviStopOnKiteMini",
         kind::mini,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeChangeDviStop(1) && b.FPGACmdModeChangeExtClock(1); },
         true,
         {Record(0x40, 0x02, 0), Record(0x40, 0x82, 0)}},
        {"ModeCommitWaitsAfterItsRecord",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeCommit(1, 1); },
         true,
         {Record(0x66, 1, 0, 0)}},
        {"ParallelOnKite2",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) {
             // The arguments 0x20, 7 and 12 appear in the record as whole bytes, which leaves 0xB5
             // as the one byte for the eight flags between them. A width of 12 is accepted here;
             // the next case has the same arguments with width 32 and is refused.
             return b.FPGACmdModePara(0x20, 7, 1, 0, 1, 0, 0, 1, 0, 1, 12) && b.GetInterfaceMode() == 2;
         },
         true,
         {Record(0x43, 0xB5, 7, 0x20, 12)}},
        {"ParallelWidth32",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModePara(0x20, 7, 1, 0, 1, 0, 0, 1, 0, 1, 32); },
         false,
         {}},
        {"SlvsecOnKiteF1",
         kind::f1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeSLVSEC(1, 12, 1, 8, 0x1A) && b.FPGACmdSlvsecOption5(7); },
         true,
         {Record(0x47, 0x91, 0x04, 0x34), Record(0x47, 0x91, 0x64, 0x34)}},
        {"SlvsecOnKite2IsNotApplicable",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeSLVSEC(1, 12, 1, 8, 0x1A); },
         true,
         {}},
        {"AvcisOnKite2",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModeAVCIS(1, 0, 1, 0) && b.GetInterfaceMode() == 5; },
         true,
         {Record(0xD4, 0x09)}},
        {"PlvdsIsNotSupported",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdModePLVDS(); },
         false,
         {}},
        {"ClockExPacking",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdClockEx(0x12, 0xFF, 1, 0x34); },
         true,
         {Record(0x63, 0xFF, 0x12, 0xFF, 0x34)}},
        {"PllClockCtrlPacking",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdPllClockCtrl(0x1F, 0x2, 3, 4, 0xFF, 1); },
         true,
         {Record(0x90, 0xF2, 3, 4, 0xFF)}},
        {"PowerRailTimingAndOnTiming",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdPowerRailTiming(3, 9) && b.FPGACmdPowerOnTiming(1, 2, 3, 4); },
         true,
         {Record(0x64, 0xE3, 0, 0, 9), Record(0xD1, 4, 1, 2, 3)}},
        {"SensorResetOnKite1DropsTheSecondFlag",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSensorReset(1, 1); },
         true,
         {Record(0x60, 1)}},
        {"SensorResetOnKite2",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSensorReset(1, 1); },
         true,
         {Record(0x60, 3)}},
        {"Param75Packing",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdParam75(1, 0, 1, 3, 0, 1, 1, 2, 3, 4, 1, 2, 3, 0); },
         true,
         {Record(0x75, 0xF5, 0x21, 0x43, 0x39)}},
        {"AvfmtDataPhasePacking",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdAvfmtDataPhase(1, 2, 3, 0x3F, 1, 2, 3, 0); },
         true,
         {Record(0x91, 0x41, 0x82, 0xC3, 0x3F)}},
        {"Param93LowByteFirst",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdParam93(0x1234); },
         true,
         {Record(0x93, 0x34, 0x12)}},
        {"ParamABZeroFlag",
         kind::kite3,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdParamAB(0x01020304, 1) && b.FPGACmdParamAB(0x01020304, 0); },
         true,
         {Record(0xAB, 0, 0, 0, 0), Record(0xAB, 1, 2, 3, 4)}},
        {"ParamABOnKiteMiniIsNotApplicable",
         kind::mini,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdParamAB(1, 0); },
         true,
         {}},
        {"ChannelParamC7OnChannel3",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdChannelParamC7(3, 0xABCD, 0xFFFF); },
         true,
         {Record(0x38, 2), Record(0xC7, 0x0B, 0xCD, 0x03, 0xFF)}},
        {"F1ParamC7OnDviChannel2AndBack", kind::f1, NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdF1ParamC7(2, 0x123, 0x45); }, true,
         Join({SelectDvi(2), {Record(0xC7, 0x01, 0x23, 0x00, 0x45)}, SelectDvi(1)})},
        {"DviWriteF1OnDviChannel4AndBack", kind::f1, NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdDviWriteF1(4, 0x12, 0x34, 0x56); }, true,
         Join({SelectDvi(4), {Record(0xC8, 0x12, 0x34, 0x56)}, SelectDvi(1)})},
        {"DviWrite16Broadcast", kind::kite2, withChannel(255),
         [](CBoardModule& b) { return b.FPGACmdDviWrite16(0x12, 0x34, 0xABCD); }, true,
         Broadcast(Record(0xC9, 0x12, 0x34, 0xAB, 0xCD))},
        {"BulkTargetAndWriteSizeGoToChannel1",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSetBulkTarget(2, 0x123456) && b.FPGACmdSetBulkWriteSize(256); },
         true,
         {Record(0x38, 0), Record(0xCA, 2, 0x12, 0x34, 0x56), Record(0x8C, 0, 0, 1, 0)}},
        {"ParamB4OnKiteF1", kind::f1, NoPreparation, [](CBoardModule& b) { return b.FPGACmdParamB4(1, 0x1FF); }, true,
         Join({F1Broadcast(Record(0xB4, 1, 0xFF)), SelectDvi(1)})},
        {"ParamB4OnKite2IsNotApplicable",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdParamB4(1, 3) && b.GetParamB4Value() == 2; },
         true,
         {}},
        {"LegacyControlOnKite1",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdLegacyControl(1) && b.FPGACmdLegacyParam61(1); },
         true,
         {Record(0x82, 1), Record(0x61, 0)}},
        {"RawWriteAndWriteWithoutWait",
         kind::kite2,
         NoPreparation,
         [](CBoardModule& b) {
             // Four different parameter values, so a swapped pair would show in the records.
             const std::uint8_t c = 0x5E, p[4] = {1, 2, 3, 4};
             // The two calls take their parameters differently, one pointer for each byte against
             // one pointer to four bytes, but must give records of the same form. The command
             // bytes 0x5E and 0x5F tell them apart in the list.
             return b.FPGACmdRawWrite(&c, &p[0], &p[1], &p[2], &p[3]) && b.FPGACmdWrite(0x5F, p);
         },
         true,
         {Record(0x5E, 1, 2, 3, 4), Record(0x5F, 1, 2, 3, 4)}},
        {"DviChannelModeOnKiteF1",
         kind::f1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSetDviChannelMode(1); },
         true,
         {Record(0x3D, 8), Record(0x3D, 9), Record(0x3D, 10), Record(0x3D, 11), Record(0x3D, 8)}},
        {"SdramResetOnKite1",
         kind::kite1,
         NoPreparation,
         [](CBoardModule& b) { return b.FPGACmdSDRAMReset(); },
         true,
         {Record(0x67, 0), Record(0x67, 1)}},
        {"ParamB8OnKiteF1EntersAndLeavesTheAlternateMode", kind::f1,
         [](CBoardModule& b, sim::kite_board&) {
             // Only bit 3 is set, so flag 3 becomes 1 and the other seven become 0, whatever a new
             // board holds. The operation then makes both calls in one case, since the second one
             // depends on the mode the first one entered: the selections carry 14 as their second
             // byte until the very end, where the channels are selected once more with 0.
             const std::uint8_t flags = 0x08;  // port flag 3
             // Only stores the flags and sends nothing, so the first records of the case come from
             // the operation itself.
             b.SetPortFlagByte(&flags);
         },
         [](CBoardModule& b) { return b.FPGACmdParamB8(1, 0, 0, 0) && b.FPGACmdParamB8(0, 0, 0, 0); }, true,
         Join(
             {{Record(0x3D, 0, 14), Record(0x3D, 1, 14), Record(0x3D, 2, 14), Record(0x3D, 3, 14), Record(0x3D, 0, 14)},
              F1Broadcast(Record(0xB8, 1), 14),
              {Record(0x3D, 0, 14), Record(0xC8, 0x02, 0x01, 0)},
              F1Broadcast(Record(0xB8, 0), 14),
              {Record(0x3D, 0, 14), Record(0xC8, 0x02, 0x01, 0), Record(0x3D, 0, 0), Record(0x3D, 1, 0),
               Record(0x3D, 2, 0), Record(0x3D, 3, 0), Record(0x3D, 0, 0)}})},
    };
}

// Empty on purpose: each test makes its own board in the body, because the board kind is known
// only from the parameter.
class BoardCommandTable : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(BoardCommandTable, ResultAndRecords)
{
    const auto& c = GetParam();
    // A new board for each case, so stored options, flags, channel and version from one row cannot
    // reach the next, and rows can be added, moved or run alone.
    PluggedBoard plugged(c.kind);
    c.prepare(plugged.board, *plugged.kite.board);
    // Must stand between the preparation and the operation. Earlier, the records of the
    // preparation would count as the operation's; later, the operation's own records would be
    // lost.
    plugged.kite.board->clear_events();
    // The operation runs here, so this line has to come before the comparison of the records.
    // EXPECT lets the test go on after a wrong result, and the records then help to explain it.
    EXPECT_EQ(c.operation(plugged.board), c.result);
    EXPECT_EQ(plugged.kite.board->records(), c.records);
}

// ValuesIn copies the cases, so the temporary table may go away. The last argument names each test
// after its case; without it googletest would number them, and the numbers would shift whenever a
// row is inserted.
INSTANTIATE_TEST_SUITE_P(Kite, BoardCommandTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
