// The VKR210 driver and device through the real OpenNI2: listing, opening,
// icf files, versions and the device properties and commands.

#include <dlfcn.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "oni_fixture.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

namespace vkr::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using device_test = oni_fixture;

// Builds the record as raw bytes because oniDeviceInvoke writes its answer into the same buffer: a
// test passes these bytes in and copies them back into a RegisterReadParam to see the data. Fields
// not set here stay zero.
std::array<std::uint8_t, sizeof(RegisterReadParam)> read_record(std::uint32_t apb, std::uint32_t num,
                                                                std::uint32_t channel) {
  RegisterReadParam param{};
  param.slaveAddr = 16;
  param.apbAddr = apb;
  param.num = num;
  param.timeout = 1000;
  param.channel = channel;
  std::array<std::uint8_t, sizeof(RegisterReadParam)> bytes{};
  std::memcpy(bytes.data(), &param, sizeof(param));
  return bytes;
}

bool client_library_loaded() {
  // RTLD_NOLOAD gives a handle only when the library is already in the process and never loads it,
  // so asking does not change the answer.
  void* handle = dlopen(TQ_CLIENT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // A successful dlopen adds a reference even with RTLD_NOLOAD; without this dlclose the check
  // itself would keep the library loaded for later tests.
  dlclose(handle);
  return true;
}

TEST_F(device_test, no_board_lists_nothing_and_loads_no_client_library) {
  ASSERT_NO_FATAL_FAILURE(StartOpenNI());
  EXPECT_TRUE(DeviceList().empty());
  // The check covers the whole process, so a client library left loaded by an earlier test in the
  // same run would fail it too.
  EXPECT_FALSE(client_library_loaded());
}

// The two boards differ in firmware version only so that the test can tell which one was opened:
// the URI of the second must lead to the board answering 0x02020202, while a driver that always
// opened index 0 would answer 0x01010101.
TEST_F(device_test, two_boards_are_listed_in_order_and_the_second_opens_index_1) {
  sim::vkr_board_options first;
  first.firmware_version = 0x01010101;
  sim::vkr_board_options second;
  second.firmware_version = 0x02020202;
  plug(first);
  plug(second);
  ASSERT_NO_FATAL_FAILURE(StartOpenNI());
  const auto infos = DeviceList();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].uri, paths[0]);
  EXPECT_EQ(infos[1].uri, paths[1]);
  EXPECT_STREQ(infos[1].vendor, "Quil Corporation");
  EXPECT_STREQ(infos[1].name, "VKR210");
  EXPECT_EQ(infos[1].usbVendorId, 0x7E2B);
  EXPECT_EQ(infos[1].usbProductId, 0x8011);

  ASSERT_EQ(oniDeviceOpen(paths[1].c_str(), &device), ONI_STATUS_OK) << extended_error();
  std::uint32_t version = 0;
  int size = sizeof(version);
  ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, &version, &size), ONI_STATUS_OK);
  EXPECT_EQ(version, 0x02020202u);
}

// OpenNI2 reaches the driver's own look-up only through a listed record:
// the record of a path too long for a URI has an empty one, which the driver
// matches with no board.
TEST_F(device_test, a_path_too_long_for_a_uri_gives_a_record_no_open_matches) {
  sim::vkr_board_options options;
  // "\\?\usb#vid_7e2b&pid_8011#" + serial + "#{guid}": 257 characters.
  options.serial = std::string(192, 's');
  plug(options);
  // OniDeviceInfo keeps the URI in 256 bytes, terminator included, so 255 characters are the most
  // that fit. The path here has 26 before the serial, 192 of serial and 39 after it, 257 in all;
  // the check fails the test early if the path's form changes and it becomes short enough to fit.
  ASSERT_GE(paths.back().size(), 256u);
  ASSERT_LT(paths.back().size(), 260u);
  ASSERT_NO_FATAL_FAILURE(StartOpenNI());
  const auto infos = DeviceList();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_STREQ(infos[0].uri, "");
  EXPECT_STREQ(infos[0].name, "VKR210");
  EXPECT_NE(oniDeviceOpen("", &device), ONI_STATUS_OK);
  // The empty URI equals the one in the listed record, so OpenNI2 passes the open on. The driver's
  // own message proves that the refusal came from its look-up and not from OpenNI2.
  EXPECT_THAT(extended_error(), HasSubstr("Vkr210Driver: Looking for ''\n"));
  // The full path equals no listed URI, since the record holds an empty one, so this open fails as
  // well.
  EXPECT_NE(oniDeviceOpen(paths.back().c_str(), &device), ONI_STATUS_OK);
}

