#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kite1usb/BoardModule.h"
#include "kite1usb_testing/PluggedKite.h"
#include "tq/clock.h"

namespace kite_board_testing {

inline sim::kite_board_options OfKind(std::uint8_t kind)
{
    sim::kite_board_options options;
    options.kind = kind;
    return options;
}

// A board module on a simulated board of one kind, told its kind as the
// board selection tells it.
struct PluggedBoard
{
    explicit PluggedBoard(sim::kite_board_options options) : kite(std::move(options))
    {
        EXPECT_TRUE(board.SelectDevicePath(kite.path));
        board.SetBoardType(kite.board->options().kind);
        kite.board->clear_events();
    }
    explicit PluggedBoard(std::uint8_t kind) : PluggedBoard(OfKind(kind)) {}

    tq::clock::scoped_scale fast{0.001};
    kite_testing::PluggedKite kite;
    CBoardModule board;
};

}  // namespace kite_board_testing
