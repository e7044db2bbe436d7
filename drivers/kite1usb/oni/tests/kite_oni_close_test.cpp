// Closing a KITE device after streaming: the icf's teardown macro reaches the
// sensor, the board's power-off records follow its power sequence, and no
// thread of the stream is left behind.

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "kite_oni_fixture.h"

namespace kite_oni_testing {
namespace {

using KiteOniCloseTest = KiteOniTest;

std::size_t ThreadsOfProcess()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

struct CloseCase
{
    const char* name;
    std::uint8_t kind;
    const char* icf;
    std::size_t powerOffRecords;  // each of bulk-read stop and FPGA buffer reset
};

// The teardown macros write sensor(0x3000) = 0x00 (standby); only a USB3
// board stops its bulk reads and resets its FPGA buffer at power-off.
TEST_F(KiteOniCloseTest, ClosingRunsTheTeardownAndThePowerSequence)
{
    const CloseCase cases[] = {
        {"KITE2", 3, kMipiIcf, 0},
        {"KITE3", 8, "KITE3/sim_hbusb30.icf", 1},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(OfKind(c.kind));
        ASSERT_NO_FATAL_FAILURE(StartOpenNI());
        const std::size_t threadsBefore = ThreadsOfProcess();
        ASSERT_EQ(oniDeviceOpen(boards.back()->path.c_str(), &device), ONI_STATUS_OK) << ExtendedError();
        ASSERT_EQ(LoadIcf(c.icf), ONI_STATUS_OK) << ExtendedError();
        ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
        ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
        OniFrame* frame = ReadFrame();
        ASSERT_NE(frame, nullptr);
        oniFrameRelease(frame);
        oniStreamStop(stream);
        sim::kite_board& board = *boards.back()->board;
        ASSERT_EQ(board.sensor_register(0x3000), 0x01);
        board.clear_events();

        oniStreamDestroy(stream);
        oniDeviceClose(device);
        stream = nullptr;
        device = nullptr;

        EXPECT_EQ(board.sensor_register(0x3000), 0x00);
        std::size_t standbyWrites = 0;
        for (const auto& e : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::i2c,
                                                                            boards.back()->path)) {
            standbyWrites += !e.i2c_read && e.address == 0x3000 && e.data == std::vector<std::uint8_t>{0} ? 1 : 0;
        }
        EXPECT_EQ(standbyWrites, 1u);
        const auto records = board.records();
        EXPECT_EQ(std::count(records.begin(), records.end(), sim::kite_record{0x86, {0x21, 0, 0, 0}}),
                  static_cast<std::ptrdiff_t>(c.powerOffRecords));
        EXPECT_EQ(std::count(records.begin(), records.end(), sim::kite_record{0x86, {0x22, 0, 0, 0}}),
                  static_cast<std::ptrdiff_t>(c.powerOffRecords));
        EXPECT_EQ(ThreadsOfProcess(), threadsBefore);
        TearDown();
    }
}

}  // namespace
}  // namespace kite_oni_testing
