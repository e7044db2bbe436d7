/*
 * Drives simulated devices through registry lookup and device handles, then checks results against
 * the bus journal; the last test instead checks tables that map libusb codes to the layer's own.
 * The bus, its journal and its fault list are one shared instance for the whole program. Tests
 * therefore note last_sequence() before acting and read only what follows, or filter by the path
 * of a board with its own serial. Any switch turned on the journal has to be turned back before
 * the test ends. Tests of time-outs shrink the clock, so seconds of bus time pass in well under a
 * millisecond.
 */
#include <gtest/gtest.h>

#include "libusb_status.h"
#include "test_device.h"
#include "tq/usb/registry.h"
#include "tq/usb/sim_bus.h"

#include <libusb.h>

namespace {

using namespace tq::usb;
using tq::usb::testing::plugged;
using tq::usb::testing::test_device;

// A test device opened through the registry, as the driver host's USB
// target opens its board.
struct opened {
  // The device is moved into its member first, and the board is then plugged from that member, not
  // from the emptied parameter.
  explicit opened(std::shared_ptr<test_device> d) : device(std::move(d)), board(device) {
    const auto entry = find_interface(board.path());
    EXPECT_TRUE(entry);
    transfer_status status{};
    handle = entry->device->open(status);
    EXPECT_EQ(status, transfer_status::ok);
  }
  // The order of these three members matters: the device must exist before it is plugged, and
  // destruction runs backwards, so the handle is released before the board is unplugged.
  std::shared_ptr<test_device> device;
  plugged board;
  std::shared_ptr<device_handle> handle;
};

journal& bus_journal() { return sim_bus::instance().journal(); }

TEST(sim_bus, the_journal_keeps_its_latest_entries) {
  journal own;
  // Sequence numbers start at 1. With N entries kept, N + 5 notes push out numbers 1 to 5, which
  // leaves 6 as the oldest and N + 5 as the latest.
  for (std::size_t i = 0; i < journal::kept_entries + 5; ++i) own.note("n");
  const auto kept = own.entries();
  ASSERT_EQ(kept.size(), journal::kept_entries);
  EXPECT_EQ(kept.front().sequence, 6u);
  EXPECT_EQ(kept.back().sequence, own.last_sequence());
  // The given number itself is left out: after last - 2 come last - 1 and last, two entries.
  EXPECT_EQ(own.entries_after(own.last_sequence() - 2).size(), 2u);
}

TEST(sim_bus, every_transfer_kind_is_journaled) {
  bus_journal().clear();
  opened o(std::make_shared<test_device>(0x01B1, "J1"));
  // Taken after the open, so the plug and configuration entries stay out of the expected text.
  const auto mark = bus_journal().last_sequence();
  // While this is on, bulk entries carry their bytes, as in "ok aabb". It is switched off before
  // the interrupt read, whose line therefore ends at "ok".
  bus_journal().set_record_bulk_data(true);
  std::uint8_t reply[8] = {};
  // Eight bytes are asked for and the device has four, "abcd", which the journal shows as 61626364
  // after the requested length 0008.
  EXPECT_EQ(o.handle->control({0xC0, 1, 2, 3, 8}, reply, std::chrono::seconds(1)).transferred, 4u);
  o.device->push({0xAA, 0xBB});
  std::uint8_t in[16];
  EXPECT_EQ(o.handle->transfer(0x81, in, {}).transferred, 2u);
  std::uint8_t out[3] = {1, 2, 3};
  EXPECT_EQ(o.handle->transfer(0x02, out, {}).transferred, 3u);
  EXPECT_EQ(o.handle->reset_pipe(0x81), transfer_status::ok);
  bus_journal().note("checkpoint");
  bus_journal().set_record_bulk_data(false);
  o.device->push({0xCC});
  EXPECT_EQ(o.handle->transfer(0x83, in, {}).transferred, 1u);  // interrupt IN
  o.device->report_i2c(false, 0x10, 0x40004, {0x0F}, 0);
  o.device->report_i2c(true, 0x18, 0x10100, {}, 1);
  o.device->report_anomaly("length 0 in request 5");

  const std::string p = o.board.path();
  // Bulk lines read endpoint, bytes moved/bytes asked for, status, data; the interrupt read on 83
  // is journaled as bulk too. I2C lines read slave, address, result, then any bytes, so the result
  // comes before the data although report_i2c takes it last.
  EXPECT_EQ(to_text(bus_journal().entries_after(mark)),
            p + " control c0 01 0002 0003 0008 ok 61626364\n" +  //
                p + " bulk 81 2/16 ok aabb\n" +                  //
                p + " bulk 02 3/3 ok 010203\n" +                 //
                p + " pipe_reset 81\n" +                         //
                "note checkpoint\n" +                            //
                p + " bulk 83 1/16 ok\n" +                       //
                p + " i2c write 10 00040004 0 0f\n" +            //
                p + " i2c read 18 00010100 1\n" +                //
                p + " anomaly length 0 in request 5\n");
  const auto entries = bus_journal().entries_after(mark);
  EXPECT_EQ(to_text(entries[0], true).rfind(std::to_string(mark + 1) + " ", 0), 0u);  // sequence and time first
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Numbers follow each other without a gap only while nothing else uses the bus, so no other
    // board may be active during this test.
    EXPECT_EQ(entries[i].sequence, entries[i - 1].sequence + 1);
    EXPECT_GE(entries[i].time, entries[i - 1].time);
  }
  EXPECT_EQ(bus_journal().control_requests(1, p).size(), 1u);
}

