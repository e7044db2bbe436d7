#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// The two records that select a KITE-F1 DVI channel (1..4); `alternate`
// is the second byte of 0x3D in the DVI alternate mode.
inline std::vector<sim::kite_record> SelectDvi(std::uint8_t channel, std::uint8_t alternate = 0)
{
    const auto lane = static_cast<std::uint8_t>(channel - 1);
    return {kite_testing::Record(0x3D, lane, alternate), kite_testing::Record(0xC8, 0x02, 0x01, lane)};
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