TEST_F(device_test, icf_files_load_by_name_and_by_path) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  EXPECT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
  const std::string folder = TQ_ICF_FOLDER;
  // The same property takes a path to a file outside the analyzer's names; the folder comes from
  // the build, so the test does not depend on the working directory.
  EXPECT_EQ(load_icf((folder + "/VKR210_LineLayout_2ch.icf").c_str()), ONI_STATUS_OK) << extended_error();
  // A name the analyzer does not list is never turned into a path.
  for (const char* unknown : {"VKR210/no_such.icf", "no_such_icf_name"}) {
    EXPECT_EQ(load_icf(unknown), ONI_STATUS_ERROR) << unknown;
    const std::string error = extended_error();
    // The two messages tell the stages apart: the load must stop where the name is looked up,
    // before a file is checked for existence.
    EXPECT_THAT(error, HasSubstr("Vkr210Device: Couldn't get icf file path\n")) << unknown;
    EXPECT_THAT(error, Not(HasSubstr("icf file is not exist"))) << unknown;
  }
}

TEST_F(device_test, versions_icf_list_and_usb_speed) {
  sim::vkr_board_options options;
  options.firmware_version = 0x00040506;
  ASSERT_NO_FATAL_FAILURE(open_one(options));

  // The property fills 128 bytes with two texts of 64 bytes each, the second starting at offset
  // 64. Their wording is left open; the test asks only that neither is empty.
  char texts[128] = {};
  int size = sizeof(texts);
  ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_FIRMWARE_VERSION, texts, &size), ONI_STATUS_OK);
  EXPECT_STRNE(texts, "");
  EXPECT_STRNE(texts + 64, "");

  OniVersion version{};
  size = sizeof(version);
  ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_OK);
  EXPECT_EQ(version.major, 4);
  EXPECT_EQ(version.minor, 1);
  EXPECT_EQ(version.maintenance, 3);
  EXPECT_EQ(version.build, 0);

  std::uint32_t firmware = 0;
  size = sizeof(firmware);
  // The hardware version property answers the number the board reports as its firmware version,
  // here the 0x00040506 set in the options above.
  ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, &firmware, &size), ONI_STATUS_OK);
  EXPECT_EQ(firmware, 0x00040506u);

  ConfigFileList list{};
  size = sizeof(list);
  ASSERT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size), ONI_STATUS_OK);
  std::vector<std::string> names(list.name, list.name + list.count);
  EXPECT_THAT(names, ::testing::Contains("VKR210/VKR210_640x480_GRAY16.icf"));
  EXPECT_THAT(names, ::testing::Contains("VKR210/VKR210_LineLayout_2ch.icf"));

  // The size must match the whole record: 8 is refused with a message naming both sizes, rather
  // than answered with a shortened list.
  size = 8;
  EXPECT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size), ONI_STATUS_BAD_PARAMETER);
  EXPECT_THAT(extended_error(), HasSubstr("Unexpected size: 8 != 8200"));

  // Starts at a value that differs from the expected 1, so a call that returned OK without writing
  // the speed would still fail the test.
  std::int32_t speed = -2;
  size = sizeof(speed);
  ASSERT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_USB_SPEED, &speed, &size), ONI_STATUS_OK);
  EXPECT_EQ(speed, 1);
}