TEST(sim_bus, plug_unplug_and_configuration_are_journaled_and_the_switch_turns_it_off) {
  const auto mark = bus_journal().last_sequence();
  std::string p;
  {
    opened o(std::make_shared<test_device>(0x01B1, "J2"));
    // Copied out because the board, and its path with it, is gone when the block ends.
    p = o.board.path();
  }
  // The control line is the standard SET_CONFIGURATION request, number 09 with value 1, which
  // opening the device sends.
  EXPECT_EQ(to_text(bus_journal().entries_after(mark)),
            p + " plug\n" + p + " control 00 09 0001 0000 0000 ok\n" + p + " unplug\n");
  bus_journal().set_enabled(false);
  { opened o(std::make_shared<test_device>(0x01B1, "J3")); }
  bus_journal().set_enabled(true);
  // The three entries are those of J2. J3 was plugged, opened and unplugged with the journal off,
  // and used up no sequence numbers.
  EXPECT_EQ(bus_journal().last_sequence(), mark + 3);
}

// One bulk-in read of 16 bytes with 8 waiting, a 1 s time-out, under a fault.
struct fault_case {
  const char* name;
  fault f;
  transfer_status status;
  std::size_t transferred;
  // Least bus time the read must take. There is no upper bound, since a busy machine can add to
  // it.
  tq::clock::duration at_least;
};

