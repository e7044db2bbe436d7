// Each build exports exactly the C interface, the loader's entries and its
// file version; both builds the same names.
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "tq/exported_symbols.h"

namespace devpipe_api_test {
namespace {

// Compared as a whole vector, so order counts as well as content: the names stand in byte order,
// with capitals before small letters. A new export has to be put in at its sorted place, and it
// has to appear in both builds, since one list serves them both.
const std::vector<std::string> expected_exports = {
    "DEVPIPE_FALSE",
    "devpipe_board_ping",
    "devpipe_board_reset",
    "devpipe_cancel_get_video_property",
    "devpipe_close",
    "devpipe_fx3_get_chars",
    "devpipe_fx3_put_chars",
    "devpipe_get_device_count",
    "devpipe_get_firm_version",
    "devpipe_get_frame_buffer_size",
    "devpipe_get_frame_data",
    "devpipe_get_version",
    "devpipe_get_video_property",
    "devpipe_i2c_read",
    "devpipe_i2c_write",
    "devpipe_log_msg",
    "devpipe_open",
    "devpipe_put_frame_buffer",
    "devpipe_set_log_mask",
    "devpipe_set_single_device_instance",
    "devpipe_start_capture",
    "devpipe_stop_capture",
    "mdevpipe_board_ping",
    "mdevpipe_board_reset",
    "mdevpipe_cancel_get_video_property",
    "mdevpipe_close",
    "mdevpipe_fx3_get_chars",
    "mdevpipe_fx3_put_chars",
    "mdevpipe_get_device_path",
    "mdevpipe_get_firm_version",
    "mdevpipe_get_frame_buffer_size",
    "mdevpipe_get_frame_data",
    "mdevpipe_get_video_property",
    "mdevpipe_i2c_read",
    "mdevpipe_i2c_write",
    "mdevpipe_open",
    "mdevpipe_put_frame_buffer",
    "mdevpipe_start_capture",
    "mdevpipe_stop_capture",
    "tq_file_version",
    "tq_module_attach",
    "tq_module_detach",
    "tq_module_refusal",
};

// The symbols are read from the built file by its path; nothing is staged or loaded here.
TEST(exports, are_exactly_the_interface_in_both_builds) {
  for (const auto& build : library_builds()) {
    EXPECT_EQ(tq::symbols::exported_symbols(build.path), expected_exports) << build.name;
  }
}

TEST(exports, false_is_eight_zero_bytes) {
  // Loads the staged copy through Module directly, because the fixture's own table binds functions
  // only and DEVPIPE_FALSE is data.
  staged_library library(library_builds()[0]);
  std::string error;
  auto module = tq::win32::Module::load(library.library_path().string(), &error);
  // Has to end the test on failure, as the next line goes through the module; the null check below
  // guards the byte loop in the same way.
  ASSERT_TRUE(module) << error;
  const auto* bytes = static_cast<const std::uint8_t*>(module->symbol("DEVPIPE_FALSE"));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
}

}  // namespace
}  // namespace devpipe_api_test
