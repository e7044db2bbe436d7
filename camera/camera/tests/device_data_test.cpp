/*
 * Checks the identity and raw-record getters, the import of user data and the device reset through
 * the C interface. Expected bytes are cut out of the embedded EEPROM image by records_of,
 * following the manifest, while raw_record fetches the same record from a camera and releases it,
 * so the two can be compared directly. The import tests feed one image's user data to a camera on
 * another image. The reset tests look past the C interface at the simulated module and the OpenNI
 * stream.
 */
#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "config/bundle/stream_read_callable.h"
#include "config/records/production_data.h"
#include "sim/images.h"
#include "sim/module.h"
#include "tessera/testing/camera_fixture.h"

namespace tessera {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::camera_fixture;
using testing::error_record;

// The production, user-data and calibration records of an image's first
// slave, as the manifest places them, with the serial number it lists.
struct image_records {
  std::string serial_number;
  std::uint32_t software_id = 0;
  bytes production;
  bytes user_data;
  bytes calibration;
};

// A name the manifest does not list gives empty records and software id 0. A listed name must also
// be known to find_image, as its result is dereferenced.
image_records records_of(const std::string& name) {
  const auto manifest = nlohmann::json::parse(*sim::embedded_file("manifest.json"));
  const auto image = sim::find_image(name);
  image_records found;
  for (const auto& entry : manifest.at("eeprom_images")) {
    if (entry.at("image") != name) continue;
    const auto& rom = image->roms.front().bytes;
    for (const auto& record : entry.at("slaves").front().at("records")) {
      // Offsets count from the start of the first ROM: offset 64 with size 32 takes bytes 64 to
      // 95.
      const auto at = rom.begin() + record.at("offset").get<std::ptrdiff_t>();
      const bytes held(at, at + record.at("size").get<std::ptrdiff_t>());
      if (record.at("kind") == "production") {
        found.serial_number = record.at("serial_number").get<std::string>();
        found.software_id = record.at("software_id").get<std::uint32_t>();
        found.production = held;
      } else if (record.at("kind") == "user_data") {
        found.user_data = held;
      } else {
        // Any kind other than production and user_data lands here, and a later record of the same
        // kind replaces an earlier one.
        found.calibration = held;
      }
    }
  }
  return found;
}

// Takes a raw record through its getter and releases the copy.
template <typename Getter>
bytes raw_record(tq720_handle* handle, Getter getter, error_record& error) {
  // A failed getter gives an empty result, so callers look at the error record to learn why. On
  // success the bytes are copied before the release, because the pointer must not be read
  // afterwards.
  void* data = nullptr;
  std::uint64_t size = 0;
  if (!getter(handle, &data, &size, &error)) return {};
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes copy(first, first + size);
  EXPECT_TRUE(tq720_release_pointer(data));
  return copy;
}

class device_data_getters : public camera_fixture {};

TEST_F(device_data_getters, match_the_records_of_the_image) {
  for (const auto* image : {"tq720a_single", "tq280_good", "tq590a_good"}) {
    SCOPED_TRACE(image);
    const auto records = records_of(image);
    // The family is the text before the first underscore: "tq280_good" gives "tq280".
    const std::string family = std::string(image).substr(0, std::string(image).find('_'));
    auto* handle = create(family, image);
    ASSERT_NE(handle, nullptr);
    error_record error;

    char* serial = nullptr;
    ASSERT_TRUE(tq720_get_serial_number(handle, &serial, &error));
    // Compares the characters, not the pointers, since one side is a std::string; the release has
    // to come after it.
    EXPECT_EQ(serial, records.serial_number);
    EXPECT_TRUE(tq720_release_pointer(serial));

    // The manifest gives no PRV numbers to this test, so they are parsed from the production bytes
    // and compared with what the camera reports.
    const auto [read, production] = read_production_record(memory_block_source(records.production), nullptr);
    ASSERT_TRUE(read);
    std::uint32_t software_id = 0;
    std::uint32_t prv = 0;
    std::uint64_t prv64 = 0;
    EXPECT_TRUE(tq720_get_software_id(handle, &software_id, &error));
    EXPECT_EQ(software_id, records.software_id);
    EXPECT_TRUE(tq720_get_prv_number(handle, &prv, &error));
    EXPECT_EQ(prv, production.prv_number);
    EXPECT_TRUE(tq720_get_prv_number64(handle, &prv64, &error));
    EXPECT_EQ(prv64, production.prv_number64);

    EXPECT_EQ(raw_record(handle, tq720_get_raw_production_data, error), records.production);
    EXPECT_EQ(raw_record(handle, tq720_get_raw_user_data, error), records.user_data);
    EXPECT_EQ(raw_record(handle, tq720_get_raw_calibration_data, error), records.calibration);
    EXPECT_EQ(error.code, 0);
    destroy(handle);
  }
}

TEST_F(device_data_getters, tell_a_missing_serial_and_missing_user_data) {
  auto* no_serial = create("tq720a", "tq720a_no_serial");
  ASSERT_NE(no_serial, nullptr);
  char* serial = nullptr;
  // A missing serial number still counts as success and yields a placeholder text, which has to be
  // released like a real one. The call also shows that the error record may be null.
  ASSERT_TRUE(tq720_get_serial_number(no_serial, &serial, nullptr));
  EXPECT_STREQ(serial, "not_set");
  EXPECT_TRUE(tq720_release_pointer(serial));

  auto* dual = create("tq720a", "tq720a_dual");
  ASSERT_NE(dual, nullptr);
  error_record error;
  // Unlike the serial number, missing user data is a failure: the getter returns false and
  // raw_record hands back nothing.
  EXPECT_TRUE(raw_record(dual, tq720_get_raw_user_data, error).empty());
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "no raw user data available");
}

