#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/kite_board.h"
#include "tq/usb/sim_bus.h"

namespace kite_testing {

// A simulated KITE board on the simulated bus while the object lives.
class PluggedKite
{
public:
    explicit PluggedKite(sim::kite_board_options options = {})
        : board(std::make_shared<sim::kite_board>(std::move(options))), path(tq::usb::sim_bus::instance().plug(board))
    {
    }
    ~PluggedKite() { tq::usb::sim_bus::instance().unplug(path); }
    PluggedKite(const PluggedKite&) = delete;
    PluggedKite& operator=(const PluggedKite&) = delete;

    // Backend opens of the device so far (each selects configuration 1).
    std::size_t BackendOpens() const
    {
        return tq::usb::sim_bus::instance().journal().control_requests(0x09, path).size();
    }

    // The lengths asked of the bulk-in pipe, in order.
    std::vector<std::size_t> BulkInRequests() const
    {
        std::vector<std::size_t> lengths;
        for (const auto& e : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::bulk, path)) {
            if (e.endpoint == sim::kite_board::bulk_in_endpoint) lengths.push_back(e.requested);
        }
        return lengths;
    }

    // Vendor requests with this bRequest so far.
    std::size_t Requests(std::uint8_t request) const
    {
        return tq::usb::sim_bus::instance().journal().control_requests(request, path).size();
    }

    // A bus fault on this board's transfers of one kind, added to the plan.
    void AddFault(tq::usb::transfer_kind kind, tq::usb::fault_action action, std::size_t shortLength = 0) const
    {
        tq::usb::fault f;
        f.match.device = path;
        f.match.kind = kind;
        f.action = action;
        f.short_length = shortLength;
        tq::usb::sim_bus::instance().faults().add(f);
    }

    // Vendor requests with this bRequest fail `times` times, from the k-th
    // one on (0: the next).
    void FailRequests(std::uint8_t request, std::uint64_t times, std::uint64_t k = 0) const
    {
        tq::usb::fault f;
        f.match.device = path;
        f.match.kind = tq::usb::transfer_kind::control;
        f.match.request = request;
        f.match.position = k;
        f.times = times;
        tq::usb::sim_bus::instance().faults().add(f);
    }

    std::shared_ptr<sim::kite_board> board;
    std::string path;
};

inline sim::kite_board_options WithSerial(std::string serial, std::uint16_t productId = sim::kite_product_id)
{
    sim::kite_board_options options;
    options.serial = std::move(serial);
    options.product_id = productId;
    return options;
}

// Records as {command, p0, p1, p2, p3}, for comparing journals.
inline sim::kite_record Record(std::uint8_t command, std::uint8_t p0 = 0, std::uint8_t p1 = 0, std::uint8_t p2 = 0,
                               std::uint8_t p3 = 0)
{
    return sim::kite_record{command, {p0, p1, p2, p3}};
}

}  // namespace kite_testing
