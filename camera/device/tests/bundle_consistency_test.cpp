/*
 * Plays the sequences stored in bundles against a simulated sensor and compares the registers they
 * leave with the data stored beside them. The fixture opens a bundle, reads its configuration list
 * and flattens it into pairs of software id and mode, which the parameterized tests walk. The
 * recorder notes the interpreter's calls in a journal and, where it is given a bus, also applies
 * them to the simulated sensor. A separate test plays a CSV table and a sequence file into two
 * sensors and compares the results.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/bundle/open_bundle.h"
#include "config/mode_tables.h"
#include "config/records/configuration_list.h"
#include "config/sequence_file.h"
#include "config/software_id_traits.h"
#include "device/action_interpreter.h"
#include "recording_callables.h"
#include "sim/sensor_map.h"
#include "source_paths.h"

// Every start sequence of the built bundle, run through the interpreter into
// an image of its family's sensor, leaves what the mode's meta map states,
// with streaming set last; every stop sequence then clears streaming.
namespace tessera {
namespace {

using testing::recording_callables;

// A mode under one of the software ids that may use it. The id is kept with the entry because the
// sequence paths and the sensor map are chosen by it.
struct allowed_mode {
  std::uint32_t software_id;
  configuration_mode_entry entry;
};

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A failed read
// is reported with its path, and the caller goes on with whatever bytes came back.
std::vector<std::uint8_t> member(bundle::bundle_reader& reader, const std::string& path) {
  auto [ok, bytes] = reader.read(path);
  EXPECT_TRUE(ok) << path;
  return bytes;
}

// The test parameter is the path of the bundle to open.
class bundle_consistency : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    reader_ = bundle::open_bundle(GetParam());
    const auto list_bytes = member(*reader_, "configurations.bin");
    auto [list, ok] = read_configuration_list(memory_block_source(list_bytes), nullptr);
    ASSERT_TRUE(ok);
    // Each group allows all its uids under all its ids: two ids and three uids give six entries. A
    // uid without a mode in the list stops the set-up. Entries are copied, since the list is local
    // to this function.
    for (const auto& [ids, uids] : list.uid_groups) {
      for (const auto id : ids) {
        for (const auto uid : uids) {
          const auto entry = std::find_if(list.modes.begin(), list.modes.end(), [&](const auto& mode) {
            return mode.uid == static_cast<std::uint32_t>(uid);
          });
          ASSERT_NE(entry, list.modes.end());
          modes_.push_back({id, *entry});
        }
      }
    }
  }

  // The path is taken by value because the placeholders are expanded in place.
  std::string path_of(std::string path, std::uint32_t software_id) const {
    expand_illumination_placeholders(path, software_id);
    return path;
  }

  std::unique_ptr<bundle::bundle_reader> reader_;
  std::vector<allowed_mode> modes_;
};

// Reads by name only the bits from lsb to msb of the field's address, so other fields sharing the
// register do not disturb the comparison.
std::uint32_t field_value(const sim::sensor_bus& bus, const sim::sensor_map& map, const std::string& name) {
  const auto& field = map.at(name);
  return bus.sensor.read_field(field.address, field.lsb, field.msb);
}

// Length of one frame in seconds. Four components of 0.001 s and a dead time of 0.0005 s, repeated
// over two uframes, take 0.009 s; a frame dead time of 0.023 s and a set-up time of 0.001 s bring
// it to 0.033 s.
double frame_period(const mode_meta_data_t& meta) {
  return (meta.component_count * static_cast<double>(meta.component_length) + meta.uframe_dead_length) *
             meta.uframe_count +
         meta.frame_dead_length + meta.frame_su_length;
}

void expect_mode_registers(const sim::sensor_bus& bus, const sim::sensor_map& map, const mode_meta_data_t& meta) {
  const auto value = [&](const std::string& name) { return field_value(bus, map, name); };
  EXPECT_EQ(value("width"), meta.hardware_width);
  EXPECT_EQ(value("height"), meta.hardware_height);
  EXPECT_EQ(value("component_count"), meta.component_count);
  EXPECT_EQ(value("uframe_count"), meta.uframe_count);
  EXPECT_EQ(value("dutof_mode"), meta.dutof_mode);
  EXPECT_EQ(static_cast<std::int32_t>(value("stream_type")), meta.stream_type);
  EXPECT_EQ(value("tagid"), meta.uid);
  EXPECT_EQ(value("tagid_toggle"), 0u);
  // Not each sensor map has this field, and at() is for names that must exist, so it is looked up
  // with find first.
  if (map.find("tagid32") != nullptr) {
    EXPECT_EQ(value("tagid32"), meta.uid);
  }
  const auto components = meta.component_count;
  for (std::uint32_t uframe = 0; uframe < meta.uframe_count; ++uframe) {
    // The frequencies are stored per component, and the first one of each uframe is compared. With
    // four components, uframe 1 starts at index 4, and the phase step of its component 2 is at
    // index 6.
    EXPECT_EQ(value("mod_freq_u" + std::to_string(uframe)), meta.modulation_frequencies.at(uframe * components));
    for (std::uint32_t component = 0; component < components; ++component) {
      EXPECT_EQ(value("phase_step_u" + std::to_string(uframe) + "_c" + std::to_string(component)),
                meta.phase_steps.at(uframe * components + component));
    }
  }
  // Timing: exposure in master-clock cycles; the sensor's period,
  // frame_length_line x line_length + frame_su_length, is the period of the
  // timing values, and set-up plus frame lines give the nominal rate exactly.
  EXPECT_EQ(value("integ_clk"), std::lround(meta.integration_length * static_cast<double>(meta.master_clock)));
  const double line = meta.line_length;
  const auto period = frame_period(meta);
  EXPECT_NEAR(value("frame_length_line") * line + meta.frame_su_length, period, 0.01 * line);
  EXPECT_NEAR(value("frame_su_line") * line, meta.frame_su_length, 0.01 * line);
  // Rounding gives the whole frame rate: a period of 0.0333 s yields 30. Lines per frame, times
  // clocks per line, times that rate must then equal the master clock exactly, as 2000 x 1000 x 30
  // = 60000000 would. The cast to long long keeps the product from overflowing 32 bits.
  const auto nominal = std::llround(1.0 / period);
  EXPECT_EQ((static_cast<long long>(value("frame_length_line")) + value("frame_su_line")) * value("line_length_clk") *
                nominal,
            std::llround(meta.master_clock));
}

TEST_P(bundle_consistency, start_sequences_leave_the_meta_map_and_stop_sequences_end_streaming) {
  // With no modes the loop would not run and the test would pass without checking anything.
  ASSERT_FALSE(modes_.empty());
  for (const auto& [software_id, entry] : modes_) {
    const auto start_path = path_of(entry.start_sequence, software_id);
    SCOPED_TRACE(start_path);
    const auto map = sim::load_sensor_map(
        sim::sensor_map_file(TQ_DATA_SOURCE_DIR, "tq" + std::to_string(sensor_type(software_id))));
    // A new image at reset values for each mode, so that nothing written by the previous mode can
    // satisfy the checks.
    sim::sensor_bus bus{sim::register_image(map.reset_values()), {}};
    action_interpreter interpreter;
    recording_callables recorder;
    recorder.bus = &bus;
    recorder.install(interpreter);
    // The overrides put sleeps and custom functions in the journal as well; the check for a sleep
    // call further down depends on it.
    recorder.install_overrides(interpreter);
    interpreter.replace_custom_functions(testing::camera_function_stubs());

    const auto start = member(*reader_, start_path);
    tq720_error_details_t error{};
    const auto [ok, meta] = read_sequence_meta_data(memory_block_source(start), &error);
    ASSERT_TRUE(ok) << error.message;
    ASSERT_TRUE(interpreter.run_sequence_from_stream(memory_block_source(start), &error)) << error.message;

    const auto& streaming = map.at(map.streaming_field);
    EXPECT_EQ(field_value(bus, map, map.streaming_field), 1u);
    // The position of the last write to the streaming register equals the number of writes, so no
    // register was written after it. The next check says the same of the calls, which also rules
    // out a later sleep or wait.
    EXPECT_EQ(bus.sensor.last_write(streaming.address), bus.sensor.write_count());
    EXPECT_EQ(recorder.journal.back(), testing::recorded("set_register", 1, {streaming.address, 0, 0, 1}));
    // Modes marked take_as_stored are held only to the streaming checks above and to the stop
    // sequence below.
    if (!entry.take_as_stored) {
      expect_mode_registers(bus, map, meta);
      const auto& ready = map.at(map.ready_field);
      EXPECT_THAT(recorder.slots_called(), ::testing::IsSupersetOf({"wait_register", "set_io", "sleep", "i2c_write"}));
      EXPECT_EQ(recorder.journal.front(), testing::recorded("wait_register", 1, {ready.address, 0, 0, 1}, 0.1f));
      EXPECT_EQ(bus.devices.at(map.devices.at(0).slave).read_byte(0), 1) << "illumination enabled";
      // Each register that the meta data names must exist in the sensor map at the same address.
      for (const auto& definition : meta.register_map) {
        const auto* field = map.find(definition.name);
        ASSERT_NE(field, nullptr) << definition.name;
        EXPECT_EQ(definition.address, field->address) << definition.name;
      }
    }

    // The stop sequence runs on the same bus and interpreter, where streaming is still 1, so the 0
    // read at the end comes from this sequence. It carries no meta data: reading it succeeds and
    // gives a default-constructed record.
    const auto stop = member(*reader_, path_of(entry.stop_sequence, software_id));
    const auto [stop_ok, stop_meta] = read_sequence_meta_data(memory_block_source(stop), &error);
    EXPECT_TRUE(stop_ok);
    EXPECT_EQ(stop_meta, mode_meta_data_t{});
    ASSERT_TRUE(interpreter.run_sequence_from_stream(memory_block_source(stop), &error)) << error.message;
    EXPECT_EQ(field_value(bus, map, map.streaming_field), 0u);
  }
}

TEST_P(bundle_consistency, custom_function_calls_and_keys_109_and_121_sit_in_the_modes_that_need_them) {
  std::size_t update_uid_calls = 0;
  std::set<std::uint32_t> patching_uids;
  std::size_t records_with_extras = 0;
  for (const auto& [software_id, entry] : modes_) {
    const auto start = member(*reader_, path_of(entry.start_sequence, software_id));
    action_interpreter interpreter;
    // No bus is set here, since this test looks only at the journal and at the raw record.
    recording_callables recorder;
    recorder.install(interpreter);
    recorder.install_overrides(interpreter);
    interpreter.replace_custom_functions(testing::camera_function_stubs());
    ASSERT_TRUE(interpreter.run_sequence_from_stream(memory_block_source(start), nullptr));
    update_uid_calls += static_cast<std::size_t>(std::count(recorder.journal.begin(), recorder.journal.end(),
                                                            testing::recorded_custom("custom_function", "update_uid")));
    if (std::count(recorder.journal.begin(), recorder.journal.end(),
                   testing::recorded_custom("custom_function", "patch_configuration")) == 1) {
      // A set, so a uid found under several software ids counts once. The two counters in this
      // loop count each pair of id and mode, which is why one mode under two ids gives 2.
      patching_uids.insert(entry.uid);
    }
    // Skips the six bytes before the map: the letters MP and the four-byte size. The handle stays
    // in a local because map refers to memory that it owns.
    const auto root = msgpack::unpack(reinterpret_cast<const char*>(start.data()) + 6, start.size() - 6);
    const auto& map = root.get().via.map;
    const auto has_key = [&](int key) {
      return std::any_of(map.ptr, map.ptr + map.size,
                         [&](const msgpack::object_kv& entry) { return entry.key.as<int>() == key; });
    };
    records_with_extras += has_key(109) && has_key(121) ? 1 : 0;
  }
  EXPECT_EQ(update_uid_calls, 2u);     // 0x0F01 under both tq720a software ids
  // A default frame-rate update applies at the next start of these modes.
  EXPECT_EQ(patching_uids, (std::set<std::uint32_t>{0x0F01, 0xEE01}));
  EXPECT_EQ(records_with_extras, 2u);  // 0x1000 likewise
}

// The tq720 CSV mode of the caller-style bundle, run as handoff entries,
// configures the sensor's geometry and timing exactly as its sequence-file
// twin 0x0F01.
TEST(csv_twin, handoff_tables_leave_the_geometry_and_timing_of_the_sequence_file_twin) {
  constexpr std::uint32_t software_id = 0x00200201;
  const auto reader = bundle::open_bundle(std::string(TQ_DATA_DIR) + "/caller_bundle_dir");
  const auto map = sim::load_sensor_map(sim::sensor_map_file(TQ_DATA_SOURCE_DIR, "tq720"));
  // Each run gets an interpreter and a recorder of its own and writes only to the bus it is
  // handed, so the two images share no state.
  const auto run_into = [&](sim::sensor_bus& bus, auto run) {
    action_interpreter interpreter;
    recording_callables recorder;
    recorder.bus = &bus;
    recorder.install(interpreter);
    recorder.install_overrides(interpreter);
    interpreter.replace_custom_functions(testing::camera_function_stubs());
    tq720_error_details_t error{};
    EXPECT_TRUE(run(interpreter, error)) << error.message;
  };
  sim::sensor_bus csv{sim::register_image(map.reset_values()), {}};
  const auto table = member(*reader, "csv_modes/T720_0F03_vga_csv_30fps.01.sensor_and_illumination_config.csv");
  std::istringstream stream(std::string(table.begin(), table.end()));
  const auto handoff = read_handoff_sequence(stream, nullptr);
  ASSERT_TRUE(handoff.first);
  const auto& entries = handoff.second;
  run_into(csv, [&](action_interpreter& interpreter, tq720_error_details_t& error) {
    return interpreter.run_handoff_entries(entries, 1, &error);
  });
  sim::sensor_bus twin{sim::register_image(map.reset_values()), {}};
  std::string twin_path = "tq720a/%ILLUMDRIVER%/%ILLUM%/ID_T720_0F01_vga_single_30fps.bin";
  expand_illumination_placeholders(twin_path, software_id);
  const auto twin_sequence = member(*reader, twin_path);
  run_into(twin, [&](action_interpreter& interpreter, tq720_error_details_t& error) {
    return interpreter.run_sequence_from_stream(memory_block_source(twin_sequence), &error);
  });
  for (const auto* name : {"width", "height", "component_count", "uframe_count", "dutof_mode", "stream_type",
                           "integ_clk", "line_length_clk", "frame_length_line", "frame_su_line"}) {
    EXPECT_EQ(field_value(csv, map, name), field_value(twin, map, name)) << name;
  }
  // The loop only compares the two images with each other; this ties the width to a known value.
  EXPECT_EQ(field_value(csv, map, "width"), 640u);
}

// Runs the fixture's tests once on the bundle as a directory and once as a zip file, so the fixed
// counts and uids above must hold for both.
INSTANTIATE_TEST_SUITE_P(forms, bundle_consistency,
                         ::testing::Values(std::string(TQ_DATA_DIR) + "/bundle_dir",
                                           std::string(TQ_DATA_DIR) + "/builtin_bundle.zip"));

}  // namespace
}  // namespace tessera