TEST_F(device_test, a_read_of_two_channels_is_refused_without_a_transfer) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  auto board = boards.back();
  // Opening the board makes i2c transfers of its own. Remembering the last sequence number here
  // limits the check below to transfers made by the refused read.
  const auto before = tq::usb::sim_bus::instance().journal().last_sequence();
  // Mask 0x3 has bits 0 and 1 set, so it names two channels at once; a read takes its answer from
  // one.
  auto record = read_record(0x1234, 2, 0x3);
  EXPECT_EQ(oniDeviceInvoke(device, REGISTER_READ, record.data(), static_cast<int>(record.size())), ONI_STATUS_ERROR);
  EXPECT_THAT(extended_error(), HasSubstr("Vkr210Device: Channel 0x3 is disabled\n"));
  // The HiAddress defaults read the board's enable register; the register
  // asked for is never read.
  for (const auto& entry : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::i2c)) {
    if (entry.sequence > before) {
      // Only the low 16 bits of the journal's address are compared, so a read of 0x1234 is caught
      // whatever the upper bits hold.
      EXPECT_NE(entry.address & 0xFFFF, 0x1234u) << tq::usb::to_text(entry);
    }
  }
}

// The record holds up to 256 bytes; the client library moves at most 255 per
// transfer, so a full record is read in two pieces, as it is written.
TEST_F(device_test, a_full_256_byte_record_is_written_and_read_back) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  std::array<std::uint8_t, 256> bytes{};
  // XOR with a constant keeps all 256 values different, so a misplaced piece shows. The last byte,
  // which travels alone after the first 255, is 0xFF ^ 0x5A = 0xA5; if the second piece started
  // again at the first register, it would read 0x5A instead.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  // The write record points to the bytes instead of holding them, so the array has to live until
  // the call returns. The read record carries its data inside itself.
  RegisterWriteParam write{16, 0x100, bytes.data(), 256, 0};
  ASSERT_EQ(oniDeviceInvoke(device, REGISTER_WRITE, &write, sizeof(write)), ONI_STATUS_OK) << extended_error();
  auto record = read_record(0x100, 256, 0);
  ASSERT_EQ(oniDeviceInvoke(device, REGISTER_READ, record.data(), static_cast<int>(record.size())), ONI_STATUS_OK)
      << extended_error();
  RegisterReadParam read{};
  std::memcpy(&read, record.data(), sizeof(read));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.data));
}

TEST_F(device_test, a_def_dump_started_twice_is_out_of_flow) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  const tq::testing::temp_folder folder("vkr210_def_dump");
  const std::string path = (folder.path() / "dump.txt").string();
  DefDumpParam param{};
  param.path = path.c_str();
  param.mode = 3;
  ASSERT_EQ(oniDeviceSetProperty(device, DEVICE_PROPERTY_DEF_DUMP_START, &param, sizeof(param)), ONI_STATUS_OK);
  EXPECT_EQ(oniDeviceSetProperty(device, DEVICE_PROPERTY_DEF_DUMP_START, &param, sizeof(param)),
            ONI_STATUS_OUT_OF_FLOW);
  // The temporary folder goes out of scope at the end of this body, before TearDown closes the
  // device, so the dump is stopped while its folder is still in use. The stop takes no data.
  EXPECT_EQ(oniDeviceSetProperty(device, DEVICE_PROPERTY_DEF_DUMP_STOP, nullptr, 0), ONI_STATUS_OK);
}

TEST_F(device_test, valid_channel_masks_of_two_enabled_sensors) {
  // With sensors 0 and 1 enabled (0x3) the valid masks are 0, 1 and 2. The mask 3 is absent: both
  // sensors at once is not a valid choice.
  EXPECT_THAT(valid_masks_with_sensors(0x3), ElementsAre(0, 1, 2));
  ValidIndexList list{};
  // The fixture asks with index type 1, which is answered; type 2 is refused as a bad parameter
  // although the size is right.
  list.indexType = 2;
  int size = sizeof(list);
  EXPECT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_VALID_INDEX_LIST, &list, &size), ONI_STATUS_BAD_PARAMETER);
}

