// The entry platform/usb calls once after loading this library when TQ_SIM
// is not empty: it plugs the boards TQ_SIM names into the simulated bus and
// names each bad board token once. Module tokens are the rack's.

#include <cstdio>
#include <memory>
#include <mutex>

#include "sim/kite_board.h"
#include "sim/lynx_board.h"
#include "sim/make_module.h"
#include "sim/tq_sim.h"
#include "sim/tq_sim_boards.h"
#include "sim/vkr_board.h"
#include "sim/vkr_recording.h"
#include "tq/usb/sim_bus.h"

namespace {

std::mutex plugged_mutex;
std::vector<std::shared_ptr<tq::usb::sim_device>> plugged;

std::shared_ptr<tq::usb::sim_device> make_board(const sim::board_request& request) {
  if (request.board == "kite") return std::make_shared<sim::kite_board>();
  if (request.board == "kite3") {
    sim::kite_board_options options;
    options.kind = sim::kite_kind::kite3;
    return std::make_shared<sim::kite_board>(options);
  }
  // A LYNX comes up in boot mode, waiting for its firmware.
  if (request.board == "lynx100" || request.board == "lynx301") {
    sim::lynx_board_options options;
    options.model = request.board == "lynx100" ? &sim::lynx100_model : &sim::lynx301_model;
    return std::make_shared<sim::lynx_board>(options);
  }
  const auto& config = request.board == sim::vkr610_config.name ? sim::vkr610_config : sim::vkr210_config;
  std::shared_ptr<sim::module> carried;
  if (request.module) carried = sim::make_module(request.module->family, request.module->image);
  sim::vkr_board_options options;
  // "vkr210:lines": the pattern as the two channels of framed lines the
  // line-layout icf describes, which receive mode 3 sorts and unframes.
  if (request.option == "lines") {
    options.line_layout = sim::line_layout_options{.packet_framing = true, .header_kind = 0};
    options.layout_channels = 2;
  }
  auto board = std::make_shared<sim::vkr_board>(config, options, std::move(carried));
  // Only the VKR210 records frames on the board.
  if (&config == &sim::vkr210_config) sim::add_vkr_recording(*board);
  return board;
}

}  // namespace

std::vector<std::shared_ptr<tq::usb::sim_device>> sim::tq_sim_boards() {
  std::lock_guard lock(plugged_mutex);
  return plugged;
}

extern "C" __attribute__((visibility("default"))) void tqsim_boards_plug(const char* tq_sim) {
  if (tq_sim == nullptr) return;
  const auto plan = sim::parse_tq_sim(tq_sim);
  for (const auto& bad : plan.bad_boards) std::fprintf(stderr, "%s\n", sim::bad_board_message(bad).c_str());
  for (const auto& request : plan.boards) {
    auto board = make_board(request);
    {
      std::lock_guard lock(plugged_mutex);
      plugged.push_back(board);
    }
    tq::usb::sim_bus::instance().plug(std::move(board));
  }
}
