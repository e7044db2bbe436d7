#pragma once

#include "lynx/USBModule.h"

#include "log_capture.h"
#include "sim/lynx_board.h"

#include <memory>
#include <string>
#include <vector>

namespace lynx::testing {

// A simulated LYNX301 board already running its firmware, plugged into the
// simulated bus, with the transport the driver would make for it and the
// driver's log read back. The clock runs fast.
class LynxBoardTest : public LoggedTest
{
protected:
    LynxBoardTest();
    ~LynxBoardTest() override;

    // Unplugs the board and plugs one made with `options` (its serial is
    // set here), with a transport of its own.
    void PlugBoard(sim::lynx_board_options options);

    // The I2C transactions the board saw since the test began (or since
    // `MarkTraffic`), one text each: "R 1A 3000 FF" or "W 20 5070 18"
    // (slave, address, byte, in hexadecimal).
    std::vector<std::string> I2cTraffic() const;
    void MarkTraffic();

    std::shared_ptr<sim::lynx_board> m_board;
    std::string m_path;
    std::unique_ptr<CUSBModule> m_usbModule;

private:
    tq::clock::scoped_scale m_fastClock{0.001};
    std::uint64_t m_mark = 0;
};

}  // namespace lynx::testing
