#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/CDLLCALL.h"
#include "board_param.h"
#include "client_library_fixtures.h"
#include "oniutil_testing/capture_log_writer.h"
#include "sim/vkr_board.h"
#include "test_environment.h"
#include "tq/clock.h"

// A simulated board of the configuration's kind (a VKR210 unless named) on
// the bus, the client library loaded from a driver folder, and the board
// access of device index 0. The I2C log is off unless a test switches it on;
// the client library's own log lands in a working folder of the test's own.
namespace vkr_test {

class BoardTest : public ::testing::Test
{
protected:
    explicit BoardTest(const VkrBoardConfig& config = kVkr210Board) : config_(config) {}
    void SetUp() override;
    void TearDown() override;

    // Plugs the board and loads the client library; the journal starts empty.
    void Plug(sim::vkr_board_options options = {});
    // Plugs, opens the board and starts the journal after the open.
    void PlugOpened(sim::vkr_board_options options = {});
    static sim::vkr_board_options Garnet(std::uint16_t fpgaVersion = 0x0102);
    // The board's I2C transactions since the last ClearJournal, one line each:
    // "write <slave> <address> <bytes>" or "read <slave> <address> <count>"
    // (count 0 when not acknowledged).
    std::vector<std::string> Transactions() const;
    void ClearJournal();
    // The client library's log in the working folder.
    std::string ClientLog() const;

    const VkrBoardConfig& config_;
    tq::clock::scoped_scale fastClock_{0.001};
    TestEnvironment environment_;
    DriverFolderTree folder_{SourceOf(config_), DriverFolderTree::Library::Copy};
    oniutil::testing::CaptureLogWriter log_;
    std::shared_ptr<sim::vkr_board> board_;
    std::string path_;
    std::unique_ptr<CDLLCALL> dll_;

private:
    bool logWas_ = true;
};

// BoardTest once per board configuration.
class BoardSuite : public BoardTest, public BoardParam
{
protected:
    BoardSuite() : BoardTest(Config()) {}

    static std::string OnBoard(const std::string& kind, const std::string& rest)
    {
        return BoardLine(Config(), kind, rest);
    }
};

}  // namespace vkr_test
