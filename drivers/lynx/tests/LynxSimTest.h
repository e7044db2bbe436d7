#pragma once

// The driver's classes against simulated LYNX boards on the simulated bus:
// boards plugged for the life of a test, the bus journal recording command
// packets, the drivers' log captured, the project clock running fast.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "firmware_mode.h"
#include "lynx/USBModule.h"
#include "oniutil_testing/capture_log_writer.h"
#include "sim/lynx_board.h"
#include "tq/clock.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_bus.h"

namespace lynx_testing {

// A simulated LYNX board on the bus while the object lives.
struct PluggedLynx
{
    explicit PluggedLynx(sim::lynx_board_options options = FirmwareMode())
        : board(std::make_shared<sim::lynx_board>(std::move(options))), path(tq::usb::sim_bus::instance().plug(board))
    {
    }
    ~PluggedLynx() { tq::usb::sim_bus::instance().unplug(path); }
    PluggedLynx(const PluggedLynx&) = delete;
    PluggedLynx& operator=(const PluggedLynx&) = delete;

    // The transport a device of this board makes.
    std::unique_ptr<CUSBModule> Module() const
    {
        return std::make_unique<CUSBModule>(tq::usb::lynx_interface_guid, board->model().sensor_target, path);
    }

    // Command packets the board took, in order.
    std::vector<std::vector<std::uint8_t>> Packets() const
    {
        std::vector<std::vector<std::uint8_t>> packets;
        for (const auto& e : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::bulk, path)) {
            if (e.endpoint == lynx::kCommandOutPipe && e.status == tq::usb::transfer_status::ok) {
                packets.push_back(e.data);
            }
        }
        return packets;
    }

    // The command codes of Packets().
    std::vector<std::uint8_t> Commands() const
    {
        std::vector<std::uint8_t> codes;
        for (const auto& p : Packets()) codes.push_back(p.size() > 2 ? p[2] : 0xFF);
        return codes;
    }

    // Backend opens of the device so far (each selects configuration 1).
    std::size_t BackendOpens() const
    {
        return tq::usb::sim_bus::instance().journal().control_requests(0x09, path).size();
    }

    // A bus fault on this board's transfers of one kind and endpoint.
    void AddFault(tq::usb::transfer_kind kind, std::uint8_t endpoint, tq::usb::fault_action action,
                  std::size_t shortLength = 0) const
    {
        tq::usb::fault f;
        f.match.device = path;
        f.match.kind = kind;
        f.match.endpoint = endpoint;
        f.action = action;
        f.short_length = shortLength;
        tq::usb::sim_bus::instance().faults().add(f);
    }

    std::shared_ptr<sim::lynx_board> board;
    std::string path;
};

class LynxSimTest : public ::testing::Test
{
protected:
    LynxSimTest()
    {
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
        tq::usb::sim_bus::instance().journal().set_record_bulk_data(true);
    }
    ~LynxSimTest() override
    {
        auto& bus = tq::usb::sim_bus::instance();
        bus.unplug_all();
        bus.faults().clear();
        bus.journal().clear();
        bus.journal().set_record_bulk_data(false);
    }

    std::vector<std::string> UsbMessages(std::size_t from = 0) const
    {
        auto messages = log.MessagesOf("LYNXUsbModule");
        messages.erase(messages.begin(),
                       messages.begin() + static_cast<std::ptrdiff_t>(std::min(from, messages.size())));
        return messages;
    }

    tq::clock::scoped_scale fastClock{0.001};
    oniutil::testing::CaptureLogWriter log;
};

}  // namespace lynx_testing
