// The KITE driver and device through the real OpenNI2: listing, opening, the
// device properties, icf loads and the device commands.

#include <gmock/gmock.h>

#include <array>
#include <cstring>

#include "kite_oni_fixture.h"
#include "source_paths.h"

namespace kite_oni_testing {
namespace {

using ::testing::HasSubstr;

using KiteOniDeviceTest = KiteOniTest;

// A KITE-mini (4) and a board still at kind 255 after both probes are left
// out; KITE2 and KITE3 are listed in the bus's order.
TEST_F(KiteOniDeviceTest, OnlyTheDriversKindsAreListed)
{
    // The two boards to be left out sit between the listed ones, so the second entry has to be
    // boards[3], not boards[1].
    Plug(OfKind(3));
    Plug(OfKind(4));
    Plug(OfKind(0xFF));
    Plug(OfKind(8));
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    const auto infos = DeviceList();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].uri, boards[0]->path);
    EXPECT_STREQ(infos[0].name, "KITE2");
    EXPECT_EQ(infos[1].uri, boards[3]->path);
    EXPECT_STREQ(infos[1].name, "KITE3");
    EXPECT_STREQ(infos[1].vendor, "Quil Corporation");
    EXPECT_EQ(infos[1].usbVendorId, 0x7E2B);
    EXPECT_EQ(infos[1].usbProductId, 0x01B1);
}

TEST_F(KiteOniDeviceTest, TheSameUriOpenedTwiceSelectsTheBoardOnce)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    // Counted after the first open, so a rise can come only from the second one.
    const std::size_t opens = boards[0]->BackendOpens();
    OniDeviceHandle second = nullptr;
    ASSERT_EQ(oniDeviceOpen(boards[0]->path.c_str(), &second), ONI_STATUS_OK);
    EXPECT_EQ(boards[0]->BackendOpens(), opens);
    // The first handle stays in device and is closed by TearDown.
    oniDeviceClose(second);
}

TEST_F(KiteOniDeviceTest, AnUnlistedUriOpensNothing)
{
    // No board is plugged here, so the uri below has nothing to match.
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    EXPECT_NE(oniDeviceOpen("\\\\?\\usb#vid_7e2b&pid_01b1#absent", &device), ONI_STATUS_OK);
}

TEST_F(KiteOniDeviceTest, DeviceProperties)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    char product[64] = {};
    int size = sizeof(product);
    ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_FIRMWARE_VERSION, product, &size), ONI_STATUS_OK);
    EXPECT_STREQ(product, "sim");

    OniVersion version{};
    // The size goes in by pointer and must describe the buffer of this call, so it is set anew for
    // each property.
    size = sizeof(version);
    ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_OK);
    EXPECT_EQ(version.major, 2);
    EXPECT_EQ(version.minor, 3);

    // The record is three texts of 64 bytes each, hence 192 bytes and the offsets 0, 64 and 128
    // below.
    std::array<char, 192> texts{};
    size = static_cast<int>(texts.size());
    ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, texts.data(), &size), ONI_STATUS_OK);
    EXPECT_STREQ(texts.data(), "6.020");
    EXPECT_STREQ(texts.data() + 64, "2.30V");
    EXPECT_STREQ(texts.data() + 128, "3.12");

    EXPECT_TRUE(oniDeviceIsPropertySupported(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE));
    // An id the device does not know is refused both ways: the support query says no, and a read
    // fails with the id in the error text.
    EXPECT_FALSE(oniDeviceIsPropertySupported(device, DEVICE_PROPERTY_USB_SPEED));
    int speed = 0;
    size = sizeof(speed);
    EXPECT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_USB_SPEED, &speed, &size), ONI_STATUS_NOT_SUPPORTED);
    EXPECT_THAT(ExtendedError(), HasSubstr("KiteDevice: Unknown property: id=[0x20002008]"));
}

// The board is gone: none of the three reads is answered.
TEST_F(KiteOniDeviceTest, BoardVersionsWithNoAnswerAreEmptyTexts)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    // Destroying the PluggedKite unplugs the board while the device handle stays open.
    boards.clear();
    std::array<char, 192> texts;
    // Filled with x, so that an empty text must have been written by the call and was not there
    // from the start.
    texts.fill('x');
    int size = static_cast<int>(texts.size());
    // Unanswered board reads do not fail the property: the status is still OK.
    ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, texts.data(), &size), ONI_STATUS_OK);
    EXPECT_STREQ(texts.data(), "");
    EXPECT_STREQ(texts.data() + 64, "");
    EXPECT_STREQ(texts.data() + 128, "");
}

TEST_F(KiteOniDeviceTest, ConfigFileListNeedsItsWholeRecord)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    ConfigFileList list{};
    // Deliberately short: the message gives the size passed and then the record's own, 8200.
    int size = 8;
    EXPECT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size), ONI_STATUS_BAD_PARAMETER);
    EXPECT_THAT(ExtendedError(), HasSubstr("KiteDevice: Unexpected size: 8 != 8200"));

    size = sizeof(list);
    ASSERT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size), ONI_STATUS_OK);
    // Asserted before the name is read, so an empty list stops the test here.
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.name[0], kMipiIcf);
}

