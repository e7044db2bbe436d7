#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "../../../kernel/tests/driver_fixture.h"
#include "config/Vkr210Board.h"
#include "config/Vkr610Board.h"
#include "driver_folder_tree.h"

// The board configurations the core's suites run over: a suite derives from
// BoardParam and is instantiated with
//   INSTANTIATE_TEST_SUITE_P(Boards, Suite, ::testing::ValuesIn(kBoards), BoardName);
namespace vkr_test {

inline constexpr std::array<const VkrBoardConfig*, 2> kBoards{&kVkr210Board, &kVkr610Board};

inline std::string BoardName(const ::testing::TestParamInfo<const VkrBoardConfig*>& info)
{
    return info.param->boardName;
}

class BoardParam : public ::testing::WithParamInterface<const VkrBoardConfig*>
{
protected:
    static const VkrBoardConfig& Config() { return *GetParam(); }
};

// A suite that needs nothing beyond the board: `using Suite = OnEachBoard;`.
class OnEachBoard : public ::testing::Test, public BoardParam
{
};

inline bool IsVkr610(const VkrBoardConfig& config)
{
    return std::string(config.boardName) == kVkr610Board.boardName;
}

// The kernel driver build serving the board, with a simulated board of its
// class that streams the test pattern.
inline const devpipe_test::driver_build& BuildOf(const VkrBoardConfig& config)
{
    return devpipe_test::driver_builds()[IsVkr610(config) ? 1 : 0];
}

inline DriverFolderSource SourceOf(const VkrBoardConfig& config)
{
    return IsVkr610(config) ? Vkr610Source() : Vkr210Source();
}

// Eight hex digits, as the journal lines write addresses.
inline std::string Hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// A journal line of a transfer to the board's own slave: `kind`, the slave
// in hex ("10", "1e"), `rest` ("write", "00040c00 04" -> "write 1e 00040c00 04").
inline std::string BoardLine(const VkrBoardConfig& config, const std::string& kind, const std::string& rest)
{
    char slave[8];
    std::snprintf(slave, sizeof slave, "%02x", config.BoardSlave());
    return kind + " " + slave + " " + rest;
}

}  // namespace vkr_test
