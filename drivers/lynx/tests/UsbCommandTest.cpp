/*
 * Sends commands through CUSBModule to simulated boards and compares the packets that arrive, the
 * values read back and the messages logged. The tests plug a PluggedLynx, take a module from it
 * and, for the failure cases, arm the board or the bus to fail a chosen step. The module remembers
 * the target it last selected, and recorded commands and messages pile up within a test, so the
 * order of calls decides what is expected.
 */
#include <functional>
#include <string>
#include <vector>

#include "LynxSimTest.h"

namespace {

using lynx_testing::FirmwareMode;
using lynx_testing::LynxSimTest;
using lynx_testing::PluggedLynx;
using tq::usb::fault_action;
using tq::usb::transfer_kind;

using LynxUsbCommands = LynxSimTest;

std::vector<std::uint8_t> Head(std::initializer_list<std::uint8_t> bytes)
{
    std::vector<std::uint8_t> packet(lynx::kCommandPacketSize, 0);
    std::copy(bytes.begin(), bytes.end(), packet.begin());
    return packet;
}

// Every packet is 512 bytes, zero past the bytes its command sets.
TEST_F(LynxUsbCommands, PacketBytesOfTheFiveCommands)
{
    struct Case
    {
        const char* name;
        std::function<bool(CUSBModule&)> run;
        std::vector<std::uint8_t> packet;
    };
    std::uint8_t out = 0;
    // The first byte of each packet counts the bytes the command sets, itself included, and the
    // third is the command code: the read sets 8 bytes and carries 0x24. A register address goes
    // out high byte first, 0x3170 as 0x31, 0x70. The two selections name different targets, so
    // both are sent though neither is forced.
    const std::vector<Case> cases{
        {"I2CRead16", [&](CUSBModule& m) { return m.I2CRead16(3, 0x1A, 0x3170, &out); },
         Head({0x08, 0x00, 0x24, 0x03, 0x1A, 0x31, 0x70, 0x01})},
        {"I2CWrite16", [&](CUSBModule& m) { return m.I2CWrite16(0, 0x20, 0x3170, 0xAB, &out); },
         Head({0x08, 0x00, 0x22, 0x00, 0x20, 0x31, 0x70, 0xAB})},
        {"SetI2CBusy sensor", [](CUSBModule& m) { return m.SetI2CBusy(0x1A, false); },
         Head({0x0A, 0x00, 0x31, 0x01, 0x01, 0x00, 0x00, 0x64, 0x03, 0xE8})},
        {"SetI2CBusy FPGA", [](CUSBModule& m) { return m.SetI2CBusy(0x20, false); },
         Head({0x0A, 0x00, 0x31, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"SetI2CSetting", [](CUSBModule& m) { return m.SetI2CSetting(0x20); },
         Head({0x07, 0x00, 0x20, 0x01, 0x20, 0x00, 0x01})},
        {"GetFirmwareVer", [&](CUSBModule& m) { return m.GetFirmwareVer(&out, false); }, Head({0x03, 0x00, 0x00})},
    };
    PluggedLynx lynx;
    auto usb = lynx.Module();
    for (const auto& c : cases) {
        // One board collects the packets of all cases, so the count taken before the call shows
        // that exactly one was added. The command's own result is dropped, as the bytes are what
        // is compared.
        const auto before = lynx.Packets().size();
        c.run(*usb);
        const auto packets = lynx.Packets();
        ASSERT_EQ(packets.size(), before + 1) << c.name;
        EXPECT_EQ(packets.back(), c.packet) << c.name;
    }
}

TEST_F(LynxUsbCommands, TargetIsSelectedOnlyWhenItChanges)
{
    PluggedLynx lynx;
    auto usb = lynx.Module();
    std::uint8_t value = 0;
    ASSERT_TRUE(usb->FpgaRead(0x1000, &value));
    ASSERT_TRUE(usb->FpgaRead(0x1000, &value));
    EXPECT_EQ(value, 0x21);  // the FPGA version
    EXPECT_EQ(lynx.Commands(), (std::vector<std::uint8_t>{0x31, 0x24, 0x24}));

    // Each of the next three accesses goes to the other target than the one before, so a selection
    // 0x31 precedes each 0x24 or 0x22. That makes three pairs after the first three commands, then
    // the forced selection: ten commands in all.
    ASSERT_TRUE(usb->SensorRead(0x0010, &value));
    ASSERT_TRUE(usb->FpgaWrite(0x0123, 0x44));
    ASSERT_TRUE(usb->SensorWrite(0x0010, 0x55));
    ASSERT_TRUE(usb->SetI2CBusy(0x1A, true));  // forced: sent although selected
    EXPECT_EQ(lynx.Commands(), (std::vector<std::uint8_t>{0x31, 0x24, 0x24, 0x31, 0x24, 0x31, 0x22, 0x31, 0x22, 0x31}));
    EXPECT_EQ(lynx.board->fpga_register(0x0123), 0x44);
    EXPECT_EQ(lynx.board->sensor_register(0x0010), 0x55);
}

// The LYNX100's sensor target byte is 0, the LYNX301's 1.
TEST_F(LynxUsbCommands, SensorSelectionCarriesTheBoardsTargetByte)
{
    PluggedLynx lynx(FirmwareMode(sim::lynx100_model));
    lynx.board->set_sensor_register(0x3000, 0x66);
    std::uint8_t value = 0;
    ASSERT_TRUE(lynx.Module()->SensorRead(0x3000, &value));
    EXPECT_EQ(value, 0x66);
    // The module has sent nothing before, so the first packet is the selection. Its byte 4 is the
    // target, which is 0x01 for the sensor in the packet table above.
    EXPECT_EQ(lynx.Packets().front()[4], 0x00);
}

TEST_F(LynxUsbCommands, StatusFailureLogsTheDetail)
{
    PluggedLynx lynx;
    lynx.board->set_fpga_register(0x3170, 0x5A);
    // Moves the simulated sensor away from the address the module reads it at. The FPGA still
    // answers and the selection still passes, so the second message names I2CRead16 and not
    // SetI2CBusy.
    lynx.board->set_sensor_slave(0x1B);
    auto usb = lynx.Module();
    std::uint8_t value = 0;
    EXPECT_TRUE(usb->FpgaRead(0x3170, &value));
    EXPECT_EQ(value, 0x5A);
    EXPECT_FALSE(usb->SensorRead(0x3170, &value));
    EXPECT_EQ(UsbMessages(), (std::vector<std::string>{"[ERROR] Receive Status Error : 0x11",
                                                       "[ERROR] SensorRead() I2CRead16 Error"}));
}

// A reply that never comes and one shorter than a packet both fail the
// exchange as an IN transfer error and reset both command pipes.
TEST_F(LynxUsbCommands, MissingOrShortReplyIsAnInTransferError)
{
    for (const auto action : {fault_action::timeout, fault_action::short_transfer}) {
        PluggedLynx lynx;
        auto usb = lynx.Module();
        // Selecting the FPGA beforehand leaves FpgaRead with a single exchange, its I2CRead16, so
        // the fault on the IN pipe hits that reply and not the one to a selection.
        ASSERT_TRUE(usb->SetI2CBusy(0x20, false));
        lynx.AddFault(transfer_kind::bulk_in, lynx::kCommandInPipe, action, 100);
        const auto since = tq::usb::sim_bus::instance().journal().last_sequence();
        std::uint8_t value = 0;
        EXPECT_FALSE(usb->FpgaRead(0x1000, &value));
        std::vector<std::uint8_t> resets;
        for (const auto& e : tq::usb::sim_bus::instance().journal().entries_after(since)) {
            if (e.kind == tq::usb::journal_kind::pipe_reset) resets.push_back(e.endpoint);
        }
        EXPECT_EQ(resets, (std::vector<std::uint8_t>{0x03, 0x84}));
        EXPECT_TRUE(usb->FpgaRead(0x1000, &value));
        EXPECT_EQ(value, 0x21);
    }
    EXPECT_EQ(UsbMessages(), (std::vector<std::string>{"[ERROR] IN Transfer", "[ERROR] FpgaRead() I2CRead16 Error",
                                                       "[ERROR] IN Transfer", "[ERROR] FpgaRead() I2CRead16 Error"}));
}

// A selection the board did not take is not remembered: the next access
// selects again instead of talking to the wrong target.
TEST_F(LynxUsbCommands, FailedSelectionIsSentAgain)
{
    PluggedLynx lynx;
    auto usb = lynx.Module();
    std::uint8_t value = 0;
    // The same selection fails in two ways. First the board gets 0x31 and answers with status
    // 0x13; then the OUT transfer fails and the board gets nothing. The third try selects and
    // reads, so the board sees 0x31, 0x31, 0x24.
    lynx.board->fail_command(0x31, 0x13, 1);
    EXPECT_FALSE(usb->FpgaRead(0x1000, &value));
    lynx.AddFault(transfer_kind::bulk_out, lynx::kCommandOutPipe, fault_action::fail);
    EXPECT_FALSE(usb->FpgaRead(0x1000, &value));
    EXPECT_TRUE(usb->FpgaRead(0x1000, &value));
    EXPECT_EQ(lynx.Commands(), (std::vector<std::uint8_t>{0x31, 0x31, 0x24}));
    EXPECT_EQ(value, 0x21);
    EXPECT_EQ(UsbMessages(), (std::vector<std::string>{"[ERROR] Receive Status Error : 0x13",
                                                       "[ERROR] FpgaRead() SetI2CBusy Error", "USB Control error.",
                                                       "[ERROR] OUT Transfer", "[ERROR] FpgaRead() SetI2CBusy Error"}));
}

// In boot mode the board takes no packet: the quiet query says so with
// nothing but its two opening lines.
TEST_F(LynxUsbCommands, QuietFirmwareQueryOnABootModeBoard)
{
    PluggedLynx lynx(sim::lynx_board_options{});
    auto usb = lynx.Module();
    std::uint8_t version = 0;
    EXPECT_FALSE(usb->GetFirmwareVer(&version, true));
    EXPECT_EQ(UsbMessages(), (std::vector<std::string>{"Get FW version Start", "[I2C-SEND] EP03:030000"}));
    EXPECT_FALSE(usb->GetFirmwareVer(&version, false));
    // The log still holds the two lines of the quiet query. The second query adds its own two
    // opening lines and then two error lines, at indexes 4 and 5.
    EXPECT_EQ(UsbMessages().size(), 6u);
    EXPECT_EQ(UsbMessages()[4], "USB Control error.");
    EXPECT_EQ(UsbMessages()[5], "[ERROR] OUT Transfer");
}

TEST_F(LynxUsbCommands, FirmwareQueryInFirmwareMode)
{
    PluggedLynx lynx;
    lynx.board->set_firmware_version(0x34);
    std::uint8_t version = 0;
    EXPECT_TRUE(lynx.Module()->GetFirmwareVer(&version, false));
    EXPECT_EQ(version, 0x34);
    EXPECT_EQ(UsbMessages(),
              (std::vector<std::string>{"Get FW version Start", "[I2C-SEND] EP03:030000", "Get FW version : OK"}));
    lynx.board->fail_command(0x00, 0x07, 1);
    EXPECT_FALSE(lynx.Module()->GetFirmwareVer(&version, false));
    EXPECT_EQ(UsbMessages().back(), "Error status = 0x07");
}

// Each device talks to its own board, found by its path.
TEST_F(LynxUsbCommands, TwoBoardsEachAnswerTheirOwnDevice)
{
    auto first = FirmwareMode();
    first.fpga_version = 0x31;
    auto second = FirmwareMode();
    second.fpga_version = 0x41;
    PluggedLynx a(first);
    PluggedLynx b(second);
    auto usbA = a.Module();
    auto usbB = b.Module();
    std::uint8_t valueA = 0;
    std::uint8_t valueB = 0;
    // The reads run in the reverse order of plugging, and each module still gets its own board's
    // version. Two commands a board, one selection and one read, show that neither module's
    // traffic reached the other board.
    ASSERT_TRUE(usbB->FpgaRead(0x1000, &valueB));
    ASSERT_TRUE(usbA->FpgaRead(0x1000, &valueA));
    EXPECT_EQ(valueA, 0x31);
    EXPECT_EQ(valueB, 0x41);
    EXPECT_EQ(a.Commands().size(), 2u);
    EXPECT_EQ(b.Commands().size(), 2u);
}

}  // namespace