// Closing runs the icf's teardown macro, which puts the sensor back into
// standby.
TEST_F(KiteOniDeviceTest, AnIcfLoadsByItsListedNameAndItsTeardownRunsAtClose)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    ASSERT_EQ(LoadIcf(kMipiIcf), ONI_STATUS_OK) << ExtendedError();
    // 0x01 after the load and 0x00 after the close: checking both shows that the close made the
    // change.
    EXPECT_EQ(boards[0]->board->sensor_register(0x3000), 0x01);
    EXPECT_EQ(boards[0]->board->sensor_register(0x3004), 0x0A);
    oniDeviceClose(device);
    // Cleared so that TearDown does not close the handle a second time.
    device = nullptr;
    EXPECT_EQ(boards[0]->board->sensor_register(0x3000), 0x00);
}

// Each failing icf reports its run's messages and leaves the device usable.
TEST_F(KiteOniDeviceTest, AFailingIcfGivesItsMessagesAndTheDeviceStaysUsable)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    // Each pair is an icf and a fragment its error text must contain.
    const std::pair<const char*, const char*> cases[] = {
        {"failing.icf", "failing.icf(3)"},
        {"hostile_chip_id.icf", "File content is wrong."},
        {"hostile_register_info.icf", "Re-define address[3010]"},
        {"absent.icf", "KiteDevice: Couldn't get icf file path: absent.icf"},  // a name the analyzer does not list
    };
    for (const auto& [file, message] : cases) {
        // The comparison with a std::string compares text, not pointers. absent.icf goes in as a
        // bare name, so it fails in the lookup by name; the others are full paths to fixture
        // files.
        const std::string path = file == std::string("absent.icf") ? file : std::string(KITE_ICF_FIXTURES) + "/" + file;
        EXPECT_EQ(LoadIcf(path), ONI_STATUS_ERROR) << file;
        EXPECT_THAT(ExtendedError(), HasSubstr(message)) << file;
    }
    // Loaded on the same handle after four failures, so anything they left behind that blocks a
    // load would show here.
    EXPECT_EQ(LoadIcf(kMipiIcf), ONI_STATUS_OK) << ExtendedError();
}

TEST_F(KiteOniDeviceTest, LoadArgumentsAreChecked)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    // The property's data is the address of a path pointer. &none is therefore a valid address,
    // and the null under test is the path inside it.
    const char* none = nullptr;
    EXPECT_EQ(oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &none, sizeof(none)),
              ONI_STATUS_BAD_PARAMETER);
    EXPECT_THAT(ExtendedError(), HasSubstr("KiteDevice: Parameter is null pointer"));
    // The same null path with a wrong size gives the size message, so the size is checked before
    // the path.
    EXPECT_EQ(oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &none, 4), ONI_STATUS_BAD_PARAMETER);
    EXPECT_THAT(ExtendedError(), HasSubstr("KiteDevice: Unexpected size: 4 != 8"));
}

TEST_F(KiteOniDeviceTest, RegisterAndFpgaCommands)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    // This icf leaves 0x0A in register 0x3004, the value the read below expects.
    ASSERT_EQ(LoadIcf(kMipiIcf), ONI_STATUS_OK) << ExtendedError();
    RegisterReadParam read{};
    read.slaveAddr = 0x20;
    read.apbAddr = 0x3004;
    read.num = 1;
    ASSERT_EQ(oniDeviceInvoke(device, REGISTER_READ, &read, sizeof(read)), ONI_STATUS_OK);
    EXPECT_EQ(read.data[0], 0x0A);
    // The count keeps its 1..255 range: 256 is refused.
    read.num = 256;
    EXPECT_EQ(oniDeviceInvoke(device, REGISTER_READ, &read, sizeof(read)), ONI_STATUS_BAD_PARAMETER);
    // The rc=4 in the text is ONI_STATUS_BAD_PARAMETER, the status the call itself returns.
    EXPECT_THAT(ExtendedError(), HasSubstr("KiteDevice: Failed to ReadRegister: rc=4"));

    // The write record holds a pointer to this value, so it must stay alive until the invoke
    // returns.
    const std::uint8_t value = 0x5C;
    RegisterWriteParam write{0x20, 0x3004, &value, 1, 0};
    ASSERT_EQ(oniDeviceInvoke(device, REGISTER_WRITE, &write, sizeof(write)), ONI_STATUS_OK);
    // Looked up in the simulated sensor, not through REGISTER_READ, so the check does not depend
    // on the read command.
    EXPECT_EQ(boards[0]->board->sensor_register(0x3004), 0x5C);

    // The parameters start as zeros, so the 3 expected below has to come from the board.
    FpgaCommandParam fpga{0x30, {}};
    ASSERT_EQ(oniDeviceInvoke(device, CMD_FPGA_READ, &fpga, sizeof(fpga)), ONI_STATUS_OK);
    EXPECT_EQ(fpga.param[0], 3);
    // From here the simulated board fails this fetch, so the request that has just succeeded
    // returns an error with the command and the hardware's code.
    boards[0]->board->fail_fetch(0x30);
    EXPECT_EQ(oniDeviceInvoke(device, CMD_FPGA_READ, &fpga, sizeof(fpga)), ONI_STATUS_ERROR);
    EXPECT_THAT(ExtendedError(), HasSubstr("KiteDevice: FPGACmdRead(0x30) error from HW: errCode=0x11"));

    EXPECT_TRUE(oniDeviceIsCommandSupported(device, CMD_FPGA_WRITE));
    EXPECT_FALSE(oniDeviceIsCommandSupported(device, CMD_BOARD_RESET));
    // A supported command is still refused when the size is not its record's, here 4.
    EXPECT_EQ(oniDeviceInvoke(device, CMD_FPGA_WRITE, &fpga, 4), ONI_STATUS_BAD_PARAMETER);
}

}  // namespace
}  // namespace kite_oni_testing
