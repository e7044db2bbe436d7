// Frames of simulated modules, decoded by the camera's own meta-data decoder
// with the settings its configuration handler gives for the mode.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "acquisition/embedded_data_decoders.h"
#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "sim/frame_collector.h"
#include "sim/host_commands.h"
#include "sim/mode_table.h"
#include "sim/rack.h"
#include "sim/sensor_files.h"
#include "source_paths.h"
#include "tq/clock.h"

namespace sim {
namespace {

using testing::frame_collector;

// The family to plug, the software ID its decoder configurations are loaded for, and the mode to
// stream.
struct mode_case {
  const char* family;
  std::uint32_t software_id;
  std::uint32_t uid;
};

// Lets gtest print the parameter of a failing case. The stream belongs to the caller, so it is set
// back to decimal.
std::ostream& operator<<(std::ostream& out, const mode_case& c) {
  return out << c.family << " 0x" << std::hex << c.uid << std::dec;
}

// The rack is a process-wide singleton, so it is emptied before and after each test; otherwise
// modules of one test would still be plugged in the next.
class module_frames : public ::testing::TestWithParam<mode_case> {
 protected:
  void SetUp() override { rack::instance().reset(); }
  void TearDown() override { rack::instance().reset(); }

  std::shared_ptr<module> plug(const char* family) { return rack::instance().find(rack::instance().plug(family)); }

  // Simulated seconds pass a thousand times faster.
  tq::clock::scoped_scale fast_{1e-3};
};

// The caller-style bundle holds the built-in modes and the CSV ones.
tessera::meta_data_parser parser_for(std::uint32_t software_id, std::uint32_t uid) {
  tessera::tq720_configuration_handler handler{TQ_CALLER_BUNDLE_DIR};
  const tessera::sequence_meta_reader meta = [](std::span<const std::uint8_t> data) {
    return tessera::read_sequence_meta_data_from_memory(data, nullptr);
  };
  tq720_error_details_t error{};
  // A fatal ASSERT needs a function returning void, so a failed load is reported here and the
  // function goes on.
  EXPECT_TRUE(handler.load_configurations(meta, {}, software_id, &error)) << error.message;
  return tessera::make_meta_data_parser(handler.decoder_settings({}, handler.configuration_for_uid(uid)));
}

// Streams three frames of a mode and compares each part with values computed from the mode table:
// size, position, timestamp and the decoded meta data. This ties the generator to the camera's
// decoder, as both must agree on where in a frame a part begins.
TEST_P(module_frames, parts_have_the_mode_size_and_decode_to_what_the_sensor_holds) {
  const auto& c = GetParam();
  const auto m = plug(c.family);
  const auto* mode = find_mode(c.family, c.uid);
  ASSERT_NE(mode, nullptr);
  const auto per_frame = mode->parts_per_frame();
  // The components of a whole frame spread evenly over its parts: 4 components, 2 microframes and
  // 1 meta frame in 4 parts make 2 per part.
  const auto components_per_part = mode->components * mode->microframes * mode->meta_frames / per_frame;

  std::vector<frame_part> parts;
  {
    // The collector listens before streaming starts, so the first frame is not missed. The inner
    // block ends its life before the parts are checked.
    frame_collector collector(*m);
    ASSERT_TRUE(host::start_streaming(*m, c.uid));
    EXPECT_TRUE(m->streaming());
    parts = collector.wait_for(3 * per_frame);
    ASSERT_TRUE(host::stop_streaming(*m));
    EXPECT_FALSE(m->streaming());
  }
  // Fatal, because parts[0] is the time base of the loop below.
  ASSERT_EQ(parts.size(), 3 * per_frame);

  const auto parse = parser_for(c.software_id, c.uid);
  tessera::meta_decoder_state decoder_state;
  // The sensor counts exposure in whole clock ticks, so the length is rounded to ticks and turned
  // back into microseconds. At 50 MHz, 100.004 us would be 5000.2 ticks, thus 5000 ticks or 100
  // us.
  const double expected_exposure_us = std::round(mode->integration_length * mode->master_clock) / mode->master_clock * 1e6;
  // start_streaming programs the nominal period in whole lines.
  const double period_us =
      (std::round((mode->nominal_period() - mode->frame_su_length) / mode->line_length) * mode->line_length +
       mode->frame_su_length) * 1e6;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "part " << i);
    const auto& part = parts[i];
    // With four parts per frame, part 6 belongs to frame 1 and has index 2. Its timestamp is then
    // expected 1.5 periods after the first part.
    const auto frame = i / per_frame;
    const auto index = static_cast<std::uint32_t>(i % per_frame);
    EXPECT_EQ(part.bytes.size(), mode->part_bytes());
    EXPECT_EQ(part.frame_index, frame);
    EXPECT_EQ(part.part_index, index);
    EXPECT_EQ(part.uid, c.uid);
    EXPECT_NEAR(static_cast<double>(part.timestamp_us - parts[0].timestamp_us),
                frame * period_us + index * period_us / per_frame, 1.0);

