/*
 * Runs the driver's I/O controls against a simulated board, once for each driver build. A test
 * sends a code through the fixture's helpers and checks the Win32 error, the returned data and,
 * through the bus journal, which vendor requests reached the board. Later tests cover the state
 * rules of OPEN, posting and CLOSE, the undoing of half-built buffers, boards the driver must
 * reject, and the exports of the library. GetParam() supplies what differs by build, such as the
 * board model, the interface GUID and the mpsoc flag.
 */
#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "tq/driverhost/host.h"
#include "tq/exported_symbols.h"
#include "tq/usb/driver_host.h"
#include "tq/usb/registry.h"
#include "tq/usb/setupapi.h"
#include "tq/win32/module.h"

// The codes that only send vendor requests, and the buffer checks of every
// code, for both driver builds.
namespace devpipe_test {
namespace {

using namespace tq::win32;

// One code and the record size it demands. An empty request list means that a successful call is
// answered without asking the board.
struct buffer_case {
  std::uint32_t code;
  std::size_t record;
  bool output;                         // the record travels in the output buffer
  std::vector<std::uint8_t> requests;  // vendor requests of a successful call
};

// Adds nothing to the fixture; the separate type gives these tests a suite of their own to
// instantiate per build.
class driver_codes : public driver_test {};

TEST_P(driver_codes, EachCodeWithABufferOneByteShortExactAndLarger) {
  const buffer_case cases[] = {
      {DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, 4, true, {}}, {DEVPIPE_IOCTL_GET_FIRM_VRESION, 4, true, {2}},
      {DEVPIPE_IOCTL_FX3_PUT_CHAR, 260, false, {3}},    {DEVPIPE_IOCTL_FX3_GET_CHAR, 256, true, {4}},
      {DEVPIPE_IOCTL_I2C_WRITE, 268, false, {5, 6}},    {DEVPIPE_IOCTL_I2C_READ, 272, true, {7, 8}},
      {DEVPIPE_IOCTL_BOARD_RESET, 4, false, {9}},       {DEVPIPE_IOCTL_BOARD_PING, 8, true, {10}},
  };
  for (const auto& c : cases) {
    // One byte less must be refused, the exact size accepted, and a longer buffer accepted as
    // well.
    for (const std::size_t size : {c.record - 1, c.record, c.record + 1}) {
      SCOPED_TRACE(std::string(devpipe_ioctl_name(c.code)) + " with " + std::to_string(size) + " bytes");
      std::vector<std::uint8_t> buffer(size, 0);
      // A valid record: length 1 at device 16 (the VKR210's board slave; the
      // VKR610 answers on 30), time-out 0.
      buffer[0] = 1;
      // Byte 4 starts the device address of the I2C records. Buffers of 3 or 4 bytes have no such
      // byte, hence the guard.
      if (size > 4) buffer[4] = static_cast<std::uint8_t>(GetParam().board->board_slave);
      // Clearing the journal makes requests_sent() show this call alone.
      tq::usb::sim_bus::instance().journal().clear();
      // Codes with output get the same buffer as input too, because I2C_READ takes its parameters
      // from there.
      const auto result = c.output ? ioctl(c.code, buffer.data(), size, buffer.data(), size)
                                   : ioctl(c.code, buffer.data(), size, nullptr, 0);
      if (size < c.record) {
        EXPECT_EQ(result.error, ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(result.returned, 0u);
        // The size check comes before any traffic, so a refused call leaves the board untouched.
        EXPECT_TRUE(requests_sent().empty());
      } else {
        EXPECT_EQ(result.error, 0u);
        // The count follows the caller's buffer, not the record: a 5-byte buffer for a 4-byte
        // record returns 5.
        EXPECT_EQ(result.returned, c.output ? size : 0u) << "bytes returned are the output length";
        EXPECT_EQ(requests_sent(), c.requests);
      }
    }
  }
}

TEST_P(driver_codes, UnknownCodeIsAnInvalidFunction) {
  // One function number past BOARD_PING, the last code of the contract.
  std::uint32_t out = 0;
  const auto result = ioctl(0xF00D6038, nullptr, 0, &out, sizeof out);
  EXPECT_EQ(result.error, ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(requests_sent().empty());
}

// Follows values from the caller's record to the setup packet or back, to pin how each one is
// split, cut or passed on.
TEST_P(driver_codes, ValuesTravelAsTheContractLaysThemOut) {
  std::uint32_t packet = 0;
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, nullptr, 0, &packet, sizeof packet).error, 0u);
  EXPECT_EQ(packet, 1024u);

  const std::uint32_t reset = 0x00012345;
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_BOARD_RESET, &reset, sizeof reset, nullptr, 0).error, 0u);
  EXPECT_EQ(board_->last_reset_value(), reset);
  auto resets = tq::usb::sim_bus::instance().journal().control_requests(DEVPIPE_REQUEST_BOARD_RESET, path_);
  // bRequest 9 is also the standard SET_CONFIGURATION.
  std::erase_if(resets, [](const auto& entry) { return entry.setup.request_type != DEVPIPE_REQUEST_TYPE_OUT; });
  ASSERT_EQ(resets.size(), 1u);
  // The 32-bit reset value travels in two halves: the upper 16 bits in value, the lower 16 in
  // index.
  EXPECT_EQ(resets[0].setup.value, 0x0001);
  EXPECT_EQ(resets[0].setup.index, 0x2345);

