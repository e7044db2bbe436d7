/*
 * Calls the custom function through a one-action sequence run from memory, then compares the
 * simulated module's SPI registers and its journal of transfers with what the user data asks for.
 * Each test prepares a powered camera first and clears the journal last, so that the transfers
 * seen belong to the call under test. Refused calls must leave the journal empty and log an error,
 * while an image without user data succeeds quietly. The emergency shutdown is called on the
 * camera directly and judged by the module's sensor state.
 */
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "action_lists.h"
#include "camera/spi_access.h"
#include "sim/module.h"
#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"

// The camera's custom functions as a mode's register sequence calls them on
// a module: "set_spi_registers" patches the SPI device from the module's
// user data; the emergency shutdown powers the sensor down.
namespace tessera {
namespace {

using testing::camera_fixture;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::uint32_t vga_mode = 0x0F01;

// One SPI transfer as the journal shows it: direction and device register.
struct transfer {
  // The value is not part of a transfer; the tests read it from the module's registers instead.
  sim::command direction;
  std::uint8_t address;

  bool operator==(const transfer&) const = default;
};

transfer read_of(std::uint8_t address) { return {sim::command::read, address}; }
transfer write_of(std::uint8_t address) { return {sim::command::write, address}; }

class custom_functions : public camera_fixture {
 protected:
  // A camera on `image` in its default mode, powered, with the mode's named
  // actions installed.
  tq720& powered_camera(std::string_view family, std::string_view image) {
    // The camera is powered before its actions are installed, and the module it sits on is the one
    // last_uri() names from here on. A second create would move that name to another module.
    auto& camera = camera_fixture::camera(create(family, image));
    EXPECT_TRUE(camera.control().power_up());
    camera.install_named_actions(camera.handler().current_uid());
    return camera;
  }

  // Runs a sequence whose only action calls "set_spi_registers".
  static bool run_set_spi_registers(tq720& camera, std::vector<std::string> parameters) {
    using namespace testing;
    // The function is found by its name among the installed actions, so the camera must come from
    // powered_camera. The result is false when the function fails.
    const action call{{key::type, type::custom_function},
                      {key::function_name, std::string("set_spi_registers")},
                      {key::parameters, std::move(parameters)}};
    return camera.control().run_sequence_from_memory(sequence_record({{1, pack_actions({call})}}));
  }

  // Uses the register map of the current mode, as the camera itself would. The ASSERT leaves this
  // helper only, so the calling test goes on after a failed write.
  static void write_spi(tq720& camera, std::uint8_t address, std::uint32_t value) {
    const auto& map = camera.handler().current_configuration().mode_meta.register_map;
    tq720_error_details_t error{};
    ASSERT_EQ(spi_write(camera.control(), map, address, 1, value, 1, &error), 0) << error.message;
  }