    // The decoder carries state from one part to the next, so the parts are parsed in the order
    // they arrived.
    const auto [valid, record] = parse(part.bytes.span(), decoder_state);
    ASSERT_TRUE(valid);
    const auto first_component = index * components_per_part;
    // With 4 components, 2 microframes and 2 components per part, part 3 starts at component 6:
    // microframe 1, component 2. The modulo makes the microframe count start again with each
    // further meta frame.
    const auto uframe = first_component / mode->components % mode->microframes;
    EXPECT_EQ(record.frame_id, frame);
    EXPECT_EQ(record.uframe_id, uframe);
    EXPECT_EQ(record.component_number, first_component % mode->components);
    EXPECT_EQ(record.uid, c.uid);
    EXPECT_FLOAT_EQ(record.sensor_temperature, 25.0f);
    EXPECT_NEAR(record.laser_temperature, 25.0f, 0.1f);
    // tq720a records hold one exposure, the other families one for each microframe. The family is
    // a C string, so it is wrapped to compare text and not pointers.
    const auto exposure = std::string(c.family) == "tq720a" ? record.extra_data.exposure
                                                             : record.extra_data.exposure_of_uframe[uframe];
    EXPECT_EQ(exposure, static_cast<std::int32_t>(std::lround(expected_exposure_us)));
  }
}

INSTANTIATE_TEST_SUITE_P(families, module_frames,
                         ::testing::Values(mode_case{"tq720a", 0x00200201, 0x0F01}, mode_case{"tq720a", 0x00200201, 0x1000},
                                           mode_case{"tq720a", 0x00200201, 0x0F02}, mode_case{"tq280", 0x00010201, 0xEE01},
                                           mode_case{"tq590a", 0x00500501, 0x5901},
                                           mode_case{"tq590a", 0x00500501, 0x5902},
                                           mode_case{"tq720a", 0x00200201, 0x0F03},
                                           mode_case{"tq590a", 0x00500501, 0x5903}));

// A suite of its own, because gtest does not let TEST_F and TEST_P share one. These tests have no
// parameter, so they must not call GetParam.
class module_streaming : public module_frames {};

// Writes one named field of the module's sensor.
bool write_field(module& m, std::string_view name, std::uint32_t value) {
  // The address and bit range come from the map of the module's own sensor type, so one field name
  // works for different families. The reference may be kept, since loaded maps stay in memory.
  const auto& field = sensor_file_map(m.family().sensor_type).at(name);
  return host::write_sensor_field(m, field.address, field.lsb, field.msb, value);
}

// The step between frames planned after the last register write; the frame
// being built during the write may still carry the previous period.
double timestamp_step(module& m) {
  // Listening starts after the caller's register write. The first part may still be the frame
  // under construction, so the step is taken between the second and the third.
  frame_collector collector(m);
  const auto parts = collector.wait_for(3);
  EXPECT_EQ(parts.size(), 3u);
  // The check above does not end the function, so a short list must not be indexed. The 0.0 then
  // fails the caller's comparison with a real period.
  return parts.size() < 3 ? 0.0 : double(parts[2].timestamp_us - parts[1].timestamp_us);
}

// The period comes from frame_length_line once written, else from
// frame_su_line once written, else from the mode's timing values.
TEST_F(module_streaming, timestamps_follow_the_programmed_period) {
  const auto* mode = find_mode("tq280", 0xEE01);
  ASSERT_NE(mode, nullptr);
  // timestamp_step measures from part to part, which equals the frame period only when a frame is
  // a single part.
  ASSERT_EQ(mode->parts_per_frame(), 1u);
  const auto m = plug("tq280");
  // The registers are written one by one here because start_streaming also programs the period,
  // which would hide the mode's own timing values.
  ASSERT_TRUE(host::power_up(*m));
  ASSERT_TRUE(write_field(*m, "tagid", 0xEE01));
  ASSERT_TRUE(write_field(*m, "streaming", 1));
  EXPECT_NEAR(timestamp_step(*m), mode->nominal_period() * 1e6, 1.0);

  // The 24 lines take the place of the mode's start-up time, while the microframe part of the sum
  // stays as the mode has it.
  ASSERT_TRUE(write_field(*m, "frame_su_line", 24));
  EXPECT_NEAR(timestamp_step(*m),
              ((mode->components * mode->component_length + mode->uframe_dead_length) * mode->microframes +
               24 * mode->line_length) * 1e6, 1.0);

  // frame_su_line still holds 24 but no longer counts: the written line count rules, and the
  // mode's own frame_su_length is added to it.
  ASSERT_TRUE(write_field(*m, "frame_length_line", 7988));
  EXPECT_NEAR(timestamp_step(*m), (7988 * mode->line_length + mode->frame_su_length) * 1e6, 1.0);
}

