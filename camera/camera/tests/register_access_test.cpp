/*
 * Exercises the C calls that read and write sensor and SPI registers of an opened camera, against
 * a simulated module. A test creates a camera through the fixture, makes its calls, then compares
 * the result and error record with what the module's journal and register contents show. Both the
 * error code and the text are compared, so a change of wording breaks a test. Two tests also
 * depend on other threads or callbacks: one holds the camera's operation gate while a register
 * call comes in, the other unplugs the module and waits until the disconnection has been reported.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/module.h"
#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using testing::camera_fixture;
using testing::error_record;

// The tq720 sensor's line length field, harmless to write while idle.
constexpr std::uint32_t line_length_clk = 0x083C;
constexpr std::uint8_t read_bit = 0x80;  // the SPI device reads when the address has it
constexpr std::uint32_t sensor_register_base = sim::bridge::window_bus0;

class register_access : public camera_fixture {
 protected:
  // The sensor register accesses since the journal was cleared.
  static std::vector<sim::transfer_record> sensor_accesses(sim::module& m) {
    auto transfers = m.journal().transfers();
    // Only a lower bound is tested: a transfer at or above the bus 0 window base stays in the
    // list, and one below it is dropped.
    std::erase_if(transfers, [](const sim::transfer_record& t) { return t.apb_address < sensor_register_base; });
    return transfers;
  }
};

TEST_F(register_access, sensor_fields_take_the_end_bit_before_the_start_bit) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  auto m = module(last_uri());
  error_record error;
  // Bits 4 to 11 are eight bits wide, so 0xAB fits exactly. The C call takes the end bit first,
  // while sensor_field below takes the start bit first.
  ASSERT_TRUE(tq720_set_sensor_register(handle, line_length_clk, 11, 4, 0xAB, &error)) << error.text();
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(m->sensor_field(line_length_clk, 4, 11), 0xABu);
  std::uint32_t value = 0;
  ASSERT_TRUE(tq720_get_sensor_register(handle, line_length_clk, 11, 4, &value, &error)) << error.text();
  EXPECT_EQ(value, 0xABu);
  EXPECT_EQ(error.text(), "success");

  // An end bit below the start bit reaches nothing.
  m->journal().clear();
  EXPECT_FALSE(tq720_get_sensor_register(handle, line_length_clk, 4, 11, &value, &error));
  EXPECT_EQ(error.code, -7);
  EXPECT_EQ(error.text(), "cannot access to camera");
  EXPECT_FALSE(tq720_set_sensor_register(handle, line_length_clk, 4, 11, 1, &error));
  EXPECT_EQ(error.code, -7);
  // Counts every transfer in the journal over both refused calls, so the bit order has to be
  // checked before any traffic starts.
  EXPECT_EQ(m->journal().transfer_count(), 0u);
}

TEST_F(register_access, the_sensor_slave_follows_the_software_id) {
  struct slave_case {
    std::uint32_t software_id;
    std::uint8_t slave;
    std::string warning;  // empty: none
  };
  // The address 0x10 comes back for three of these ids, but only 0x00700042 may warn. 0x00600000
  // and 0x00000042 get the same address silently, so the warning cannot be tied to the returned
  // value alone.
  const std::vector<slave_case> cases{
      {0x00420123, 0x57, ""},
      {0x00010201, 0x1A, ""},
      {0x00600000, 0x10, ""},
      {0x00700042, 0x10, "Return the default sensor slave address. Because software id 0x00700042 is invalid"},
      {0x00000042, 0x10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.software_id);
    testing::log_capture log;
    EXPECT_EQ(sensor_slave_address(c.software_id), c.slave);
    // An empty warning means that nothing at all may be logged, whatever the level.
    if (c.warning.empty()) {
      EXPECT_TRUE(log.texts().empty());
    } else {
      EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning));
    }
  }

  // The camera talks to its sensor at that slave.
  for (const auto& [family, slave] : {std::pair{"tq280", 0x1A}, std::pair{"tq720a", 0x57}}) {
    SCOPED_TRACE(family);
    auto* handle = create(family);
    ASSERT_NE(handle, nullptr);
    auto m = module(last_uri());
    // Creating the camera also causes transfers; clearing here leaves only those of the read
    // below.
    m->journal().clear();
    std::uint32_t value = 0;
    error_record error;
    ASSERT_TRUE(tq720_get_sensor_register(handle, 0x0800, 31, 0, &value, &error)) << error.text();
    const auto accesses = sensor_accesses(*m);
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(accesses.empty());
    for (const auto& access : accesses) EXPECT_EQ(access.selected_slave, slave);
  }
}

TEST_F(register_access, spi_registers_work_before_any_frame) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  auto m = module(last_uri());
  error_record error;
  // The low byte goes to the given address and the next byte to the following one: 0xBEEF puts
  // 0xEF in 0x20 and 0xBE in 0x21.
  ASSERT_TRUE(tq720_set_spi_register(handle, 0x20, 1, 0xBEEF, 2, &error)) << error.text();
  EXPECT_EQ(error.text(), "success");
  ASSERT_TRUE(tq720_set_spi_register(handle, 0x22, 1, 0x01, 1, &error)) << error.text();
  ASSERT_TRUE(tq720_set_spi_register(handle, 0x23, 1, 0x77, 0, &error)) << error.text();
  EXPECT_EQ(m->spi_register(0x20), 0xEF);
  EXPECT_EQ(m->spi_register(0x21), 0xBE);
  EXPECT_EQ(m->spi_register(0x23), 0x00) << "the address alone writes nothing";

  // The bytes from 0x20 on are now EF, BE, 01 and 00, joined with the lowest address as the least
  // significant byte. The four byte read equals the three byte one because 0x23 was left at 0.
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> reads{
      {0, 0}, {1, 0xEF}, {2, 0xBEEF}, {3, 0x01BEEF}, {4, 0x0001BEEF}};
  for (const auto& [data_length, expected] : reads) {
    SCOPED_TRACE(int{data_length});
    // A marker in all four bytes shows that a read replaces the whole word: one byte gives 0xEF,
    // not 0xDEADBEEF with its low byte changed, and a length of 0 gives 0.
    std::uint32_t value = 0xDEADBEEF;
    ASSERT_TRUE(tq720_get_spi_register(handle, read_bit | 0x20, 1, &value, data_length, &error)) << error.text();
    EXPECT_EQ(value, expected);
  }
}

TEST_F(register_access, spi_refusals_through_the_camera) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  auto m = module(last_uri());
  error_record error;

  m->journal().clear();
  // Two address bytes and two data bytes make 4, one over the limit of 3, and the call has to fail
  // without a single transfer.
  EXPECT_FALSE(tq720_set_spi_register(handle, 0x40, 2, 0xABCD, 2, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "the sum of addressLength and dataLength must be less than or equal to 3");
  EXPECT_EQ(m->journal().transfer_count(), 0u);

  m->hold_spi_busy(sim::spi_busy_fault::for_good());
  EXPECT_FALSE(tq720_set_spi_register(handle, 0x40, 1, 0xAB, 1, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "spi is not ready");
  // The busy master is noticed before the command starts, so the device sees no transfer and
  // register 0x40 keeps its 0.
  EXPECT_TRUE(m->journal().spi_transfers().empty());
  EXPECT_EQ(m->spi_register(0x40), 0);
  m->clear_faults();

  // The tq280's take-as-stored mode keeps no register map.
  auto* tq280 = create("tq280");
  ASSERT_NE(tq280, nullptr);
  error_record selection;
  ASSERT_TRUE(camera(tq280).handler().select_configuration(0xE000, false, &selection)) << selection.text();
  std::uint32_t value = 0;
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "read" : "write");
    const bool done = reading ? tq720_get_spi_register(tq280, read_bit | 0x40, 1, &value, 1, &error)
                              : tq720_set_spi_register(tq280, 0x40, 1, 0xAB, 1, &error);
    EXPECT_FALSE(done);
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.text(), "spi registers are not registered.");
  }
}

TEST_F(register_access, spi_access_needs_a_configuration) {
  const auto uri = plug("tq590a", "tq590a_no_calibration");
  error_record error;
  auto* handle = create_on(uri, nullptr, &error);
  ASSERT_NE(handle, nullptr) << error.text();
  // Guards the premise of the test: if this module came up with a configuration, the write below
  // would not meet the case under test.
  ASSERT_FALSE(camera(handle).handler().has_current_configuration());
  EXPECT_FALSE(tq720_set_spi_register(handle, 0x40, 1, 0xAB, 1, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "current_configuration was not valid");
}

// A frame call standing by holds the camera: the SPI write ends its wait,
// the SPI read waits for it to end by itself.
TEST_F(register_access, only_the_spi_write_wakes_a_stand_by_wait) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  auto& gate = camera(handle).gate();
  for (const bool writing : {true, false}) {
    SCOPED_TRACE(writing ? "write" : "read");
    // Set before the thread starts, so that its wait already finds the stand-by state.
    gate.set_stand_by(true);
    std::promise<void> holding;
    // Project time: the write wakes the wait long before the hour; the read
    // leaves it to its time-out.
    const tq::clock::duration timeout = writing ? tq::clock::duration(std::chrono::hours(1)) : std::chrono::seconds(2);
    auto woken = std::async(std::launch::async, [&] {
      // The hold lives until the lambda returns, so it covers the whole wait, and the register
      // call on the main thread meets a camera in use.
      const auto hold = gate.enter(operation_gate::entry::not_waking);
      holding.set_value();
      return gate.wait_in_stand_by(timeout);
    });
    // The register call must come after the other thread has entered the gate. If it ran first,
    // the write would find nobody to wake and the wait could last its full hour.
    holding.get_future().wait();
    error_record error;
    std::uint32_t value = 0;
    const bool done = writing ? tq720_set_spi_register(handle, 0x20, 1, 0x5A, 1, &error)
                              : tq720_get_spi_register(handle, read_bit | 0x20, 1, &value, 1, &error);
    EXPECT_TRUE(done) << error.text();
    // The wait answers true when it was woken and false when its time ran out, which is why the
    // result equals the writing flag.
    EXPECT_EQ(woken.get(), writing);
    gate.set_stand_by(false);
  }
}

// What the disconnection callback saw, waitable from the test.
struct disconnections {
  // Guards control_paths, which the callback fills while the test may be reading it.
  std::mutex mutex;
  std::condition_variable heard;
  std::vector<std::string> control_paths;

  // A static member with an untyped last argument fits the C callback type; the pointer is the one
  // given to create_on, so the object has to live as long as the camera can report.
  static void notice(const tq720_device_t* device, void* self) {
    auto* seen = static_cast<disconnections*>(self);
    const std::lock_guard lock(seen->mutex);
    seen->control_paths.emplace_back(device->control_path);
    seen->heard.notify_all();
  }
  bool wait_for_one() {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so a notice that arrived earlier still counts, and
    // spurious wake-ups are ignored. The result is false if none came within 20 seconds.
    return heard.wait_for(lock, std::chrono::seconds(20), [&] { return !control_paths.empty(); });
  }
  std::vector<std::string> seen() {
    const std::lock_guard lock(mutex);
    return control_paths;
  }
};

TEST_F(register_access, an_unplugged_camera_answers_register_access_with_minus_7) {
  const auto uri = plug("tq720a");
  disconnections heard;
  error_record error;
  auto* handle = create_on(uri, nullptr, &error, &disconnections::notice, &heard);
  ASSERT_NE(handle, nullptr) << error.text();

  ASSERT_TRUE(sim::rack::instance().unplug(uri));
  // The calls below expect the answers of a camera that knows it is gone, so the test first waits
  // for the notice.
  ASSERT_TRUE(heard.wait_for_one());
  EXPECT_TRUE(camera(handle).is_disconnected());

  std::uint32_t value = 0;
  EXPECT_FALSE(tq720_get_sensor_register(handle, line_length_clk, 15, 0, &value, &error));
  EXPECT_EQ(error.code, -7);
  EXPECT_EQ(error.text(), "cannot access to camera");
  EXPECT_FALSE(tq720_set_sensor_register(handle, line_length_clk, 15, 0, 1, &error));
  EXPECT_EQ(error.code, -7);
  EXPECT_EQ(error.text(), "cannot access to camera");
  EXPECT_FALSE(tq720_set_spi_register(handle, 0x20, 1, 0x5A, 1, &error));
  EXPECT_EQ(error.code, -7);
  // The code is the same as for the sensor calls but the text differs: an SPI transfer begins by
  // reading the general enable register, and that is the step that fails.
  EXPECT_EQ(error.text(), "failed to get general enable");
  EXPECT_FALSE(tq720_get_spi_register(handle, read_bit | 0x20, 1, &value, 1, &error));
  EXPECT_EQ(error.code, -7);
  EXPECT_EQ(error.text(), "failed to get general enable");

  destroy(handle);
  // Checked after the destruction, so a second notice sent while the camera is torn down would
  // show up as an extra entry.
  EXPECT_EQ(heard.seen(), std::vector<std::string>{uri});
}

TEST_F(register_access, the_c_entries_check_handle_and_pointers) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  // Its pointer is kept after destroy on purpose, as the example of a handle that is no longer
  // valid.
  auto* destroyed = create("tq720a");
  ASSERT_NE(destroyed, nullptr);
  destroy(destroyed);

  using entry = bool (*)(tq720_handle*, std::uint32_t*, tq720_error_details_t*);
  // The lambdas capture nothing and so convert to plain function pointers, which gives four calls
  // with different parameters one signature. The two set entries ignore the output pointer.
  const std::vector<std::pair<const char*, entry>> entries{
      {"get_sensor_register",
       [](tq720_handle* h, std::uint32_t* out, tq720_error_details_t* e) {
         return tq720_get_sensor_register(h, line_length_clk, 15, 0, out, e);
       }},
      {"set_sensor_register",
       [](tq720_handle* h, std::uint32_t*, tq720_error_details_t* e) {
         return tq720_set_sensor_register(h, line_length_clk, 15, 0, 1, e);
       }},
      {"get_spi_register",
       [](tq720_handle* h, std::uint32_t* out, tq720_error_details_t* e) {
         return tq720_get_spi_register(h, read_bit | 0x20, 1, out, 1, e);
       }},
      {"set_spi_register", [](tq720_handle* h, std::uint32_t*,
                              tq720_error_details_t* e) { return tq720_set_spi_register(h, 0x20, 1, 1, 1, e); }},
  };
  for (const auto& [name, call] : entries) {
    SCOPED_TRACE(name);
    std::uint32_t value = 0;
    const entry read = call;
    expect_handle_checks([&](tq720_handle* h, tq720_error_details_t* e) { return read(h, &value, e); }, destroyed);
    // Names starting with s are the set entries, which have no output pointer that could be null;
    // only the get entries go on to the check for -3.
    if (name[0] == 's') continue;
    error_record error;
    EXPECT_FALSE(call(handle, nullptr, &error));
    EXPECT_EQ(error.code, -3);
  }
}

}  // namespace
}  // namespace tessera