  std::vector<transfer> spi_journal() const {
    std::vector<transfer> transfers;
    for (const auto& spi : module(last_uri())->journal().spi_transfers()) {
      transfers.push_back({spi.direction, spi.address});
    }
    return transfers;
  }
};

// tq720a_single's blocks: key 0x0000 {5: 0x5A mask 0xFF, 6: 0x0A mask 0xF0,
// 7: 0x03 mask 0x0F}; key 0x0101 {16: 0x01 mask 0xFF, 17: 0x02 mask 0x0F}.
TEST_F(custom_functions, set_spi_registers_writes_full_masks_and_merges_partial_ones) {
  struct spi_case {
    const char* name;
    std::vector<std::string> parameters;
    std::map<std::uint8_t, std::uint8_t> before;
    std::map<std::uint8_t, std::uint8_t> after;
    std::vector<transfer> transfers;
  };
  // A full mask is written without a read. A partial mask keeps the old bits outside it: register
  // 6 holds 0xC7, so (0xC7 & 0x0F) | (0x0A & 0xF0) = 0x07, and register 7 goes from 0xA5 to 0xA0 |
  // 0x03 = 0xA3.
  const std::vector<spi_case> cases{
      {"no parameters: key 0x0000",
       {},
       {{6, 0xC7}, {7, 0xA5}},
       {{5, 0x5A}, {6, 0x07}, {7, 0xA3}},
       {write_of(5), read_of(6), write_of(6), read_of(7), write_of(7)}},
      {"three parameters: key 0x0101",
       {"0", "0x01", "1"},
       {{17, 0xF0}},
       {{16, 0x01}, {17, 0xF2}},
       {write_of(16), read_of(17), write_of(17)}},
  };
  for (const auto& spi : cases) {
    SCOPED_TRACE(spi.name);
    auto& camera = powered_camera("tq720a", "tq720a_single");
    for (const auto& [address, value] : spi.before) write_spi(camera, address, value);
    // The preparing writes above are in the journal too and would be counted as the function's
    // own.
    module(last_uri())->journal().clear();

    EXPECT_TRUE(run_set_spi_registers(camera, spi.parameters));
    for (const auto& [address, value] : spi.after) {
      // The address is printed as an int because a std::uint8_t would come out as a character.
      EXPECT_EQ(module(last_uri())->spi_register(address), value) << int{address};
    }
    // Order and number both count, so a needless read of a fully masked register fails here.
    EXPECT_THAT(spi_journal(), ElementsAreArray(spi.transfers));
  }
}

TEST_F(custom_functions, set_spi_registers_refuses_without_touching_the_device) {
  struct refusal {
    const char* name;
    const char* image;
    std::vector<std::string> parameters;
    std::string logged;
  };
  // One or two parameters are refused, where none or three are accepted above. The last row has a
  // valid count and fails later, on the content of the user data.
  const std::vector<refusal> cases{
      {"one parameter", "tq720a_single", {"1"}, "size mismatch"},
      {"two parameters", "tq720a_single", {"1", "0x01"}, "size mismatch"},
      {"bad block CRC",
       "tq590a_user_bad_crc",
       {"0", "0x03", "0x01"},
       "[custom function] extract user_data fail : user data crc error occurred "},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.name);
    // The family is the first six characters of the image name, \"tq590a\" for the last row. A row
    // with a shorter family name, such as tq280, would need another way.
    const std::string_view family = std::string_view(refused.image).substr(0, 6);
    auto& camera = powered_camera(family, refused.image);
    module(last_uri())->journal().clear();
    const testing::log_capture capture;
    EXPECT_FALSE(run_set_spi_registers(camera, refused.parameters));
    EXPECT_TRUE(capture.contains(spdlog::level::err, refused.logged));
    // Two errors are expected: the function's own reason and the general one from its caller.
    EXPECT_TRUE(capture.contains(spdlog::level::err, "custom function failed"));
    EXPECT_THAT(spi_journal(), IsEmpty());
  }
}

TEST_F(custom_functions, set_spi_registers_without_user_data_succeeds_untouched) {
  auto& camera = powered_camera("tq720a", "tq720a_dual");
  module(last_uri())->journal().clear();
  EXPECT_TRUE(run_set_spi_registers(camera, {}));
  EXPECT_THAT(spi_journal(), IsEmpty());
}

TEST_F(custom_functions, the_emergency_shutdown_powers_down_unless_disconnected) {
  auto& camera = powered_camera("tq720a", "tq720a_single");
  {
    const testing::log_capture capture;
    camera.emergency_shutdown(-7, "hardware is unresponsive");
    EXPECT_TRUE(capture.contains(spdlog::level::warn, "Emergency shutdown is called"));
  }
  EXPECT_FALSE(module(last_uri())->sensor_enabled());

  // The sensor is off after the first half. It has to be powered again, or the last check could
  // not tell a skipped shutdown from a completed one.
  ASSERT_TRUE(camera.control().power_up());
  camera.notify_disconnected();
  camera.emergency_shutdown(-7, "hardware is unresponsive");
  EXPECT_TRUE(module(last_uri())->sensor_enabled());
}

}  // namespace
}  // namespace tessera
