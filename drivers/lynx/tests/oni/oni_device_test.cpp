/*
 * Checks the device side of the driver through OpenNI2's C API: the video modes it reports, its
 * register commands, its properties and its configuration scripts. The tests plug simulated boards
 * into the bus, start OpenNI2 and compare the returned status and data with what the board holds.
 * Boards have to be plugged before the start for a test to open them straight away. Handles kept
 * in the fixture's members are released by its destructor, while handles local to a test are
 * closed there.
 */
#include "oni_lynx_fixture.h"

#include <cstring>

namespace {

using oniutil_testing::StartOpenNI;
using lynx_oni_testing::OniLynxTest;
using lynx_oni_testing::FirmwareMode;
using lynx_oni_testing::ModeTexts;

TEST_F(OniLynxTest, VideoModesFollowTheModelBitDepthAndPeriod)
{
    struct Case
    {
        const sim::lynx_model* model;
        std::uint8_t bitDepthCode;
        std::uint32_t period;
        std::vector<std::string> modes;
    };
    // The rate depends on the model as well as the period: 1'666'667 gives 30 on the LYNX301 but
    // 29 on the LYNX100. A period of 0 gives rate 0 and still yields a mode. Code 4 on the LYNX100
    // yields two modes, the second at half the width.
    const Case cases[] = {
        {&sim::lynx301_model, 6, 1'666'667, {"203 1280x800@30"}},
        {&sim::lynx100_model, 4, 1'666'667, {"203 1280x800@29", "206 640x800@29"}},
        {&sim::lynx301_model, 2, 1'666'667, {"202 1280x800@30"}},
        {&sim::lynx301_model, 6, 0, {"203 1280x800@0"}},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        auto options = FirmwareMode(*c.model);
        options.bit_depth_code = c.bitDepthCode;
        options.frame_period = c.period;
        paths.push_back(Plug(options));
    }
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(cases[i].modes.front());
        OniDeviceHandle opened = nullptr;
        ASSERT_EQ(oniDeviceOpen(paths[i].c_str(), &opened), ONI_STATUS_OK);
        EXPECT_EQ(ModeTexts(opened), cases[i].modes);
        oniDeviceClose(opened);
    }
}

TEST_F(OniLynxTest, RegisterCommandsKeepTheirBounds)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    // The two bytes sit at the last and the first address, so a two-byte read from 0xFFFF shows
    // that the address wraps to 0.
    boards.front()->set_sensor_register(0xFFFF, 0x5A);
    boards.front()->set_sensor_register(0x0000, 0xA5);
    struct Case
    {
        std::uint32_t slave, address, num;
        OniStatus status;
    };
    // Slave 0x100 and address 0x10000 are one past what 8 and 16 bits hold. A count of 0 succeeds,
    // and 257 is refused.
    const Case reads[] = {
        {0x1A, 0xFFFF, 2, ONI_STATUS_OK}, {0x1A, 0, 0, ONI_STATUS_OK}, {0x1A, 0, 257, ONI_STATUS_BAD_PARAMETER},
        {0x100, 0, 1, ONI_STATUS_BAD_PARAMETER}, {0x1A, 0x10000, 1, ONI_STATUS_BAD_PARAMETER},
        {0xFF, 0, 1, ONI_STATUS_ERROR},  // accepted; no board answers there
    };
    for (const Case& c : reads) {
        RegisterReadParam param{};
        param.slaveAddr = c.slave;
        param.apbAddr = c.address;
        param.num = c.num;
        EXPECT_EQ(oniDeviceInvoke(device, REGISTER_READ, &param, sizeof param), c.status)
            << c.slave << " " << c.address << " " << c.num;
        if (c.num == 2 && c.status == ONI_STATUS_OK) {
            EXPECT_EQ(param.data[0], 0x5A);  // 0xFFFF then 0x0000
            EXPECT_EQ(param.data[1], 0xA5);
        }
    }
    const std::uint8_t byte = 0x42;
    // Writes are stricter than reads: slave 0xFF and address 0xFFFF, both accepted by a read, are
    // bad parameters here.
    const Case writes[] = {
        {0x1A, 0x10, 1, ONI_STATUS_OK}, {0xFF, 0x10, 1, ONI_STATUS_BAD_PARAMETER},
        {0x1A, 0xFFFF, 1, ONI_STATUS_BAD_PARAMETER}, {0x1A, 0x10, 0, ONI_STATUS_OK},
    };
    for (const Case& c : writes) {
        RegisterWriteParam param{c.slave, c.address, &byte, c.num, 0};
        EXPECT_EQ(oniDeviceInvoke(device, REGISTER_WRITE, &param, sizeof param), c.status) << c.slave << " " << c.address;
    }
    EXPECT_EQ(boards.front()->sensor_register(0x10), 0x42);
    RegisterWriteParam nullData{0x1A, 0x10, nullptr, 1, 0};
    EXPECT_EQ(oniDeviceInvoke(device, REGISTER_WRITE, &nullData, sizeof nullData), ONI_STATUS_BAD_PARAMETER);
}

TEST_F(OniLynxTest, PropertiesCheckSizeAndPointers)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    OniVersion version{};
    int size = sizeof version;
    ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_OK);
    EXPECT_EQ(version.major * 1000 + version.minor * 100 + version.maintenance * 10 + version.build, 1100);
    // The property returns two decimal texts in one buffer, the second at byte 64.
    char hardware[128] = {};
    size = sizeof hardware;
    ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, hardware, &size), ONI_STATUS_OK);
    EXPECT_STREQ(hardware, "18");  // firmware 0x12
    EXPECT_STREQ(hardware + 64, "33");  // FPGA 0x21
    // The property is an int, so three bytes are too few and the call must fail.
    size = 3;
    EXPECT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION, hardware, &size),
              ONI_STATUS_BAD_PARAMETER);
    // The property's value is a pointer to the path, so the size is right here and the null
    // pointer inside is what gets refused.
    const char* noPath = nullptr;
    EXPECT_EQ(oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &noPath, sizeof noPath),
              ONI_STATUS_BAD_PARAMETER);
}

TEST_F(OniLynxTest, ScriptsAreListedAndRefusedWhileCapturing)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    static ConfigFileList list;
    int size = sizeof list;
    ASSERT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size), ONI_STATUS_OK);
    ASSERT_EQ(list.count, 2);
    EXPECT_NE(std::strstr(list.name[0], "LYNX301/markers/markers.txt"), nullptr);
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    // The count checked above makes index 1 valid. The running stream is what causes the refusal.
    EXPECT_EQ(oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &list.name[1], sizeof(const char*)),
              ONI_STATUS_OUT_OF_FLOW);
}

}  // namespace