  DEVPIPE_FX3_CHARS text{};
  text.length = 0x10005;  // only the low 16 bits travel
  std::memcpy(text.text, "hello", 5);
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_FX3_PUT_CHAR, &text, sizeof text, nullptr, 0).error, 0u);
  const auto puts = tq::usb::sim_bus::instance().journal().control_requests(DEVPIPE_REQUEST_PUT_TEXT, path_);
  ASSERT_EQ(puts.size(), 1u);
  // 0x10005 cut to 16 bits is 5, the length of "hello".
  EXPECT_EQ(puts[0].setup.value, 5);
  EXPECT_EQ(puts[0].setup.length, 256) << "all 256 text bytes are sent";
  char back[256] = {};
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_FX3_GET_CHAR, nullptr, 0, back, sizeof back).error, 0u);
  EXPECT_STREQ(back, "hello");

  std::uint8_t ping[8] = {};
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_BOARD_PING, nullptr, 0, ping, sizeof ping).error, 0u);
  EXPECT_EQ(ping[0], 0) << "speed code 0 at MaxPacketSize 1024";
}

// The driver fills the answer with a preset before asking the board, so bytes the board does not
// send keep that preset and not the caller's old value.
TEST_P(driver_codes, FirmwareVersionKeepsThePresetWhereTheBoardSendsLess) {
  board_->set_firmware_version(0x01020304);
  std::uint32_t version = 0;
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_GET_FIRM_VRESION, nullptr, 0, &version, sizeof version).error, 0u);
  EXPECT_EQ(version, 0x01020304u);
  board_->set_short_answer(DEVPIPE_REQUEST_FIRMWARE, 2);
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_GET_FIRM_VRESION, nullptr, 0, &version, sizeof version).error, 0u);
  // The two bytes sent, 04 03, replace the lower half; the upper half shows the preset 0xCAFE.
  EXPECT_EQ(version, 0xCAFE0304u);
}

// Leaves the time-out at 0, which selects the driver's default.
DEVPIPE_I2C_READ_PARAMS read_record(std::uint32_t slave, std::uint32_t address, std::uint32_t length) {
  DEVPIPE_I2C_READ_PARAMS record{};
  record.length = length;
  record.device_address = slave;
  record.register_address = address;
  return record;
}

