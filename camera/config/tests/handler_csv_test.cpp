/*
 * Checks how the configuration handler serves modes described by CSV tables beside modes stored as
 * sequence files. The generated bundle is loaded once as a folder and once as a zip, and a CSV
 * mode is compared with its sequence-file twin: first the derived configuration, then the register
 * image that folding its handoff writes leaves. A second group copies the folder form, damages a
 * table and expects the load to fail with a given text while the modes listed earlier stay
 * available. Damage has to be done before the load, because the tables are judged there.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sim/register_image.h>
#include <sim/sensor_map.h>
#include <tessera/testing/log_capture.h>
#include <tessera/testing/memory_limit.h>
#include <tq/temp_folder.h>

#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "generated_data.h"
#include "source_paths.h"

namespace tessera {
namespace {

// Passes no error object, so what a test sees in its own error struct was put there by the
// handler.
const sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
  return read_sequence_meta_data_from_memory(bytes, nullptr);
};

// The predicate captures the list by value, because the handler calls it after this function's
// parameter is gone.
device_calibration calibrated_for(std::vector<std::uint32_t> uids) {
  device_calibration calibration;
  calibration.lens = {476, 476, 319.5f, 239.5f, {}};
  calibration.has_tables_for_uid = [uids](std::uint32_t uid) {
    return std::find(uids.begin(), uids.end(), uid) != uids.end();
  };
  return calibration;
}

// Keeps the order of the map, so a comparison with a literal list checks the sorting as well as
// the names.
std::vector<std::string> names_of(const std::vector<register_definition_t>& map) {
  std::vector<std::string> names;
  for (const auto& entry : map) {
    names.push_back(entry.name);
  }
  return names;
}

// The registers the handoff writes leave, folded byte by byte.
sim::register_image fold(const std::vector<handoff_entry>& entries) {
  // Entries of another kind, such as sleeps, leave no trace in the image; a test that cares about
  // them must look at the entries themselves. The cast keeps the low eight bits of the value, one
  // register byte per entry.
  sim::register_image image;
  for (const auto& entry : entries) {
    if (entry.kind == static_cast<std::uint8_t>(handoff_kind::register_write)) {
      image.write_byte(entry.first_value, static_cast<std::uint8_t>(entry.value));
    }
  }
  return image;
}

// The parameter is a name below the data directory. The handler gets a plain path in both forms
// and must tell a folder from a zip itself.
class caller_bundle : public ::testing::TestWithParam<std::string> {
 protected:
  std::string path() const { return (testing::data_dir() / GetParam()).string(); }
};

// Only 0x0F01 is given calibration tables, so the CSV mode 0x0F03 can become calibrated through
// that uid alone.
TEST_P(caller_bundle, the_tq720_csv_mode_is_the_twin_of_its_sequence_file_mode) {
  tq720_configuration_handler handler(path());
  tq720_error_details_t error{};
  ASSERT_TRUE(handler.load_configurations(sequence_meta, calibrated_for({0x0F01}), 0x00200201, &error))
      << error.message;
  // The uids come in the order of the list, not by number: 0x1000 stands before 0x0F02.
  EXPECT_EQ(handler.uids(), (std::vector<std::uint32_t>{0x0F01, 0x1000, 0x0F02, 0x0F03}));
  const auto& csv = handler.configuration_for_uid(0x0F03);
  const auto& twin = handler.configuration_for_uid(0x0F01);
  EXPECT_EQ(csv.csv_handoffs_prefix, "csv_modes/T720_0F03_vga_csv_30fps");
  EXPECT_EQ(csv.mode_meta.uid, 0x0F03u);
  EXPECT_EQ(csv.native_width, 640u);
  EXPECT_EQ(csv.native_height, 480u);
  EXPECT_EQ(csv.bytes_per_pixel, 4u);
  EXPECT_EQ(csv.stream_type, 0);
  EXPECT_EQ(csv.number_of_frame_chunks, 1u);
  // 482 rows are the 480 image rows plus 2 embedded ones; times 4 components, 640 columns and 4
  // bytes that makes 4,935,680 bytes.
  EXPECT_EQ(csv.payload_size, 482ull * 4 * 640 * 4);
  EXPECT_NEAR(csv.real_frame_rate, 30.0f, 0.01f);
  EXPECT_EQ(csv.modulation_frequencies, twin.modulation_frequencies);
  EXPECT_EQ(csv.phase_steps, twin.phase_steps);
  EXPECT_EQ(csv.region_of_interest, (roi_t{80, 60, 480, 360}));
  EXPECT_FALSE(csv.uid_assign_to_swid);
  EXPECT_EQ(csv.mode_meta.exttemp_location, (std::vector<std::uint32_t>{0, 1}));
  // Sorted by name; no action target in a CSV map.
  EXPECT_EQ(names_of(csv.mode_meta.register_map),
            (std::vector<std::string>{"frame_length_line", "frame_su_line", "general_bidir_3wio", "general_enable",
                                      "general_rx_buf", "general_sttrig", "general_tx_buf", "integ_clk", "streaming",
                                      "tagid"}));
  EXPECT_EQ(csv.mode_meta.register_map.front().target, -1);
  // No tables of its own, but its compatible uid has some.
  EXPECT_TRUE(csv.is_calibrated);
  // The mode keeps its own uid in mode_meta but names the twin as the source of its tables.
  EXPECT_EQ(csv.calibration_uid, 0x0F01u);

  // The first half of the pair tells success, the second holds the entries in the order they are
  // to be sent.
  const auto [sensor_ok, sensor] = handler.sequence_files_for_device(handoff_sensor_and_illumination, csv, &error);
  ASSERT_TRUE(sensor_ok) << error.message;
  // Searched in the raw entries, since fold drops sleeps.
  EXPECT_TRUE(std::any_of(sensor.begin(), sensor.end(), [](const handoff_entry& entry) {
    return entry.kind == static_cast<std::uint8_t>(handoff_kind::sleep) && entry.first_value == 1000;
  }));
  const auto map = sim::load_sensor_map(sim::sensor_map_file(TQ_DATA_SOURCE_DIR, "tq720"));
  const auto image = fold(sensor);
  const auto field = [&](const char* name) {
    const auto& known = map.at(name);
    return image.read_field(known.address, known.lsb, known.msb);
  };
  // The image comes from the CSV handoff and the expected values from the sequence file's meta
  // data, so agreement here ties two independent sources together.
  EXPECT_EQ(field("width"), twin.native_width);
  EXPECT_EQ(field("height"), twin.native_height);
  EXPECT_EQ(field("component_count"), twin.number_of_components);
  EXPECT_EQ(field("uframe_count"), twin.number_of_microframes);
  EXPECT_EQ(field("dutof_mode"), twin.mode_meta.dutof_mode);
  EXPECT_EQ(field("stream_type"), static_cast<std::uint32_t>(twin.stream_type));
  EXPECT_EQ(field("mod_freq_u0"), static_cast<std::uint32_t>(twin.modulation_frequencies[0]));
  // Component 3 takes the last of the four steps 0, 90, 180 and 270.
  EXPECT_EQ(field("phase_step_u0_c3"), 270u);
  // The tag is where the twins must differ: it carries the CSV mode's own uid.
  EXPECT_EQ(field("tagid"), 0x0F03u);

  const auto [backend_ok, backend] = handler.sequence_files_for_device(handoff_backend, csv, &error);
  ASSERT_TRUE(backend_ok);
  EXPECT_EQ(backend.front(), (handoff_entry{0x00050000, 0x01, 0}));
}

// No calibration is passed, so the mode stays uncalibrated, and the null error pointer shows that
// a caller may leave the error out.
TEST_P(caller_bundle, the_tq590_csv_mode_assigns_its_uid_to_the_software_id) {
  tq720_configuration_handler handler(path());
  ASSERT_TRUE(handler.load_configurations(sequence_meta, {}, 0x00500501, nullptr));
  const auto& csv = handler.configuration_for_uid(0x5903);
  EXPECT_TRUE(csv.uid_assign_to_swid);
  EXPECT_EQ(csv.native_width, 320u);
  EXPECT_EQ(csv.bytes_per_pixel, 2u);
  EXPECT_EQ(csv.number_of_frame_chunks, 4u);
  // 243 x 4 x 320 x 2 gives 622,080 bytes, with two bytes a pixel where the tq720 mode has four.
  EXPECT_EQ(csv.payload_size, 243ull * 4 * 320 * 2);
  EXPECT_EQ(csv.region_of_interest, (roi_t{40, 30, 240, 180}));
  EXPECT_FALSE(csv.is_calibrated);
  // The flag has to travel on from the configuration into the decoder settings.
  EXPECT_TRUE(handler.decoder_settings({}, csv).uid_assign_to_swid);
  // Its map spells the general enable register as shipped maps do.
  EXPECT_EQ(names_of(csv.mode_meta.register_map),
            (std::vector<std::string>{"frame_length_line", "frame_su_line", "genaral_enable", "general_bidir_3wio",
                                      "general_rx_buf", "general_sttrig", "general_tx_buf", "integ_clk", "streaming",
                                      "tagid", "tagid32"}));
}

// One error struct serves the calls in turn and is overwritten by each failure, so its text is
// checked before the next request.
TEST_P(caller_bundle, handoff_requests_that_cannot_be_served) {
  tq720_configuration_handler handler(path());
  ASSERT_TRUE(handler.load_configurations(sequence_meta, {}, 0x00200201, nullptr));
  tq720_error_details_t error{};
  // Device 2 is neither of the handoff devices; the mode itself is a valid CSV mode, which leaves
  // the device number as the only cause.
  const auto [unknown_ok, unknown] = handler.sequence_files_for_device(2, handler.configuration_for_uid(0x0F03), &error);
  EXPECT_FALSE(unknown_ok);
  EXPECT_TRUE(unknown.empty());
  EXPECT_STREQ(error.message, "Unknown sequence file for device");
  // 0x0F01 is stored as a sequence file and has no CSV prefix, so a known device number still
  // finds nothing to serve.
  EXPECT_FALSE(handler.sequence_files_for_device(1, handler.configuration_for_uid(0x0F01), &error).first);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.message, "Mode has no configured CSV handoff");
  EXPECT_FALSE(handler.load_handoff(".03.missing.csv", handler.configuration_for_uid(0x0F03), &error).first);
  EXPECT_STREQ(error.message, "Could not read CSV handoff file");
}

// The generator maps the parameter to "dir" or "zip" because GoogleTest allows no dot in a test
// name, and "caller_bundle.zip" has one.
INSTANTIATE_TEST_SUITE_P(handler, caller_bundle, ::testing::Values("caller_bundle_dir", "caller_bundle.zip"),
                         [](const auto& info) { return info.param == "caller_bundle_dir" ? "dir" : "zip"; });

// What a new user does: copy the example bundle, edit a table, load it.
class new_user_bundle : public ::testing::Test {
 protected:
  // Works on a copy so the generated data stays intact for other tests; the recursive option
  // brings the csv_modes folder along.
  void SetUp() override {
    std::filesystem::copy(testing::data_dir() / "caller_bundle_dir", folder_,
                          std::filesystem::copy_options::recursive);
  }

  // Replaces the first occurrence of `from` in one table of mode 0x0F03. `table` is the file's
  // suffix with its leading dot, such as ".meta.csv".
  void edit(const std::string& table, const std::string& from, const std::string& to) {
    const auto file = folder_ / "csv_modes" / ("T720_0F03_vga_csv_30fps" + table);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    auto content = text.str();
    const auto at = content.find(from);
    // Guards against an edit that silently changes nothing. In a helper the assertion returns from
    // the helper only; the calling test runs on, already marked as failed.
    ASSERT_NE(at, std::string::npos);
    content.replace(at, from.size(), to);
    // The temporary stream closes at the end of the statement, so the full text is on disk before
    // a handler reads it.
    std::ofstream(file, std::ios::trunc) << content;
  }

  // Builds a new handler per call, so a test can damage the folder further and call it again. An
  // empty reason skips the check for a second log line.
  void expect_load_failure(const char* message, const std::string& reason = "") {
    tq720_configuration_handler handler(folder_.string());
    testing::log_capture log;
    tq720_error_details_t error{};
    EXPECT_FALSE(handler.load_configurations(sequence_meta, {}, 0x00200201, &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.message, message);
    EXPECT_TRUE(log.contains(spdlog::level::err, "failed to load meta from handoff 0x00000f03"));
    if (!reason.empty()) {
      EXPECT_TRUE(log.contains(spdlog::level::err, reason));
    }
    // 0x0F03 is last in the list, so the three modes before it are already loaded when it fails,
    // and they remain.
    EXPECT_EQ(handler.uids(), (std::vector<std::uint32_t>{0x0F01, 0x1000, 0x0F02}));
  }

  // The load in a child process whose memory may grow by 256 MiB: geometry
  // that would take more is refused before anything is built for it.
  void expect_load_failure_within_memory(const char* message, const std::string& reason) {
    // In this style the child runs the test binary anew up to the death test instead of going on
    // from a fork, so SetUp and the edits happen in it again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child do not reach the parent by themselves; the exit code
    // carries them, 0 for none and 1 otherwise. The empty pattern accepts whatever the child
    // prints.
    EXPECT_EXIT(
        {
          testing::limit_memory_growth(std::size_t{256} << 20);
          expect_load_failure(message, reason);
          // std::exit skips the fixture's destructor: the child's own copy goes here.
          std::filesystem::remove_all(folder_);
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }

  tq::testing::temp_folder temp_{"tq_new_user"};
  // Initialized from temp_, so it must stay declared after it.
  const std::filesystem::path folder_ = temp_.path();
};

// Lists in the meta table are separated by spaces, as the comma already separates columns.
TEST_F(new_user_bundle, a_broken_meta_table_names_the_parse_failure_and_the_mode) {
  edit(".meta.csv", "phase_steps,[0 90 180 270]", "phase_steps,[0, 90, 180, 270]");
  expect_load_failure("failed to parse metadata file");
}

TEST_F(new_user_bundle, a_meta_table_with_a_stray_word_fails_the_same_way) {
  edit(".meta.csv", "uframe_count,1", "uframe_count,one");
  expect_load_failure("failed to parse metadata file");
}

// `components` and `microframes` repeat the figures the table holds after the edits, because the
// expected message quotes them. Change them together with `edits`.
struct hostile_geometry {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;
  std::uint32_t components;
  std::uint32_t microframes;
};

class new_user_geometry : public new_user_bundle, public ::testing::WithParamInterface<hostile_geometry> {};

TEST_P(new_user_geometry, is_refused_as_unreadable_meta_data) {
  for (const auto& [from, to] : GetParam().edits) {
    edit(".meta.csv", from, to);
  }
  expect_load_failure_within_memory(
      "failed to read meta data",
      "mode 0x00000f03: component_count " + std::to_string(GetParam().components) + " and uframe_count " +
          std::to_string(GetParam().microframes) + " are beyond any sensor (1 to 16 components, 1 to 8 microframes)");
}

// A single step wraps around to fit whatever component count is set, so a case with a changed
// count is not refused for its number of steps.
const std::pair<std::string, std::string> one_phase_step{"phase_steps,[0 90 180 270]", "phase_steps,[0]"};

// 17 and 9 lie one above the limits of 16 components and 8 microframes, and the zeros one below
// the lower limit of 1.
INSTANTIATE_TEST_SUITE_P(
    handler, new_user_geometry,
    ::testing::Values(
        // One step for all components: each would be ranked 3000 times over.
        hostile_geometry{"many_components_one_step", {{"component_count,4", "component_count,3000"}, one_phase_step},
                         3000, 1},
        hostile_geometry{"seventeen_components", {{"component_count,4", "component_count,17"}, one_phase_step}, 17, 1},
        hostile_geometry{"nine_microframes", {{"uframe_count,1", "uframe_count,9"}}, 4, 9},
        hostile_geometry{"no_microframe", {{"uframe_count,1", "uframe_count,0"}}, 4, 0},
        hostile_geometry{"no_component", {{"component_count,4", "component_count,0"}, one_phase_step}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The faults build up in one folder. The register row first loses its name column, then its file
// goes while the meta table is still readable, and at last the meta table goes too.
TEST_F(new_user_bundle, a_broken_register_map_and_missing_tables_fail_with_their_text) {
  edit(".minimal_regmap.csv", "0x0828, 15, 0, tagid", "0x0828, 15, 0");
  expect_load_failure("failed to parse regmap");
  std::filesystem::remove(folder_ / "csv_modes" / "T720_0F03_vga_csv_30fps.minimal_regmap.csv");
  expect_load_failure("failed to read file");
  std::filesystem::remove(folder_ / "csv_modes" / "T720_0F03_vga_csv_30fps.meta.csv");
  expect_load_failure("failed to read file");
}

}  // namespace
}  // namespace tessera
