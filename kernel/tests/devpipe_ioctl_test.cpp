/*
 * Fixes the numbers that both sides of the driver interface must agree on: the I/O control codes
 * with their names and direction, the type and data length of each vendor request, and the byte
 * layout of the I2C read record. The tests compare the contract header against literal values, so
 * an accidental change to a constant or field fails here.
 */
#include "devpipe/devpipe_ioctl.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One expected row: code comes from the header, value is the literal it must equal.
struct code_case {
  std::uint32_t code;
  const char* name;
  std::uint32_t value;
  bool read_type;
};

TEST(DevpipeIoctl, CodesNamesAndDirection) {
  // The values follow the Windows control code layout: device type 0xF00D on top, then two access
  // bits, the function number and the method. 0xF00D6014 has read access and function 0x805; each
  // next function adds 4. OPEN and CLOSE carry both access bits and still do not count as read
  // type.
  const code_case cases[] = {
      {DEVPIPE_IOCTL_OPEN, "OPEN", 0xF00DE000, false},
      {DEVPIPE_IOCTL_CLOSE, "CLOSE", 0xF00DE004, false},
      {DEVPIPE_IOCTL_START_CAPTURE, "START_CAPTURE", 0xF00DA008, false},
      {DEVPIPE_IOCTL_STOP_CAPTURE, "STOP_CAPTURE", 0xF00DA00C, false},
      {DEVPIPE_IOCTL_PUT_FRAME_BUFFER, "PUT_FRAME_BUFFER", 0xF00DA010, false},
      {DEVPIPE_IOCTL_GET_FRAME_DATA, "GET_FRAME_DATA", 0xF00D6014, true},
      {DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, "GET_MAX_PACKET_SIZE", 0xF00D6018, true},
      {DEVPIPE_IOCTL_GET_FIRM_VRESION, "GET_FIRM_VRESION", 0xF00D601C, true},
      {DEVPIPE_IOCTL_FX3_PUT_CHAR, "FX3_PUT_CHAR", 0xF00DA020, false},
      {DEVPIPE_IOCTL_FX3_GET_CHAR, "FX3_GET_CHAR", 0xF00D6024, true},
      {DEVPIPE_IOCTL_I2C_WRITE, "I2C_WRITE", 0xF00DA028, false},
      {DEVPIPE_IOCTL_I2C_READ, "I2C_READ", 0xF00D602C, true},
      {DEVPIPE_IOCTL_BOARD_RESET, "BOARD_RESET", 0xF00DA030, false},
      {DEVPIPE_IOCTL_BOARD_PING, "BOARD_PING", 0xF00D6034, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, c.value) << c.name;
    EXPECT_STREQ(devpipe_ioctl_name(c.code), c.name);
    EXPECT_EQ(devpipe_ioctl_is_read_type(c.code) != 0, c.read_type) << c.name;
  }
  // One step past BOARD_PING, the last code, so it has no name.
  EXPECT_EQ(devpipe_ioctl_name(0xF00D6038), nullptr);
}

TEST(DevpipeIoctl, VendorRequestTable) {
  struct request_case {
    unsigned request;
    std::uint8_t type;
    std::uint16_t length;
  };
  // Bit 7 of the request type gives the direction: 0x41 is a vendor request to an interface going
  // out, 0xC1 the same coming in.
  const request_case cases[] = {{0, 0x41, 0},   {1, 0x41, 0},   {2, 0xC1, 4}, {3, 0x41, 256},
                                {4, 0xC1, 256}, {5, 0x41, 260}, {6, 0xC1, 4}, {7, 0x41, 0},
                                {8, 0xC1, 256}, {9, 0x41, 0},   {10, 0xC1, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(devpipe_request_type(c.request), c.type) << c.request;
    EXPECT_EQ(devpipe_request_data_length(c.request), c.length) << c.request;
  }
  // A request past the end of the table has no data.
  EXPECT_EQ(devpipe_request_data_length(11), 0);
  EXPECT_EQ(DEVPIPE_REQUEST_TIMEOUT_MS, 5000u);
}

TEST(DevpipeIoctl, RecordsAreLittleEndianAndPacked) {
  DEVPIPE_I2C_READ_PARAMS read{};
  read.length = 4;
  read.register_address = 0x00010204;
  unsigned char bytes[sizeof read];
  std::memcpy(bytes, &read, sizeof read);
  EXPECT_EQ(bytes[0], 4);
  // The register address starts at byte 8, and 0x00010204 is stored low byte first as 04 02 01 00.
  EXPECT_EQ(bytes[8], 0x04);
  EXPECT_EQ(bytes[9], 0x02);
  EXPECT_EQ(bytes[10], 0x01);
}

}  // namespace
