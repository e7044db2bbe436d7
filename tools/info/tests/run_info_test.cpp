#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/configuration_handler.h"
#include "info_fixture.h"

namespace tessera::testing {
namespace {

bytes file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The calibration record the bundle gives a module whose EEPROM has none.
bytes calibration_fallback(std::uint32_t software_id) {
  tq720_configuration_handler handler("");
  return handler.read_calibration_fallback(software_id).bytes;
}

using run_info_test = info_fixture;

TEST_F(run_info_test, two_modules_give_two_complete_blocks_and_the_files_hold_the_second) {
  auto& rack = sim::rack::instance();
  const auto first = rack.plug("tq720a");
  const auto second = rack.plug("tq590a", "tq590a_no_calibration");
  const auto fallback = calibration_fallback(rack.find(second)->software_id());
  ASSERT_EQ(fallback.size(), 33u);

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(out_.str(), expected_block(first, "tq720a_single", tq720a_modes, image_record("tq720a_single", "production"),
                                       image_record("tq720a_single", "calibration")) +
                            expected_block(second, "tq590a_no_calibration", {},
                                           image_record("tq590a_no_calibration", "production"), fallback));
  EXPECT_EQ(file_bytes("production.bin"), image_record("tq590a_no_calibration", "production"));
  EXPECT_EQ(file_bytes("calibration.bin"), fallback);
}

TEST_F(run_info_test, no_module_prints_nothing_and_succeeds) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(run_info_test, a_firmware_error_prints_failure_and_the_block_goes_on) {
  const auto uri = sim::rack::instance().plug("tq720a");
  sim::rack::instance().find(uri)->set_version_failure(true);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err_.str(), "\tFailure\n");
  EXPECT_EQ(out_.str().find("\tVersion: "), std::string::npos);
  EXPECT_NE(out_.str().find("\nFirmware:\n\n\nAvailable configurations:\n\n\tuid: 0xf01\n"), std::string::npos);
  EXPECT_NE(out_.str().find("binary calibration data written to 'calibration.bin'\n"), std::string::npos);
}

// A file that cannot be written is told with its reason and no
// confirmation; the other file is still written, and the run fails.
TEST_F(run_info_test, a_file_that_cannot_be_written_fails_the_run_without_a_confirmation) {
  sim::rack::instance().plug("tq720a");
  std::filesystem::create_directory("production.bin");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(err_.str(), "tq720_info: cannot write 'production.bin': Is a directory\n");
  EXPECT_EQ(out_.str().find("written to 'production.bin'"), std::string::npos);
  EXPECT_NE(out_.str().find("binary calibration data written to 'calibration.bin'\n--------------------------\n"),
            std::string::npos);
  EXPECT_EQ(file_bytes("calibration.bin"), image_record("tq720a_single", "calibration"));
}

// The configuration list of the built-in bundle holds modes only for ids the
// enumerator accepts, so a load fails here through an id no group holds.
TEST_F(run_info_test, a_failed_configuration_load_prints_failure_and_no_mode) {
  tq720_configuration_handler handler("");
  const sequence_meta_reader never_read = [](std::span<const std::uint8_t>) {
    return std::pair<bool, mode_meta_data_t>{false, {}};
  };
  print_configurations(handler, never_read, {}, 0x00200299, out_, err_);
  EXPECT_EQ(out_.str(), "\nAvailable configurations:\n\n");
  EXPECT_EQ(err_.str(), "\tFailure\n");
}

}  // namespace
}  // namespace tessera::testing