TEST_F(device_test, pass_through_commands_reach_the_board) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  auto board = boards.back();
  const char text[] = "hello board";
  Fx3CharsParam put{};
  put.text = text;
  // Leaves out the terminator, so 11 characters are sent. The text read back is still a proper
  // string because the buffer receiving it starts zeroed.
  put.num = sizeof(text) - 1;
  ASSERT_EQ(oniDeviceInvoke(device, CMD_FX3_PUT_CHARS, &put, sizeof(put)), ONI_STATUS_OK) << extended_error();
  char got[256] = {};
  ASSERT_EQ(oniDeviceInvoke(device, CMD_FX3_GET_CHARS, got, sizeof(got)), ONI_STATUS_OK) << extended_error();
  EXPECT_STREQ(got, "hello board");

  std::uint32_t reset = 0x5A;
  ASSERT_EQ(oniDeviceInvoke(device, CMD_BOARD_RESET, &reset, sizeof(reset)), ONI_STATUS_OK);
  EXPECT_EQ(board->last_reset_value(), 0x5Au);

  const char* message = "a line for the client library's log";
  // The data is the address of the pointer, not the text itself, so the size is that of a pointer.
  // load_icf passes its name in the same way.
  EXPECT_EQ(oniDeviceInvoke(device, CMD_USB_LOG_MESSAGE, &message, sizeof(message)), ONI_STATUS_OK);
  // An unknown command gets a status of its own, distinct from the plain error of a command that
  // was tried and failed.
  EXPECT_EQ(oniDeviceInvoke(device, 0x20000003, got, 5), ONI_STATUS_NOT_SUPPORTED);
}

TEST_F(device_test, gain_exposure_and_focus_have_nothing_to_answer_with) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  ASSERT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
  // The icf is loaded and the stream exists before the properties are read, so the out of flow
  // answers below are not due to a missing stream or configuration.
  ASSERT_NO_FATAL_FAILURE(create_stream());
  ExposureValueParam exposure{};
  int size = sizeof(exposure);
  EXPECT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_GAIN, &exposure, &size), ONI_STATUS_OUT_OF_FLOW);
  EXPECT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_EXPOSURE, &exposure, &size), ONI_STATUS_OUT_OF_FLOW);
  FocusValueParam focus{};
  size = sizeof(focus);
  EXPECT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_FOCUS, &focus, &size), ONI_STATUS_OUT_OF_FLOW);
}

TEST_F(device_test, probe_gives_the_measured_size_before_capture_only) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  ASSERT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
  ASSERT_NO_FATAL_FAILURE(create_stream());
  OniVideoMode mode{};
  int size = sizeof(mode);
  ASSERT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_PROBE_VIDEO_INFO, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode.resolutionX, 640);
  EXPECT_EQ(mode.resolutionY, 480);
  ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
  // Once capture runs the probe is refused, and so is loading an icf, but with different statuses:
  // the probe answers a plain error, the load answers out of flow. Callers that tell the two apart
  // depend on this.
  EXPECT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_PROBE_VIDEO_INFO, &mode, &size), ONI_STATUS_ERROR);
  EXPECT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OUT_OF_FLOW);
  oniStreamStop(stream);
}

// OpenNI2 initialises its drivers inside their own folder; the client
// library's log still goes under the application's folder. Its name follows
// the instance the library was loaded as (log.txt, log1.txt, ...), which the
// driver moves on and saves while another process holds one, so every log of
// a folder counts.
TEST_F(device_test, the_client_library_logs_under_the_application_folder) {
  const auto logged_under = [](const std::filesystem::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    // With an error code the iterator does not throw: a folder without an "output" subfolder gives
    // an empty range and a total of 0, which is a valid starting point for the comparison below.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "output", error)) {
      const auto name = entry.path().filename().string();
      if (!name.starts_with("log") || !name.ends_with(".txt")) continue;
      const auto size = entry.file_size(error);
      // On failure file_size returns the largest possible value, which would wreck the sum, so a
      // file that vanished or cannot be read is left out.
      if (!error) total += size;
    }
    return total;
  };
  const std::filesystem::path ownFolder = std::filesystem::current_path();
  const std::filesystem::path driverFolder = TQ_DRIVER_FOLDER;
  // Logs of earlier runs may already lie in either folder, so the test compares sizes before and
  // after the open: the application's total must grow and the driver folder's must stay the same.
  const auto ownBefore = logged_under(ownFolder);
  const auto driverFolderBefore = logged_under(driverFolder);
  ASSERT_NO_FATAL_FAILURE(open_one());
  EXPECT_GT(logged_under(ownFolder), ownBefore);
  EXPECT_EQ(logged_under(driverFolder), driverFolderBefore);
}

}  // namespace
}  // namespace vkr::testing
