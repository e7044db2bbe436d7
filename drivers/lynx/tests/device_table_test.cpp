/*
 * Drives LynxDevice over a simulated board with tables of cases for its version texts, its bit
 * depth codes and the names it opens under. The fixture plugs the board and passes its path in the
 * device info, but leaves Open to the test, because the name given there selects the registers
 * used afterwards. Board, services and log last for a whole test, so faults are armed for one
 * command, and messages are compared from a mark or as a running total.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "LynxSimTest.h"
#include "lynx/LynxDevice.h"
#include "oniutil_testing/fake_driver_services.h"

namespace {

using lynx_testing::FirmwareMode;
using lynx_testing::LynxSimTest;
using lynx_testing::PluggedLynx;

constexpr std::uint8_t kGetFirmwareVer = 0x00;
constexpr std::uint8_t kI2CRead16 = 0x24;

// A device over its own simulated board, opened under a name of choice.
class LynxDeviceTable : public LynxSimTest
{
protected:
    // Members are built in declared order, so the board and the services exist when the body
    // creates the device from them, and the device is destroyed before either.
    explicit LynxDeviceTable(const sim::lynx_model& model = sim::lynx301_model) : lynx(FirmwareMode(model))
    {
        OniDeviceInfo info{};
        std::snprintf(info.uri, sizeof info.uri, "%s", lynx.path.c_str());
        device = std::make_unique<LynxDevice>(info, services.Services());
    }

    bool Open(const char* name) { return device->Open(tq::usb::lynx_interface_guid, name); }

    std::uint8_t BitDepthRegister() const
    {
        return lynx.board->fpga_register(lynx.board->model().bit_depth_register);
    }

    PluggedLynx lynx;
    oniutil::testing::FakeDriverServices services;
    std::unique_ptr<LynxDevice> device;
};

struct VersionCase
{
    bool firmwareFails;
    bool fpgaFails;
    const char* firmwareText;
    const char* fpgaText;
};

// A failed read still fills both texts: firmware 0, and the FPGA text
// repeating the firmware text.
TEST_F(LynxDeviceTable, HardwareVersionTextsWhenAReadFails)
{
    ASSERT_TRUE(Open("LYNX301"));
    // The texts are decimal: an FPGA version of 0x21 reads as 33. The FPGA is still read after the
    // firmware query failed, hence 0 and 33 in the second row.
    const VersionCase cases[] = {
        {false, false, "18", "33"}, {true, false, "0", "33"}, {false, true, "18", "18"}, {true, true, "0", "0"}};
    for (const auto& [firmwareFails, fpgaFails, firmwareText, fpgaText] : cases) {
        SCOPED_TRACE(std::string(firmwareText) + " " + fpgaText);
        // The fault is armed for one command, so this round's call uses it up and the next row
        // starts without it.
        if (firmwareFails) lynx.board->fail_command(kGetFirmwareVer, 0x11, 1);
        if (fpgaFails) lynx.board->fail_command(kI2CRead16, 0x11, 1);
        const auto before = log.MessagesOf("LYNXDevice").size();
        char texts[128];
        // The fill holds no terminator, so each text has to bring its own. The second text starts
        // at offset 64, halfway through the 128 bytes.
        std::memset(texts, 'x', sizeof texts);
        int size = sizeof texts;
        EXPECT_EQ(device->getProperty(ONI_DEVICE_PROPERTY_HARDWARE_VERSION, texts, &size),
                  firmwareFails || fpgaFails ? ONI_STATUS_ERROR : ONI_STATUS_OK);
        EXPECT_STREQ(texts, firmwareText);
        EXPECT_STREQ(texts + 64, fpgaText);
        auto messages = log.MessagesOf("LYNXDevice");
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(before));
        std::vector<std::string> expected;
        if (firmwareFails) expected.emplace_back("Failed to GetFirmwareVer");
        if (fpgaFails) expected.emplace_back("Failed to GetFPGAVer");
        EXPECT_EQ(messages, expected);
    }
}

struct BitDepthReadCase
{
    std::uint8_t registerValue;
    int bits;  // 0: refused
};

TEST_F(LynxDeviceTable, BitDepthCodesRead)
{
    ASSERT_TRUE(Open("LYNX301"));
    // The code sits in bits 2 to 4, mask 0x1C. 0xF7 & 0x1C is 0x14, which reads as 14 bits
    // whatever the other bits hold; 0xE3 & 0x1C is 0, which is no valid code. The two refused rows
    // account for the two error lines below.
    const BitDepthReadCase cases[] = {
        {0x0C, 10}, {0x08, 8}, {0x18, 16}, {0x1C, 20}, {0x04, 24}, {0xF7, 14}, {0x00, 0}, {0xE3, 0},
    };
    for (const BitDepthReadCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.registerValue));
        lynx.board->set_fpga_register(lynx.board->model().bit_depth_register, c.registerValue);
        std::int32_t bits = -1;
        EXPECT_EQ(device->GetSensorBitDepth(&bits), c.bits != 0);
        if (c.bits != 0) {
            EXPECT_EQ(bits, c.bits);
        }
    }
    EXPECT_EQ(services.ErrorLog(), "LYNXDevice: GetSensorBitDepth() error. Register read value invalid.\n"
                                   "LYNXDevice: GetSensorBitDepth() error. Register read value invalid.\n");
}

struct BitDepthWriteCase
{
    std::uint8_t before;
    int bits;
    OniStatus status;
    std::uint8_t after;
};

// Only bits 2..4 change; a depth without a code writes nothing.
TEST_F(LynxDeviceTable, BitDepthWritesKeepTheOtherBits)
{
    ASSERT_TRUE(Open("LYNX301"));
    // With 0xE3 and depth 8, the code 0x08 goes into bits that are clear and gives 0xEB. With 0xFF
    // and depth 24, clearing 0x1C leaves 0xE3, and adding 0x04 gives 0xE7.
    const BitDepthWriteCase cases[] = {
        {0xFF, 20, ONI_STATUS_OK, 0xFF},  {0x00, 10, ONI_STATUS_OK, 0x0C},
        {0xE3, 8, ONI_STATUS_OK, 0xEB},   {0xFF, 24, ONI_STATUS_OK, 0xE7},
        {0x18, 15, ONI_STATUS_BAD_PARAMETER, 0x18}, {0x18, 0, ONI_STATUS_BAD_PARAMETER, 0x18},
    };
    for (const BitDepthWriteCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " <- " + std::to_string(c.bits));
        lynx.board->set_fpga_register(lynx.board->model().bit_depth_register, c.before);
        EXPECT_EQ(device->SetSensorBitDepth(c.bits), c.status);
        EXPECT_EQ(BitDepthRegister(), c.after);
    }
}

struct NameCase
{
    const sim::lynx_model* model;
    const char* name;
    bool opens;
    // True when the name matches no model. LYNX100 on a LYNX301 board is a known name, so that
    // open fails without the message.
    bool unknownName;
};

class LynxDeviceName : public LynxDeviceTable, public ::testing::WithParamInterface<NameCase>
{
protected:
    LynxDeviceName() : LynxDeviceTable(*GetParam().model) {}
};

// The name picks the model's registers: a name of the wrong model finds no
// valid bit depth on the board and fails to open too.
TEST_P(LynxDeviceName, NamesOpenTheirModel)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(Open(c.name), c.opens);
    EXPECT_EQ(services.ErrorLog().find("LYNXDevice: Unknown device name " + std::string(c.name)) != std::string::npos,
              c.unknownName);
}

// The rows fit a case-sensitive search for the model name anywhere in the given one: LYNX1000
// opens as a LYNX100, while lynx301 is unknown.
INSTANTIATE_TEST_SUITE_P(Names, LynxDeviceName,
                         ::testing::Values(NameCase{&sim::lynx301_model, "LYNX301", true, false},
                                           NameCase{&sim::lynx301_model, "LYNX301 rev B", true, false},
                                           NameCase{&sim::lynx100_model, "Quil LYNX100", true, false},
                                           NameCase{&sim::lynx100_model, "LYNX1000", true, false},
                                           NameCase{&sim::lynx301_model, "LYNX100", false, false},
                                           NameCase{&sim::lynx301_model, "lynx301", false, true},
                                           NameCase{&sim::lynx301_model, "LYNX30", false, true},
                                           NameCase{&sim::lynx301_model, "", false, true}));

}  // namespace
