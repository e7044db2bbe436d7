/*
 * Lists exports of the C interface in a table and hands it to the camera fixture, whose argument
 * checks call them with bad handles and null pointers. A row holds the export's name, a call with
 * its arguments filled in, and variants of that call with one pointer set to null. The handle and
 * the error record stay parameters of the calls, so the checker chooses them. Covering another
 * export takes one more row and no new test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tessera/testing/camera_fixture.h"

namespace tessera {
namespace {

using testing::camera_fixture;

// The calls run after this function has returned, so the variables they write to must be static.
// Static locals also need no capture, which keeps the lambdas captureless. Rows share them, so a
// value lasts only until the next call that writes it; nothing here reads one back.
std::vector<testing::checked_entry> entries() {
  static tq720_configuration_info_t** list = nullptr;
  static std::uint64_t count = 0;
  static const tq720_configuration_info_t* current = nullptr;
  static std::uint32_t u32 = 0;
  static std::uint64_t u64 = 0;
  static char* text = nullptr;
  static void* data = nullptr;
  static const std::uint8_t byte = 0;
  using error_t = tq720_error_details_t*;
  // A variant spoils a single pointer, so a wrong answer points at one argument: the raw getters
  // have two variants, one without the data pointer and one without the size. The raw setters keep
  // size 1 beside their null data, so the size alone gives no reason to refuse. An empty list
  // marks a call that takes no pointer besides the handle and the error record.
  return {
      {"tq720_get_configuration_list",
       [](tq720_handle* h, error_t e) { return tq720_get_configuration_list(h, &list, &count, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_configuration_list(h, &list, nullptr, e); }}},
      {"tq720_get_current_configuration",
       [](tq720_handle* h, error_t e) { return tq720_get_current_configuration(h, &current, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_current_configuration(h, nullptr, e); }}},
      {"tq720_set_configuration_uid",
       [](tq720_handle* h, error_t e) { return tq720_set_configuration_uid(h, 0x0F01, e); },
       {}},
      {"tq720_get_uid_for_mode",
       [](tq720_handle* h, error_t e) { return tq720_get_uid_for_mode(h, 0, 30, &u32, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_uid_for_mode(h, 0, 30, nullptr, e); }}},
      {"tq720_get_serial_number",
       [](tq720_handle* h, error_t e) { return tq720_get_serial_number(h, &text, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_serial_number(h, nullptr, e); }}},
      {"tq720_get_prv_number",
       [](tq720_handle* h, error_t e) { return tq720_get_prv_number(h, &u32, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_prv_number(h, nullptr, e); }}},
      {"tq720_get_prv_number64",
       [](tq720_handle* h, error_t e) { return tq720_get_prv_number64(h, &u64, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_prv_number64(h, nullptr, e); }}},
      {"tq720_get_software_id",
       [](tq720_handle* h, error_t e) { return tq720_get_software_id(h, &u32, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_software_id(h, nullptr, e); }}},
      {"tq720_get_raw_production_data",
       [](tq720_handle* h, error_t e) { return tq720_get_raw_production_data(h, &data, &u64, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_raw_production_data(h, nullptr, &u64, e); },
        [](tq720_handle* h, error_t e) { return tq720_get_raw_production_data(h, &data, nullptr, e); }}},
      {"tq720_get_raw_calibration_data",
       [](tq720_handle* h, error_t e) { return tq720_get_raw_calibration_data(h, &data, &u64, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_raw_calibration_data(h, nullptr, &u64, e); },
        [](tq720_handle* h, error_t e) { return tq720_get_raw_calibration_data(h, &data, nullptr, e); }}},
      {"tq720_get_raw_user_data",
       [](tq720_handle* h, error_t e) { return tq720_get_raw_user_data(h, &data, &u64, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_raw_user_data(h, nullptr, &u64, e); },
        [](tq720_handle* h, error_t e) { return tq720_get_raw_user_data(h, &data, nullptr, e); }}},
      {"tq720_set_raw_calibration_data",
       [](tq720_handle* h, error_t e) { return tq720_set_raw_calibration_data(h, &byte, 1, e); },
       {[](tq720_handle* h, error_t e) { return tq720_set_raw_calibration_data(h, nullptr, 1, e); }}},
      {"tq720_set_raw_user_data",
       [](tq720_handle* h, error_t e) { return tq720_set_raw_user_data(h, &byte, 1, e); },
       {[](tq720_handle* h, error_t e) { return tq720_set_raw_user_data(h, nullptr, 1, e); }}},
      {"tq720_reset_device", [](tq720_handle* h, error_t e) { return tq720_reset_device(h, e); }, {}},
  };
}

class device_data_exports : public camera_fixture {};

// One test walks the whole table.
TEST_F(device_data_exports, answer_null_and_destroyed_handles_and_null_pointers) { expect_argument_checks(entries()); }

}  // namespace
}  // namespace tessera
