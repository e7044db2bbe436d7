#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kite1usb/BoardModule.h"
#include "oniutil/log.h"
#include "oniutil_testing/capture_log_writer.h"
#include "sim/kite_board.h"
#include "tq/clock.h"
#include "tq/usb/sim_bus.h"

// A board module on a simulated KITE board, the project clock running a
// thousand times faster and the log captured at every severity.
class KiteSimTest : public testing::Test
{
protected:
    KiteSimTest() { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE); }
    ~KiteSimTest() override { tq::usb::sim_bus::instance().unplug_all(); }

    // Plugs the board, opens it and gives the module the board's kind.
    void Plug(sim::kite_board_options options = {})
    {
        board = std::make_shared<sim::kite_board>(options);
        path = tq::usb::sim_bus::instance().plug(board);
        ASSERT_TRUE(module.SelectDevicePath(path));
        module.SetBoardType(options.kind);
        board->clear_events();
    }

    // Plugs a board of `kind`, the other options at their defaults.
    void PlugKind(std::uint8_t kind)
    {
        sim::kite_board_options options;
        options.kind = kind;
        Plug(options);
    }

    std::vector<std::string> Messages(const char* mask) const { return log.MessagesOf(mask); }

    tq::clock::scoped_scale fastClock{0.001};
    oniutil::testing::CaptureLogWriter log;
    std::shared_ptr<sim::kite_board> board;
    std::string path;
    CBoardModule module;
};

inline sim::kite_record Record(std::uint8_t command, std::uint8_t p0 = 0, std::uint8_t p1 = 0, std::uint8_t p2 = 0,
                               std::uint8_t p3 = 0)
{
    return {command, {p0, p1, p2, p3}};
}