TEST(sim_bus, every_fault_kind) {
  tq::clock::scoped_scale fast(1e-4);
  using namespace std::chrono_literals;
  // The time-out of 1 s decides the NAK cases: 500 ms of NAKs end in time and all 8 bytes arrive,
  // while 2 s of them end in a time-out after 1 s. Latency does not count against the time-out, so
  // 3 s of it still gives ok.
  const fault_case cases[] = {
      {"fail", {.action = fault_action::fail}, transfer_status::io_error, 0, 0s},
      {"stall", {.action = fault_action::stall}, transfer_status::stall, 0, 0s},
      {"short", {.action = fault_action::short_transfer, .short_length = 3}, transfer_status::ok, 3, 0s},
      {"timeout", {.action = fault_action::timeout}, transfer_status::timeout, 0, 1s},
      {"nak within", {.action = fault_action::nak, .duration = 500ms}, transfer_status::ok, 8, 500ms},
      {"nak outlasting", {.action = fault_action::nak, .duration = 2s}, transfer_status::timeout, 0, 1s},
      {"latency", {.action = fault_action::latency, .duration = 3s}, transfer_status::ok, 8, 3s},
      {"unplug", {.action = fault_action::unplug}, transfer_status::no_device, 0, 0s},
  };
  for (const auto& c : cases) {
    // A new board for each case, named after it, so that bytes left unread or an unplugged board
    // cannot affect the next one.
    opened o(std::make_shared<test_device>(0x01B1, c.name));
    o.device->push(std::vector<std::uint8_t>(8, 1));
    // The path is known only once the board is plugged, so the match is completed in a copy of the
    // table's fault.
    auto f = c.f;
    f.match.device = o.board.path();
    f.match.kind = transfer_kind::bulk_in;
    const auto id = sim_bus::instance().faults().add(f);
    std::uint8_t in[16];
    const auto start = tq::clock::now();
    const auto result = o.handle->transfer(0x81, in, std::chrono::seconds(1));
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.transferred, c.transferred) << c.name;
    EXPECT_GE(tq::clock::now() - start, c.at_least) << c.name;
    // None of the cases sets a number of times, and one matching transfer uses such a fault up.
    EXPECT_EQ(sim_bus::instance().faults().remaining(id), 0u) << c.name;
    // Failed transfers are journaled as well, and the entries can still be found by path after the
    // unplug case has removed the board.
    const auto last = bus_journal().of_kind(journal_kind::bulk, o.board.path()).back();
    EXPECT_EQ(last.status, c.status) << c.name;
  }
}