TEST_F(module_streaming, nothing_streams_without_power_streaming_field_or_a_known_mode) {
  const auto m = plug("tq280");
  frame_collector collector(*m);
  ASSERT_TRUE(host::power_up(*m));
  ASSERT_TRUE(write_field(*m, "tagid", 0x1234));  // no mode of the family
  ASSERT_TRUE(write_field(*m, "streaming", 1));
  EXPECT_FALSE(m->streaming());
  // The streaming field is already 1, so naming a known mode is enough to start the frames; the
  // order of the two writes does not matter.
  ASSERT_TRUE(write_field(*m, "tagid", 0xEE01));
  EXPECT_TRUE(m->streaming());
  EXPECT_GE(collector.wait_for(1).size(), 1u);

  // Powering the sensor down resets its registers and stops the frames.
  const auto power = m->bridge_register(bridge::power_register);
  // Clears bit 2, the sensor's enable bit, and keeps the rest of the low 16 bits, among them bits
  // 10 and 11 that power the I2C side. Bridge registers are little-endian, so the low byte goes
  // first.
  const std::array<std::uint8_t, 4> off{static_cast<std::uint8_t>(power & ~(1u << 2)),
                                        static_cast<std::uint8_t>(power >> 8), 0, 0};
  ASSERT_EQ(m->write(bridge::host_slave_address, bridge::power_register, 0, off), status_ok);
  EXPECT_FALSE(m->streaming());
}

TEST_F(module_streaming, unplugging_mid_stream_stops_the_frames) {
  const auto* mode = find_mode("tq280", 0xEE01);
  const auto m = plug("tq280");
  frame_collector collector(*m);
  ASSERT_TRUE(host::start_streaming(*m, 0xEE01));
  ASSERT_EQ(collector.wait_for(2).size(), 2u);
  // The shared pointer keeps the module alive after it leaves the rack, so its state can still be
  // asked for.
  ASSERT_TRUE(rack::instance().unplug(m->uri()));
  EXPECT_FALSE(m->streaming());
  // At most the frame already being delivered still arrives.
  const auto at_unplug = collector.count();
  // Twenty periods are long enough for a stream still running to deliver far more than the one
  // frame allowed. They are simulated time, a thousandth of that in real time.
  tq::clock::sleep_for(std::chrono::duration<double>(20 * mode->nominal_period()));
  EXPECT_LE(collector.count(), at_unplug + 1);
}

// A plain function pointer suffices because the lambdas in the table capture nothing.
struct fault_case {
  const char* name;
  void (*set)(frame_faults&);
};