TEST_P(driver_codes, I2cWriteThenReadOfTheBoardRegister) {
  const std::uint32_t slave = GetParam().board->board_slave;
  DEVPIPE_I2C_WRITE_PARAMS write{};
  write.length = 4;
  write.device_address = slave;
  // The write record holds the address as bytes with the high byte first, while the read record
  // holds it as a plain number; both name register 0x40C00.
  const std::uint8_t address[4] = {0x00, 0x04, 0x0C, 0x00};  // the burst register, most significant first
  std::memcpy(write.register_address, address, 4);
  const std::uint8_t value[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(write.data, value, 4);
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_I2C_WRITE, &write, sizeof write, nullptr, 0).error, 0u);
  // The data bytes count from the low end: 11 22 33 44 reads as 0x44332211.
  EXPECT_EQ(board_->register_value(0x40C00, 4), 0x44332211u);

  auto read = read_record(slave, 0x40C00, 4);
  ASSERT_EQ(ioctl(DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read).error, 0u);
  EXPECT_EQ(std::memcmp(read.data, value, 4), 0);
  const auto addresses = tq::usb::sim_bus::instance().journal().control_requests(DEVPIPE_REQUEST_I2C_ADDRESS, path_);
  // Only the read sends a separate address request, so the journal holds one even though a write
  // went before it.
  ASSERT_EQ(addresses.size(), 1u);
  // 0x00040C00 is split like the reset value: upper half 0x0004, lower half 0x0C00.
  EXPECT_EQ(addresses[0].setup.value, 0x0004);
  EXPECT_EQ(addresses[0].setup.index, 0x0C00);
}

TEST_P(driver_codes, UnacknowledgedAccessesFailAsDeviceErrors) {
  // Neither 16 nor 30, the slaves the two board models answer on.
  const std::uint32_t absent_slave = 0x55;
  DEVPIPE_I2C_WRITE_PARAMS write{};
  write.length = 1;
  write.device_address = absent_slave;
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_I2C_WRITE, &write, sizeof write, nullptr, 0).error, ERROR_IO_DEVICE);
  auto read = read_record(absent_slave, 0, 1);
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read).error, ERROR_IO_DEVICE);
}

// The builds differ when the board answers with fewer bytes than asked for: the mpsoc build fails
// the call, the other succeeds and leaves the rest of the data alone.
TEST_P(driver_codes, ShortI2cReadAnswerByBuild) {
  const std::uint32_t slave = GetParam().board->board_slave;
  board_->set_register_value(0x40C00, 0x44332211, 4);
  board_->set_short_answer(DEVPIPE_REQUEST_I2C_READ, 2);
  auto read = read_record(slave, 0x40C00, 4);
  // The fill makes bytes the driver did not write recognisable.
  std::memset(read.data, 0xEE, sizeof read.data);
  const auto result = ioctl(DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read);
  if (GetParam().mpsoc) {
    EXPECT_EQ(result.error, ERROR_IO_DEVICE);
  } else {
    ASSERT_EQ(result.error, 0u);
    const std::uint8_t expected[4] = {0x11, 0x22, 0xEE, 0xEE};  // the tail keeps the caller's bytes
    EXPECT_EQ(std::memcmp(read.data, expected, 4), 0);
  }
}

// The kind of failure decides the error: a stalled request becomes ERROR_IO_DEVICE, a timed-out
// one ERROR_SEM_TIMEOUT.
TEST_P(driver_codes, VendorRequestFailuresAndTimeOuts) {
  std::uint32_t version = 0;
  board_->fail_request(DEVPIPE_REQUEST_FIRMWARE, tq::usb::fault_action::stall);
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_GET_FIRM_VRESION, nullptr, 0, &version, sizeof version).error, ERROR_IO_DEVICE);
  board_->fail_request(DEVPIPE_REQUEST_FIRMWARE, tq::usb::fault_action::timeout);
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_GET_FIRM_VRESION, nullptr, 0, &version, sizeof version).error, ERROR_SEM_TIMEOUT);

  // An I2C read with time-out 0 waits the default 5 s of project time.
  board_->fail_request(DEVPIPE_REQUEST_I2C_READ, tq::usb::fault_action::timeout);
  auto read = read_record(GetParam().board->board_slave, 0x40C00, 4);
  const auto before = tq::clock::now();
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read).error, ERROR_SEM_TIMEOUT);
  // Only a lower bound is checked, since a busy machine may take longer.
  EXPECT_GE(tq::clock::now() - before, std::chrono::milliseconds(DEVPIPE_REQUEST_TIMEOUT_MS));
}

