/*
 * Builds the patcher and all it depends on before each test: the simulated module is plugged in, a
 * control object is opened on it and powered up, and two modes are stored in a map that the
 * patcher searches by uid. Tests then act through the patcher and judge the outcome by the
 * sensor's register bits and the number of journaled transfers.
 */
#pragma once

// A configuration patcher over the control object of a simulated tq720
// module, with modes built by the test on the tq720 sensor's fields.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "acquisition/configuration_patcher.h"
#include "device/tq720_usb_control.h"
#include "sim_module_fixture.h"

namespace tessera::testing {

inline constexpr std::uint32_t integ_clk_address = 0x0830;         // bits 19..0
inline constexpr std::uint32_t second_integ_clk_address = 0x0900;  // a whole register
inline constexpr std::uint32_t tag_address = 0x0828;               // bits 15..0, toggle bit 31
inline constexpr std::uint32_t tag32_address = 0x0904;
inline constexpr std::uint32_t frame_length_address = 0x0834;  // bits 15..0
inline constexpr std::uint32_t frame_su_address = 0x0838;      // bits 15..0
inline constexpr std::uint32_t streaming_address = 0x0808;     // bit 0

// 120 MHz, 10 us lines, 1 ms start-up, two microframes of four 0.1 ms
// components and 0.1 ms dead time: at most 500 frames per second.
inline configuration_data_t patcher_mode(std::uint32_t uid) {
  configuration_data_t mode;
  mode.uid = uid;
  mode.user_frame_rate = 30.0f;
  mode.real_frame_rate = 30.0f;
  mode.features = {0};
  mode_meta_data_t& meta = mode.mode_meta;
  meta.uid = uid;
  meta.uframe_count = 2;
  meta.component_count = 4;
  meta.component_length = 0.0001f;
  // Each microframe takes 4 x 0.1 + 0.1 = 0.5 ms, so two of them and the 1 ms start-up fill 2 ms,
  // hence the 500 frames per second.
  meta.uframe_dead_length = 0.0001f;
  meta.integration_length = 0.001f;
  meta.master_clock = 120000000.0f;
  // A line is 1200 clock cycles, and a frame at 30 per second lasts about 3333 lines, which fits
  // the 16 bits of frame_length_line.
  meta.line_length = 0.00001f;
  meta.frame_su_length = 0.001f;
  // One name stands for two registers of different width, 20 and 32 bits, so an entry cannot be
  // identified by its name alone.
  meta.register_map = {{"integ_clk", 0, integ_clk_address, 0, 19},
                       {"integ_clk", 0, second_integ_clk_address, 0, 31},
                       {"tagid", 0, tag_address, 0, 15},
                       {"tagid32", 0, tag32_address, 0, 31},
                       {"frame_length_line", 0, frame_length_address, 0, 15},
                       {"streaming", 0, streaming_address, 0, 0}};
  return mode;
}

class patcher_fixture : public sim_module_fixture {
 protected:
  static constexpr std::uint32_t first_uid = 0x0F01;
  static constexpr std::uint32_t second_uid = 0x0F02;

  void SetUp() override {
    plug();
    control_ = std::make_unique<tq720_usb_control>(uri_, 4096, module()->sensor_slave(), 0, 64);
    // On failure this leaves SetUp with patcher_ still null, and GoogleTest skips the test body.
    ASSERT_TRUE(control_->power_up());
    modes_[first_uid] = patcher_mode(first_uid);
    modes_[second_uid] = patcher_mode(second_uid);
    // The lookup returns a reference into modes_, so a change a test makes to a stored mode shows
    // in later lookups; a uid without an entry throws.
    patcher_ = std::make_unique<configuration_patcher>(
        *control_, [this](std::uint32_t uid) -> const auto& {
          const auto mode = modes_.find(uid);
          if (mode == modes_.end()) throw std::runtime_error("unknown uid");
          return mode->second;
        });
    // Comes last so that transfers() leaves out those of the power-up.
    module()->journal().clear();
  }

  std::uint32_t field(std::uint32_t address, unsigned lsb, unsigned msb) const {
    return module()->sensor_field(address, lsb, msb);
  }
  std::size_t transfers() const { return module()->journal().transfers().size(); }

  // Members are destroyed in reverse order, so the patcher goes before the control object and the
  // modes it refers to.
  std::map<std::uint32_t, configuration_data_t> modes_;
  std::unique_ptr<tq720_usb_control> control_;
  std::unique_ptr<configuration_patcher> patcher_;
};

}  // namespace tessera::testing
