/*
 * Plugs a simulated board into the shared bus for each test and renders the bus journal's I2C
 * entries as short texts. The journal position in m_mark separates earlier traffic from what a
 * test checks. Teardown empties the bus for the next test.
 */
#include "lynx_board_rig.h"

#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_bus.h"

#include <atomic>
#include <cstdio>

namespace lynx::testing {
namespace {

tq::usb::sim_bus& Bus()
{
    return tq::usb::sim_bus::instance();
}

}  // namespace

LynxBoardTest::LynxBoardTest()
{
    sim::lynx_board_options options;
    options.in_firmware_mode = true;
    PlugBoard(options);
}

void LynxBoardTest::PlugBoard(sim::lynx_board_options options)
{
    // Shared by all tests of the process, so each board plugged here gets a serial of its own.
    static std::atomic<int> next{1};
    if (m_board) {
        Bus().unplug(m_path);
    }
    options.serial = "LYNXFILES-" + std::to_string(next++);
    m_board = std::make_shared<sim::lynx_board>(options);
    m_path = Bus().plug(m_board);
    m_usbModule = std::make_unique<CUSBModule>(tq::usb::lynx_interface_guid, m_board->model().sensor_target, m_path);
    MarkTraffic();
}

LynxBoardTest::~LynxBoardTest()
{
    // The module goes first, while its board is still plugged.
    m_usbModule.reset();
    Bus().unplug_all();
    Bus().faults().clear();
    Bus().journal().clear();
}

void LynxBoardTest::MarkTraffic()
{
    m_mark = Bus().journal().last_sequence();
}

std::vector<std::string> LynxBoardTest::I2cTraffic() const
{
    std::vector<std::string> traffic;
    for (const tq::usb::journal_entry& entry : Bus().journal().entries_after(m_mark)) {
        if (entry.kind != tq::usb::journal_kind::i2c || entry.device != m_path) {
            continue;
        }
        // Shows the first data byte only, or 00 for an entry without data.
        char text[32];
        std::snprintf(text, sizeof text, "%c %02X %04X %02X", entry.i2c_read ? 'R' : 'W', entry.slave,
                      static_cast<unsigned>(entry.address), entry.data.empty() ? 0u : entry.data[0]);
        traffic.emplace_back(text);
    }
    return traffic;
}

}  // namespace lynx::testing