TEST_P(driver_codes, StreamingCodesRefusedBeforeOpen) {
  EXPECT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, ERROR_NOT_READY);
  EXPECT_EQ(simple(DEVPIPE_IOCTL_STOP_CAPTURE).error, ERROR_NOT_READY);
  DEVPIPE_FRAME_DATA data{};
  EXPECT_EQ(get_frame(data).error, ERROR_NOT_READY);
  std::vector<std::uint8_t> buffer(64);
  EXPECT_EQ(post(buffer.data()).error, ERROR_NOT_READY);
  // CLOSE is the exception: it succeeds even when nothing is open.
  EXPECT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
  EXPECT_TRUE(requests_sent().empty());
}

// The buffer size is checked first, then the zero fields, then whether the stream is already open.
// The first successful OPEN also fixes the transfer length and the number of pending reads for
// later ones, even after CLOSE.
TEST_P(driver_codes, OpenChecksInOrder) {
  DEVPIPE_OPEN_PARAMS params{};
  params.frame_buffer_size = 4096;
  params.transfer_length = 1024;
  params.num_pending_reads = 2;
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_OPEN, &params, sizeof params - 1, nullptr, 0).error, ERROR_INSUFFICIENT_BUFFER);
  // Each copy changes a single field, so the error can only come from that field.
  auto zero = params;
  zero.frame_buffer_size = 0;
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_OPEN, &zero, sizeof zero, nullptr, 0).error, ERROR_IO_DEVICE);
  zero = params;
  zero.transfer_length = 0;
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_OPEN, &zero, sizeof zero, nullptr, 0).error, ERROR_IO_DEVICE);
  EXPECT_EQ(open_stream(4096, 1024).error, 0u);
  EXPECT_EQ(open_stream(4096, 1024).error, ERROR_DEVICE_IN_USE);
  EXPECT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
  EXPECT_EQ(open_stream(8192, 1024).error, 0u) << "another buffer size is fine";
  EXPECT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
  // The stream is closed at this point, so the refusal comes from the changed transfer length and
  // not from the device being in use.
  EXPECT_EQ(open_stream(8192, 2048).error, ERROR_BAD_COMMAND);
  EXPECT_EQ(open_stream(8192, 1024, 3).error, ERROR_BAD_COMMAND);
  DEVPIPE_FRAME_DATA data{};
  EXPECT_EQ(get_frame(data).error, ERROR_NOT_READY) << "the device stays closed";
}