TEST(sim_bus, faults_by_request_position_and_count) {
  opened o(std::make_shared<test_device>(0x01B1, "F1"));
  auto& faults = sim_bus::instance().faults();
  std::uint8_t reply[4];
  auto ask = [&](std::uint8_t request) {
    return o.handle->control({0xC0, request, 0, 0, 4}, reply, std::chrono::seconds(1)).status;
  };
  // The second request 1 from now fails, twice; request 2 is left alone.
  const fault f{.match = {.device = o.board.path(), .kind = transfer_kind::control, .request = 1, .position = 2},
                .action = fault_action::fail,
                .times = 2};
  // Only matching requests count towards the position. The first ask(1) is match one and passes,
  // ask(2) does not count, the next two ask(1) fail and bring the remaining count from 2 to 0, and
  // the last one passes again.
  const auto id = faults.add(f);
  EXPECT_EQ(ask(1), transfer_status::ok);
  EXPECT_EQ(ask(2), transfer_status::ok);  // another request is left alone
  EXPECT_EQ(ask(1), transfer_status::io_error);
  EXPECT_EQ(faults.remaining(id), 1u);
  EXPECT_EQ(ask(1), transfer_status::io_error);
  EXPECT_EQ(ask(1), transfer_status::ok);
  EXPECT_EQ(faults.remaining(id), 0u);
  // Every matching transfer until removed.
  const auto every = faults.add({.match = {.device = o.board.path(), .kind = transfer_kind::bulk_out, .endpoint = 0x02},
                                 .action = fault_action::stall,
                                 .times = 0});
  std::uint8_t out[1] = {0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(o.handle->transfer(0x02, out, {}).status, transfer_status::stall);
  // A fault with times 0 is not used up: it still reports 1 after three stalls and stays until it
  // is removed.
  EXPECT_EQ(faults.remaining(every), 1u);
  faults.remove(every);
  EXPECT_EQ(o.handle->transfer(0x02, out, {}).status, transfer_status::ok);
}

TEST(sim_bus, a_device_that_naks_control_times_out) {
  tq::clock::scoped_scale fast(1e-4);
  opened o(std::make_shared<test_device>(0x01B1, "N1"));
  std::uint8_t reply[4];
  // Request 4 is answered with a NAK at each try, so the call can end only through its time-out of
  // 5 s.
  const auto start = tq::clock::now();
  EXPECT_EQ(o.handle->control({0xC0, 4, 0, 0, 4}, reply, std::chrono::seconds(5)).status, transfer_status::timeout);
  EXPECT_GE(tq::clock::now() - start, std::chrono::seconds(5));
}

TEST(sim_bus, plugging_twice_and_unknown_paths) {
  auto device = std::make_shared<test_device>(0x01B1, "P1");
  plugged board(device);
  EXPECT_THROW(sim_bus::instance().plug(device), std::invalid_argument);
  // Another object with the same product and serial is refused just like the same object plugged
  // twice.
  EXPECT_THROW(sim_bus::instance().plug(std::make_shared<test_device>(0x01B1, "P1")), std::invalid_argument);
  EXPECT_THROW(sim_bus::instance().plug(nullptr), std::invalid_argument);
  // An unknown path gives false and does not throw. The destructor of `plugged` relies on this
  // when a fault has already unplugged its board.
  EXPECT_FALSE(sim_bus::instance().unplug("\\\\?\\usb#nothing"));
  EXPECT_EQ(device->path(), board.path());
}

TEST(libusb_backend, status_and_speed_mappings) {
  struct status_case {
    int libusb;
    transfer_status status;
    tq::win32::DWORD win32;
  };
  // The Win32 codes are coarser than the statuses: stall and io_error both give 31, access_denied
  // and busy both give 5. The value 12 stands for a byte count, as libusb calls return counts as
  // positive numbers and errors as negative ones.
  for (const auto& c : {status_case{LIBUSB_ERROR_TIMEOUT, transfer_status::timeout, 121},
                        status_case{LIBUSB_ERROR_PIPE, transfer_status::stall, 31},
                        status_case{LIBUSB_ERROR_IO, transfer_status::io_error, 31},
                        status_case{LIBUSB_ERROR_OVERFLOW, transfer_status::io_error, 31},
                        status_case{LIBUSB_ERROR_NO_DEVICE, transfer_status::no_device, 1167},
                        status_case{LIBUSB_ERROR_ACCESS, transfer_status::access_denied, 5},
                        status_case{LIBUSB_ERROR_BUSY, transfer_status::busy, 5},
                        status_case{LIBUSB_ERROR_NOT_FOUND, transfer_status::not_found, 2},
                        status_case{LIBUSB_SUCCESS, transfer_status::ok, 0}, status_case{12, transfer_status::ok, 0}}) {
    EXPECT_EQ(from_libusb_error(c.libusb), c.status) << c.libusb;
    EXPECT_EQ(win32_error(c.status), c.win32) << c.libusb;
  }
  EXPECT_EQ(win32_error(transfer_status::bad_handle), 6u);
  struct transfer_case {
    int libusb;
    transfer_status status;
  };
  // These need a mapping of their own: libusb's transfer statuses are zero or positive, so
  // from_libusb_error would take a failed transfer for a success.
  for (const auto& c : {transfer_case{LIBUSB_TRANSFER_COMPLETED, transfer_status::ok},
                        transfer_case{LIBUSB_TRANSFER_TIMED_OUT, transfer_status::timeout},
                        transfer_case{LIBUSB_TRANSFER_STALL, transfer_status::stall},
                        transfer_case{LIBUSB_TRANSFER_NO_DEVICE, transfer_status::no_device},
                        transfer_case{LIBUSB_TRANSFER_CANCELLED, transfer_status::cancelled},
                        transfer_case{LIBUSB_TRANSFER_ERROR, transfer_status::io_error},
                        transfer_case{LIBUSB_TRANSFER_OVERFLOW, transfer_status::io_error}}) {
    EXPECT_EQ(from_libusb_transfer_status(c.libusb), c.status) << c.libusb;
  }
  struct speed_case {
    int libusb;
    usb_speed speed;
  };
  // A speed that libusb cannot tell is treated as high speed.
  for (const auto& c :
       {speed_case{LIBUSB_SPEED_LOW, usb_speed::low}, speed_case{LIBUSB_SPEED_FULL, usb_speed::full},
        speed_case{LIBUSB_SPEED_HIGH, usb_speed::high}, speed_case{LIBUSB_SPEED_SUPER, usb_speed::super},
        speed_case{LIBUSB_SPEED_UNKNOWN, usb_speed::high}}) {
    EXPECT_EQ(from_libusb_speed(c.libusb), c.speed) << c.libusb;
  }
}

}  // namespace