class user_data_import : public camera_fixture {};

TEST_F(user_data_import, takes_a_good_record_and_refuses_a_bad_one_with_the_reason) {
  // This image has no user data of its own, so the record read back below can only come from the
  // import.
  auto* handle = create("tq720a", "tq720a_dual");
  ASSERT_NE(handle, nullptr);
  const bytes good = records_of("tq720a_single").user_data;
  error_record error;
  ASSERT_TRUE(tq720_set_raw_user_data(handle, good.data(), good.size(), &error)) << error.text();
  EXPECT_EQ(raw_record(handle, tq720_get_raw_user_data, error), good);

  bytes bad_magic = good;
  // Flipping all bits of the first byte is sure to change it, whatever it held.
  bad_magic[0] ^= 0xFF;
  // One byte short with its start intact, so the import gets past the magic value and fails on a
  // later read.
  const bytes truncated(good.begin(), good.end() - 1);
  struct refusal {
    const bytes& record;
    const char* text;
  };
  for (const auto& [record, text] : {refusal{bad_magic, "failed to import user data, could not find magic value"},
                                     refusal{truncated, "failed to import user data, failed to read on interface"}}) {
    SCOPED_TRACE(text);
    error_record refused;
    EXPECT_FALSE(tq720_set_raw_user_data(handle, record.data(), record.size(), &refused));
    EXPECT_EQ(refused.code, -1);
    EXPECT_EQ(refused.text(), text);
    // A refused import must leave the record imported before it in place.
    EXPECT_EQ(raw_record(handle, tq720_get_raw_user_data, error), good);
  }
}

TEST_F(user_data_import, keeps_its_error_text_until_the_next_import) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  const bytes junk{1, 2, 3};
  error_record first;
  ASSERT_FALSE(tq720_set_raw_user_data(handle, junk.data(), junk.size(), &first));
  // Copied now, so that the text the error record shows after an unrelated call can be compared
  // with it.
  const std::string text = first.text();
  // Other operations do not touch it.
  char* serial = nullptr;
  ASSERT_TRUE(tq720_get_serial_number(handle, &serial, nullptr));
  tq720_release_pointer(serial);
  EXPECT_EQ(first.text(), text);

  const bytes good = records_of("tq720a_single").user_data;
  error_record second;
  ASSERT_TRUE(tq720_set_raw_user_data(handle, good.data(), good.size(), &second));
  // The first record is not looked at again here, as its text is only kept until this import.
  EXPECT_EQ(second.text(), "success");
}

class device_reset : public camera_fixture {};

TEST_F(device_reset, keeps_the_stream_and_its_driver_device) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  // Qualified because the local variable hides the method it is initialized from.
  const auto module = camera_fixture::module(last_uri());
  const int open_before = module->open_driver_devices();
  error_record error;
  ASSERT_TRUE(tq720_reset_device(handle, &error)) << error.text();
  EXPECT_EQ(error.text(), "success");
  // An equal count shows that the reset neither leaves an extra driver device open nor closes the
  // one in use.
  EXPECT_EQ(module->open_driver_devices(), open_before);

  std::uint32_t receive_mode = 0;
  int size = sizeof(receive_mode);
  // Read from the OpenNI stream itself, so the handle the camera held before the reset must still
  // work. The size is passed by pointer and has to hold the buffer's bytes beforehand.
  ASSERT_EQ(oniStreamGetProperty(camera(handle).stream_handle(), 0x20004F02, &receive_mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(receive_mode, 3u);
}

TEST_F(device_reset, fails_on_an_unplugged_module) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  // Unplugged after creation, so the handle is still valid and the failure comes from the device
  // step, not from the handle check.
  sim::rack::instance().unplug(last_uri());
  error_record error;
  EXPECT_FALSE(tq720_reset_device(handle, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "Failed to reset device");
}

}  // namespace
}  // namespace tessera