// tq590a 0x5901 delivers one part per component, four per frame.
TEST_F(module_streaming, frame_faults_show_in_the_parts) {
  const auto* mode = find_mode("tq590a", 0x5901);
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->parts_per_frame(), 4u);
  const auto parse = parser_for(0x00500501, 0x5901);
  // Each case sets one fault, and the branches at the end of the loop find the matching checks by
  // asking which one is set. A case without a branch of its own would fall into the last one, the
  // laser check.
  const std::vector<fault_case> cases{
      {"short part", [](frame_faults& f) { f.short_part = 2; }},
      {"dropped part", [](frame_faults& f) { f.dropped_part = 1; }},
      {"counter jump", [](frame_faults& f) { f.counter_jump = 5; }},
      {"foreign uid", [](frame_faults& f) { f.foreign_uid = true; }},
      {"corrupt meta", [](frame_faults& f) { f.corrupt_meta = true; }},
      {"timestamps for 60 fps", [](frame_faults& f) { f.timestamp_rate = 60.0; }},
      {"hot laser", [](frame_faults& f) { f.laser_temperature = 95.0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case plugs a module of its own, so the faults and counters of the previous case do not
    // reach it.
    const auto m = plug("tq590a");
    frame_faults faults;
    c.set(faults);
    // Set before streaming starts, so that the very first frame already shows the fault.
    m->set_frame_faults(faults);
    frame_collector collector(*m);
    ASSERT_TRUE(host::start_streaming(*m, 0x5901));
    // Eight parts are two whole frames when nothing is dropped, so parts[4] is the first part of
    // the second frame.
    const auto parts = collector.wait_for(8);
    ASSERT_EQ(parts.size(), 8u);
    tessera::meta_decoder_state decoder_state;
    std::vector<tessera::meta_decode_result> decoded;
    for (const auto& part : parts) decoded.push_back(parse(part.bytes.span(), decoder_state));

    if (faults.short_part) {
      // The fault names a part by its index: part 2 lacks one byte and part 1 before it is whole.
      EXPECT_EQ(parts[2].bytes.size(), mode->part_bytes() - 1);
      EXPECT_EQ(parts[1].bytes.size(), mode->part_bytes());
    } else if (faults.dropped_part) {
      // With part 1 missing, parts 0, 2 and 3 arrive. The second arrival is therefore part 2, and
      // the fourth already belongs to frame 1.
      EXPECT_EQ(parts[1].part_index, 2u);
      EXPECT_EQ(parts[3].frame_index, 1u);
    } else if (faults.counter_jump) {
      // The jump shifts the decoded counter by 5 in both frames: 0 becomes 5 and 1 becomes 6.
      EXPECT_EQ(decoded[0].second.frame_id, 5u);
      EXPECT_EQ(decoded[4].second.frame_id, 6u);
    } else if (faults.foreign_uid) {
      // Either outcome counts, a rejected part or a record with another uid; just a valid record
      // with the mode's own uid fails.
      EXPECT_FALSE(decoded[0].first && decoded[0].second.uid == 0x5901u);
    } else if (faults.corrupt_meta) {
      EXPECT_FALSE(decoded[0].first);
    } else if (faults.timestamp_rate) {
      // Both are first parts of successive frames, so they lie one period of 60 fps apart, about
      // 16667 us.
      EXPECT_NEAR(double(parts[4].timestamp_us - parts[0].timestamp_us), 1e6 / 60.0, 1.0);
    } else {
      EXPECT_NEAR(decoded[0].second.laser_temperature, 95.0f, 0.1f);
    }
  }
}

TEST_F(module_streaming, a_stalled_stream_delivers_nothing_until_it_resumes) {
  const auto m = plug("tq280");
  frame_faults stalled;
  stalled.stall = true;
  m->set_frame_faults(stalled);
  frame_collector collector(*m);
  ASSERT_TRUE(host::start_streaming(*m, 0xEE01));
  // Starting succeeds, yet a stalled module does not report itself as streaming.
  EXPECT_FALSE(m->streaming());
  // Half a simulated second, which passes in about half a millisecond of real time under the
  // fixture's clock scale.
  tq::clock::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(collector.count(), 0u);
  // Replacing the faults with default ones is enough to resume; streaming is not started a second
  // time.
  m->set_frame_faults({});
  EXPECT_EQ(collector.wait_for(2).size(), 2u);
}

TEST_F(module_streaming, a_throwing_listener_loses_its_parts_but_stops_nobody) {
  const auto m = plug("tq280");
  // Registered before the collector, so an exception that escaped the delivery would show as parts
  // missing there.
  const auto failing = m->add_frame_listener([](const frame_part&) { throw std::runtime_error("listener broke"); });
  frame_collector collector(*m);
  ASSERT_TRUE(host::start_streaming(*m, 0xEE01));
  EXPECT_EQ(collector.wait_for(3).size(), 3u);
  m->remove_frame_listener(failing);
}

// Timestamps of the 60 fps fault come faster than the frames themselves.
TEST_F(module_streaming, the_timestamp_fault_leaves_the_delivery_pace_alone) {
  const auto* mode = find_mode("tq280", 0xEE01);
  const auto m = plug("tq280");
  frame_faults faults;
  faults.timestamp_rate = 120.0;
  m->set_frame_faults(faults);
  frame_collector collector(*m);
  // Taken before streaming starts, so start-up time can only lengthen the measured span and the
  // lower bound below stays valid.
  const auto start = tq::clock::now();
  ASSERT_TRUE(host::start_streaming(*m, 0xEE01));
  const auto parts = collector.wait_for(4);
  ASSERT_EQ(parts.size(), 4u);
  // Four parts span three steps of 1/120 s, which is 25000 us.
  EXPECT_NEAR(double(parts[3].timestamp_us - parts[0].timestamp_us), 3e6 / 120.0, 1.0);
  // Four frames at the mode's own period take at least three periods.
  EXPECT_GE(std::chrono::duration<double>(tq::clock::now() - start).count(), 3 * mode->nominal_period() * 0.99);
}

}  // namespace
}  // namespace sim
