/*
 * Checks how load_device_data turns a simulated module's EEPROM image into production and
 * calibration data, and when it uses the bundle instead. The helper load() plugs an image, makes
 * an enumerator, calls the loader directly without start(), and keeps the standard output and log
 * texts, through which the assertions follow the search. A parameterized death test then runs the
 * bundle fallback in a child process short of memory. The last test covers the log listing of
 * is_software_id_supported, without a module.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/bundle/open_bundle.h"
#include "config/limits.h"
#include "enumerator_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/memory_limit.h"

namespace tessera {
namespace {

class load_device_data_test : public testing::enumerator_fixture {
 protected:
  // Loads a module of `image`, keeping the standard output and the logs.
  loaded_device_data load(std::string_view family, std::string_view image, device_property property = {}) {
    const auto uri = sim::rack::instance().plug(family, image);
    make(std::move(property));
    tessera::testing::log_capture capture;
    // The log manager is shared by the whole process, so the level found here is put back after
    // the load; debug lets the search's detailed messages through to the capture.
    const auto level = log_manager::instance().level();
    log_manager::instance().set_level(spdlog::level::debug);
    ::testing::internal::CaptureStdout();
    auto loaded = enumerator->load_device_data(testing::device_info(uri));
    output = ::testing::internal::GetCapturedStdout();
    log_manager::instance().set_level(level);
    logs = capture.texts();
    return loaded;
  }
  // Compares whole messages, trailing spaces included, and looks only at the latest load, since
  // load() replaces logs.
  bool logged(const std::string& text) const { return std::find(logs.begin(), logs.end(), text) != logs.end(); }

  std::string output;
  std::vector<std::string> logs;
};

TEST_F(load_device_data_test, single_rom_with_user_data) {
  const auto loaded = load("tq720a", "tq720a_single");
  ASSERT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.production.serial_number, "TQ720A-0001");
  EXPECT_EQ(loaded.production.software_id, 0x00200201u);
  EXPECT_EQ(loaded.production.user_data.raw.size(), 41u);
  EXPECT_FALSE(loaded.calibration.raw.empty());
  EXPECT_EQ(output.find("Sensor software_id      : 0x200201\n") != std::string::npos, true) << output;
  EXPECT_EQ(output.find("Lightsource"), std::string::npos);
  // The calibration address is the sum of the two offsets: 0x20 + 0x30 = 0x50, past the 41 bytes
  // of user data, which run from 0x20 to 0x48.
  EXPECT_TRUE(logged("rom_read_offsets[0] = 0x00000020 / rom_read_offsets[1] = 0x00000030"));
  EXPECT_TRUE(logged("user data exists, user data read from 0x00000020"));
  EXPECT_TRUE(logged("calibration data exists, calibration data read from 0x00000050"));
}

TEST_F(load_device_data_test, single_rom_without_user_data_and_rc_magic) {
  const auto loaded = load("tq280", "tq280_rc");
  ASSERT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.production.magic, 0x4352u);
  EXPECT_EQ(loaded.production.serial_number, "TQ280-RC-0004");
  EXPECT_TRUE(loaded.production.user_data.raw.empty());
  EXPECT_TRUE(logged("user data not exists : 0"));
  // With no user data in front of it, the calibration is found at 0x20 itself.
  EXPECT_TRUE(logged("calibration data exists, calibration data read from 0x00000020"));
}

TEST_F(load_device_data_test, dual_rom_pairs_sensor_and_light_source) {
  const auto loaded = load("tq720a", "tq720a_dual");
  ASSERT_TRUE(loaded.loaded);
  // The id of the pair joins the ids of the two ROMs: sensor 0x400000 | light source 0x501 =
  // 0x400501.
  EXPECT_EQ(loaded.production.software_id, 0x00400501u);
  EXPECT_EQ(loaded.production.serial_number, "TQ720A-LS-0002");
  EXPECT_EQ(loaded.production.prv_number, 3u);
  // The 32-bit number is the upper half of the 64-bit one, which is 0x0000000300000007 here.
  EXPECT_EQ(loaded.production.prv_number64, (std::uint64_t{3} << 32) | 7u);
  EXPECT_NE(output.find("Sensor software_id      : 0x400000\n"
                        "Lightsource software_id : 0x501\n"
                        "Dualrom software_id     : 0x400501\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(logged("software-id[0] : 0x00000501 / software-id[1] : 0x00400000"));
  EXPECT_TRUE(logged("set_rom_slave_address to : 0x50")) << "the search starts on the light-source ROM";
}

// User data on the light-source ROM, calibration only on the sensor ROM: the
// second pass finds the calibration and keeps the first pass's user data.
TEST_F(load_device_data_test, user_data_of_an_earlier_pass_is_kept) {
  const auto loaded = load("tq720a", "tq720a_dual_user");
  ASSERT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.production.user_data.raw.size(), 14u);
  EXPECT_FALSE(loaded.calibration.raw.empty());
  EXPECT_TRUE(logged("set_rom_slave_address to : 0x51"));
}

// A serial of length 0 is a valid production record: its check byte covers
// no bytes.
TEST_F(load_device_data_test, empty_serial_is_read_as_empty) {
  const auto loaded = load("tq720a", "tq720a_no_serial");
  ASSERT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.production.serial_number, "");
  EXPECT_EQ(loaded.production.software_id, 0x00200201u);
  EXPECT_FALSE(loaded.calibration.raw.empty());
}

TEST_F(load_device_data_test, bad_serial_checksum_moves_on_to_the_next_slave) {
  const auto loaded = load("tq280", "tq280_bad_crc");
  ASSERT_TRUE(loaded.loaded);
  // The serial comes from a ROM whose check passes, so a mismatch costs one slave and not the
  // whole load.
  EXPECT_EQ(loaded.production.serial_number, "TQ280-0003");
  EXPECT_TRUE(logged("The production data confirmation is failed : CRC is mismatched, the production data is incorrect "));
}

TEST_F(load_device_data_test, device_property_addresses) {
  device_property fixed_calibration;
  // Only the calibration address is fixed here, and it is used as given, 0x200. When the
  // production address is fixed too, as below, 0x2F0 leads to a read from 0x2F0 + 0x10 = 0x300.
  fixed_calibration.calibration_data_address = 0x200;
  auto loaded = load("tq720a", "tq720a_fixed_address", fixed_calibration);
  ASSERT_TRUE(loaded.loaded);
  EXPECT_TRUE(logged("calibration data exists, calibration data read from 0x00000200"));
  EXPECT_FALSE(logged("check if calibration data exists at 0x00000020")) << "the first loop probes only user data";
  TearDown();

  device_property both{{0x50}, 0x100, 0x2F0};
  loaded = load("tq720a", "tq720a_fixed_production", both);
  ASSERT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.production.serial_number, "TQ720A-0011");
  EXPECT_TRUE(logged("EEPROM slave address specified [ 0x50]"));
  EXPECT_TRUE(logged("production data read from : 0x00000100, size = 0x0000001d"));
  EXPECT_TRUE(logged("calibration data exists, calibration data read from 0x00000300")) << "16 bytes after the address";
}

TEST_F(load_device_data_test, blank_eeprom_falls_back_to_the_bundle) {
  const auto loaded = load("tq720a", "blank");
  // A fallback still counts as loaded; the placeholder serial and the log are what tell that the
  // data did not come from the EEPROM.
  ASSERT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.production.serial_number, "Placeholder_______");
  EXPECT_FALSE(loaded.calibration.raw.empty());
  EXPECT_TRUE(logged("Failed to read production data from eeprom -- falling back to default"));
  EXPECT_TRUE(logged("Failed to read calibration data from eeprom -- falling back to default"));
}

// The bundle stands in for unusable EEPROM contents, not for a module that cannot be reached:
// neither a failed power-up nor a failed open yields data. The second URI was never plugged.
TEST_F(load_device_data_test, failed_power_up_and_failed_open_load_nothing) {
  const auto uri = sim::rack::instance().plug("tq720a");
  sim::rack::instance().find(uri)->add_fault(sim::transfer_fault::every_transfer());
  make();
  tessera::testing::log_capture capture;
  EXPECT_FALSE(enumerator->load_device_data(testing::device_info(uri)).loaded);
  EXPECT_FALSE(enumerator->load_device_data(testing::device_info("sim-module://none/1")).loaded);
  EXPECT_TRUE(capture.contains(spdlog::level::err, "Failed to sensor power up"));
  EXPECT_TRUE(capture.contains(spdlog::level::err, "Failed to open control interface at: sim-module://none/1: "
                                                   "DeviceOpen: Couldn't open device 'sim-module://none/1'"));
}

#if defined(__has_feature)
constexpr bool address_sanitizer = __has_feature(address_sanitizer);
#else
constexpr bool address_sanitizer = false;
#endif

// A fallback member the process has no memory left for: std::bad_alloc is
// no runtime error, and still only the fallback fails. The load runs in a
// child process whose memory may grow by less than the member.
struct fallback_case {
  // Becomes part of the test name and of the folder name, so it must hold only letters, digits or
  // underscores.
  const char* name;
  const char* member;
  const char* logged;
};

class fallback_out_of_memory : public load_device_data_test, public ::testing::WithParamInterface<fallback_case> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tq_fallback_" + std::to_string(::getpid()) + "_" + GetParam().name);
    const auto builtin = bundle::open_bundle("");
    for (const auto* member : {"configurations.bin", "production.bin", "tq590a/calibration.bin"}) {
      write(member, builtin->read(member).bytes);
    }
    // Written after the copies so that it replaces one of them. Its size is twice the
    // max_bundle_member_bytes / 2 by which the child may grow.
    write(GetParam().member, std::vector<std::uint8_t>(max_bundle_member_bytes));
  }
  void TearDown() override {
    load_device_data_test::TearDown();
    std::filesystem::remove_all(folder_);
  }

  void write(const std::string& member, const std::vector<std::uint8_t>& bytes) const {
    std::filesystem::create_directories((folder_ / member).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // bundle is opened.
    std::ofstream(folder_ / member, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path folder_;
};

TEST_P(fallback_out_of_memory, loads_nothing_and_says_why) {
  if (address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer ends the process on an allocation beyond the limit instead of throwing";
  }
  // In this style GoogleTest starts the binary afresh for the child, which repeats SetUp under its
  // own process id and so builds a folder of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The memory limit comes after make() and the capture, so that the load itself meets it. _Exit
  // skips TearDown, so the child removes its folder first; it exits with 0 only if the load failed
  // and the expected message was logged.
  EXPECT_EXIT(
      {
        const auto uri = sim::rack::instance().plug("tq720a", "blank");
        bundle_path = folder_.string();
        make();
        tessera::testing::log_capture capture;
        tessera::testing::limit_memory_growth(max_bundle_member_bytes / 2);
        const bool loaded = enumerator->load_device_data(testing::device_info(uri)).loaded;
        const bool said = capture.contains(spdlog::level::err, GetParam().logged);
        std::filesystem::remove_all(folder_);
        std::_Exit(!loaded && said ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The plugged module is a tq720a, yet its fallback calibration is the tq590a member.
INSTANTIATE_TEST_SUITE_P(
    load_device_data, fallback_out_of_memory,
    ::testing::Values(fallback_case{"production", "production.bin",
                                    "Failed to load fall back data of production - Exception occurred when loading"},
                      fallback_case{"calibration", "tq590a/calibration.bin",
                                    "Failed to load fall back data of calibration - Exception occurred when loading"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(software_id_support, lists_what_is_supported) {
  tessera::testing::log_capture capture;
  EXPECT_TRUE(is_software_id_supported(0x00200301));
  EXPECT_TRUE(capture.texts().empty());
  EXPECT_FALSE(is_software_id_supported(0x00250301));
  auto texts = capture.texts();
  // The sensor id is the upper half of the software id: 0x00250301 gives 0x00250000. The listing
  // fills texts[2] to texts[19], which is 18 sensor ids.
  ASSERT_EQ(texts.size(), 20u);
  EXPECT_EQ(texts[1], "0x00250000 is unsupported sensor id, supported sensor id are below");
  EXPECT_EQ(texts[19], " > sensor id : 0x00610000");
  // Texts accumulate, so without this the count below would include the 20 lines from before.
  capture.clear();
  // Sensor 0x00200000 is supported, as 0x00200301 showed, so the refusal now concerns the full id
  // and software ids are listed.
  EXPECT_FALSE(is_software_id_supported(0x00200300));
  texts = capture.texts();
  ASSERT_EQ(texts.size(), 30u);
  EXPECT_EQ(texts[0], "0x00200300 is unsupported software ID");
  EXPECT_EQ(texts[2], " > software ID : 0x00200000");
  EXPECT_EQ(texts[29], " > software ID : 0x00200701");
}

}  // namespace
}  // namespace tessera