// Posting locks the caller's memory in chunks of the transfer length. If a step fails, the chunks
// already locked must be released again, or the device would keep hold of memory the caller may
// free.
TEST_P(driver_codes, PostingChecksAndLockFailures) {
  ASSERT_EQ(open_stream(2048, 1024).error, 0u);
  const std::uint64_t address = 0;
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address, sizeof address - 1, nullptr, 0).error,
            ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address, sizeof address, nullptr, 0).error, ERROR_IO_DEVICE);
  // The driver has to write frames into a posted buffer, so memory that can only be read is
  // refused like an unmapped page.
  static const std::uint8_t read_only[4096] = {1};
  EXPECT_EQ(post(read_only).error, ERROR_NOACCESS);
  EXPECT_EQ(post(reinterpret_cast<void*>(std::uintptr_t{0x1000})).error, ERROR_NOACCESS) << "unmapped page";

  std::vector<std::uint8_t> buffer(2048);
  struct hook_case {
    tq::driverhost::device_hooks hooks;
    DWORD error;
  };
  // Each case makes a different step of building the frame fail; the hooks not set keep their
  // defaults.
  hook_case cases[3];
  cases[0].hooks.fail_mdl_allocation = true;
  cases[0].error = ERROR_OUTOFMEMORY;
  cases[1].hooks.fail_mapping = true;
  cases[1].error = ERROR_OUTOFMEMORY;
  cases[2].hooks.pool_allocations_left = 2;  // the frame and its first chunk, not the second
  cases[2].error = ERROR_IO_DEVICE;
  for (const auto& c : cases) {
    ASSERT_TRUE(tq::driverhost::set_device_hooks(path_, c.hooks));
    EXPECT_EQ(post(buffer.data()).error, c.error);
    EXPECT_EQ(tq::driverhost::view_device(path_)->locked_ranges, 0u) << "a half-built frame is undone";
  }
  // Default hooks end the injected failures, so the same buffer must now be accepted.
  ASSERT_TRUE(tq::driverhost::set_device_hooks(path_, {}));
  EXPECT_EQ(post(buffer.data()).error, 0u);
  // 2048 bytes at a transfer length of 1024 make two chunks, each locked as its own range.
  EXPECT_EQ(tq::driverhost::view_device(path_)->locked_ranges, 2u);
  EXPECT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
  // CLOSE must release buffers that were posted but never filled.
  EXPECT_EQ(tq::driverhost::view_device(path_)->locked_ranges, 0u);
}

TEST_P(driver_codes, ABoardWithoutABulkInPipeZeroNeverShowsAnInterface) {
  for (const auto pipe : {sim::vkr_board_options::pipe::bulk_out, sim::vkr_board_options::pipe::missing}) {
    sim::vkr_board_options bad_options = options();
    bad_options.pipe0 = pipe;
    // Plugged without waiting, because this board never shows the interface that plug_and_wait
    // would wait for.
    const std::string bad =
        tq::usb::sim_bus::instance().plug(std::make_shared<sim::vkr_board>(*GetParam().board, bad_options));
    // Arrivals bind in order: once a later board is bound, the bad one's start has failed.
    const std::string later =
        plug_and_wait(std::make_shared<sim::vkr_board>(*GetParam().board, options()), GetParam().guid);
    EXPECT_FALSE(tq::usb::find_interface(bad).has_value());
    // The driver must also leave no device state behind after the failed start.
    EXPECT_FALSE(tq::driverhost::view_device(bad).has_value());
    unplug_and_wait(later, GetParam().guid);
    // A plain unplug is enough here, as no interface has to disappear.
    tq::usb::sim_bus::instance().unplug(bad);
  }
}

TEST_P(driver_codes, LibraryExportsItsEntryAndVersionAndRegistersItsClass) {
  const std::string library = tq::usb::driver_library_path(GetParam().name);
  const auto exports = tq::symbols::exported_symbols(library);
  // The whole list is compared, so any further exported symbol fails the test.
  EXPECT_EQ(exports, (std::vector<std::string>{"DriverEntry", "tq_file_version"}));
  const auto version = read_file_version(library);
  ASSERT_TRUE(version.has_value());
  // The two builds carry separate version strings, compared in the form
  // major.minor.build.revision.
  const std::string expected = GetParam().mpsoc ? DEVPIPE_MPSOC_FILE_VERSION : DEVPIPE_FILE_VERSION;
  EXPECT_EQ(std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                std::to_string(version->build) + "." + std::to_string(version->revision),
            expected);

  // The board's interface is listed under the build's GUID only.
  const GUID guid = GetParam().guid;
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  bool listed = false;
  // The index runs until the enumeration fails. Each entry takes two calls, the first for the size
  // and the second for the path.
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    std::vector<char> storage(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
    // Once found, the match is kept while the loop goes on over other boards that may be listed.
    listed = listed || path_ == detail->DevicePath;
  }
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_TRUE(listed);
}

// Runs every test above once for each entry of driver_builds(), with name_of supplying the suffix
// of the test name.
INSTANTIATE_TEST_SUITE_P(builds, driver_codes, ::testing::ValuesIn(driver_builds()), name_of);

}  // namespace
}  // namespace devpipe_test
