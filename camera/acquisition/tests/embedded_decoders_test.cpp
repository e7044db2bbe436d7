/*
 * Feeds frames written by the sim builder to the embedded-data parsers and checks the decoded
 * record, the valid flag and the log lines. The parameterised tests run for three sensor families.
 * Their fixture builds a payload from a geometry and a set of values, splits it into parts and
 * takes the parser settings from the same data, so builder and parser agree until a test changes
 * one side. A test therefore edits the values or the geometry before it asks for parts or
 * settings. The decoder state is passed to each parser call and carries frame id tracking from one
 * part to the next.
 */
#include "acquisition/embedded_data_decoders.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "builder_frames.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"

namespace tessera {
namespace {

using sim::frame::family;
using tessera::testing::bytes;
using tessera::testing::scoped_log_level;
using tessera::testing::log_capture;

// Gives each family its own uid. All three end in 0x01, which the uid_base test relies on when it
// keeps only the low byte.
std::uint32_t uid_of(family f)
{
    switch (f) {
    case family::tq720:
        return 0x0F01;
    case family::tq590:
        return 0x5901;
    // Breaks out to the shared return below, so the function also returns a value for an
    // enumerator the switch does not list.
    case family::tq280:
        break;
    }
    return 0xEE01;
}

// Two microframes of four components, exposures of 400 and 800 us at the
// 120 MHz master clock, sensor at 25 degrees, a code-1 laser temperature.
class embedded_decoder : public ::testing::TestWithParam<family> {
protected:
    void SetUp() override
    {
        values.uid = uid_of(GetParam());
        values.mode_uid = values.uid;
        values.frame_number = 5;
        // At 120 cycles per microsecond, 48000 cycles are 400 us and 96000 are 800 us, one entry
        // per microframe.
        values.exposure_cycles = {48000, 96000};
        values.exttemp_location = {0, 1};
        // 0x0190 is 400, and the expected 3.125 degrees is 400 / 128.
        values.exttemp_values = {0, 0x0190};
    }

    // Tests branch on this because tq720 counts microframes instead of frames, logs other texts
    // and levels, and has no completement.
    bool tq720() const { return GetParam() == family::tq720; }

    // Copies the uid and geometry as they are at the call. A test that wants parser and part to
    // disagree takes the settings first and changes the values afterwards, or edits the returned
    // settings.
    meta_decoder_settings settings(int stream_type) const
    {
        meta_decoder_settings s = tessera::testing::settings_for(GetParam(), g, stream_type, values.uid);
        s.exttemp_location = values.exttemp_location;
        s.exposure_uframes = {0};
        return s;
    }

    // Builds the whole payload afresh from the current values and then cuts it up for the stream
    // type. Type 0 gives one part per microframe, type 1 one per component of each microframe,
    // type 2 a single part.
    std::vector<std::vector<std::uint8_t>> parts(int stream_type, const sim::frame::fault_switches& faults = {}) const
    {
        const auto payload = sim::frame::write_payload(GetParam(), g, values, sim::frame::fill_constant_sample, faults);
        return sim::frame::split_parts(GetParam(), g, stream_type, payload, faults);
    }

    // Decodes the first part of a stream-type-0 frame (one microframe).
    meta_decode_result first_microframe(const meta_decoder_settings& s, const sim::frame::fault_switches& faults = {})
    {
        // The vector returned by parts() is a temporary that lives until the end of this full
        // expression, so the view of its first part stays valid while the parser runs.
        return make_meta_data_parser(s)(bytes(parts(0, faults).front()), state);
    }

    // Rows are 100 * 4 = 400 bytes. Tests that patch bytes or shrink rows depend on that number.
    sim::frame::geometry g{.width = 100, .height = 3, .components = 4, .microframes = 2, .bytes_per_pixel = 4};
    sim::frame::frame_values values;
    // GoogleTest builds a new fixture for each test, so tracking never leaks between tests, only
    // between parser calls within one.
    meta_decoder_state state;
};

TEST_P(embedded_decoder, builder_frames_decode_to_the_builder_values)
{
    for (const int stream_type : {0, 1, 2}) {
        // The frame numbers step back to first_frame for each stream type, so the tracking left by
        // the previous type has to go first.
        reset_frame_id_tracking(state);
        const meta_data_parser parser = make_meta_data_parser(settings(stream_type));
        const log_capture capture;
        // The 8-bit counter wraps on the way; tq720 counts two microframes a frame.
        const std::uint32_t first_frame = tq720() ? 120 : 250;
        // For tq720, frame 120 has counter 240 and frame 128 reaches 256, the wrap. The other
        // families wrap at frame 256, the seventh of the twelve.
        for (std::uint32_t frame = first_frame; frame < first_frame + 12; ++frame) {
            values.frame_number = frame;
            const auto frame_parts = parts(stream_type);
            for (std::size_t p = 0; p < frame_parts.size(); ++p) {
                const auto [valid, record] = parser(bytes(frame_parts[p]), state);
                ASSERT_TRUE(valid) << stream_type << " part " << p;
                // With one component per part, part 5 is component 5 % 4 = 1 of microframe 5 / 4 =
                // 1. Parts holding several components report component 0.
                const std::uint32_t component = stream_type == 1 ? static_cast<std::uint32_t>(p % 4) : 0;
                const std::uint32_t uframe = stream_type == 0 ? static_cast<std::uint32_t>(p)
                    : stream_type == 1                        ? static_cast<std::uint32_t>(p / 4)
                                                              : 0;
                EXPECT_EQ(record.frame_id, frame);
                EXPECT_EQ(record.uframe_id, uframe);
                EXPECT_EQ(record.component_number, component);
                EXPECT_EQ(record.uid, values.uid);
                EXPECT_EQ(record.mode_uid, static_cast<std::int32_t>(values.uid));
                EXPECT_FLOAT_EQ(record.sensor_temperature, 25.0f);
                EXPECT_FLOAT_EQ(record.laser_temperature, 3.125f);
                EXPECT_EQ(record.raw_laser_temperature, 0x0190);
                // tq720 reports the exposure of the part's own microframe and leaves INT_MAX in
                // the per-microframe list. The others report microframe 0 for every part, as
                // exposure_uframes asks, and fill the list.
                if (tq720()) {
                    EXPECT_EQ(record.extra_data.exposure, uframe == 0 ? 400 : 800);
                    EXPECT_EQ(record.extra_data.exposure_of_uframe[0], INT_MAX);
                } else {
                    EXPECT_EQ(record.extra_data.exposure, 400);
                    EXPECT_EQ(record.extra_data.exposure_of_uframe[0], 400);
                }
            }
            if (!tq720()) {
                // The last part carries microframe 1 in all three stream types. Parsing it a
                // second time repeats its counter, which must not disturb the ids expected of the
                // next frame.
                EXPECT_EQ(parser(bytes(frame_parts.back()), state).second.extra_data.exposure_of_uframe[1], 800);
            }
        }
        // The capture spans all twelve frames, so a warning raised at the counter wrap would fail
        // here too.
        for (const auto& m : capture.messages()) {
            EXPECT_LT(m.level, spdlog::level::warn) << stream_type << ": " << m.text;
        }
    }
}

// The recorder tells a part's mode by its rows, without the stream's
// counters: a part of another mode names that mode (as the parser that
// refuses it reads it), one whose rows are broken names none, and with
// confirm_uid off (every part taken for the configured mode) nothing is read.
TEST_P(embedded_decoder, the_part_uid_reader_names_the_mode_whose_rows_a_part_carries)
{
    // Taken before values.uid changes below, so these settings keep the configured mode while
    // later parts carry another.
    meta_decoder_settings s = settings(0);
    const part_uid_reader reader = make_part_uid_reader(s);
    ASSERT_TRUE(reader);
    const std::uint32_t configured = values.uid;
    EXPECT_EQ(reader(bytes(parts(0).front())), configured);

    values.uid = configured + 3;
    values.mode_uid = values.uid;
    const auto other_mode = parts(0).front();
    EXPECT_EQ(reader(bytes(other_mode)), values.uid);
    EXPECT_FALSE(make_meta_data_parser(s)(bytes(other_mode), state).first);

    sim::frame::fault_switches faults;
    faults.broken_format_component = 0;
    EXPECT_EQ(reader(bytes(parts(0, faults).front())), std::nullopt);

    s.confirm_uid = false;
    // With the check off the factory returns an empty function, so a caller has to test the reader
    // before calling it.
    EXPECT_FALSE(make_part_uid_reader(s));
}

// Without completement, one broken component refuses the whole part with a default record. With
// it, tq280 and tq590 fill in from component 0 and the same message drops from error to debug.
TEST_P(embedded_decoder, broken_later_component_decodes_only_with_completement)
{
    sim::frame::fault_switches faults;
    faults.broken_format_component = 1;
    meta_decoder_settings s = settings(0);
    // The completement messages are debug lines, which the capture can only see while the level
    // lets them through.
    const scoped_log_level debug(spdlog::level::debug);
    {
        const log_capture capture;
        const auto [valid, record] = first_microframe(s, faults);
        EXPECT_FALSE(valid);
        EXPECT_EQ(record, orla_meta_data{});
        EXPECT_TRUE(capture.contains(spdlog::level::err, tq720() ? "*** METADATA: invalid magic bytes"
                                                                 : "Embedded data format failed at component : [1]"));
    }
    s.completement = true;
    const log_capture capture;
    const auto [valid, record] = first_microframe(s, faults);
    EXPECT_EQ(valid, !tq720());  // tq720 has no completement
    if (!tq720()) {
        EXPECT_EQ(record.frame_id, 5u);
        EXPECT_TRUE(capture.contains(spdlog::level::debug, "Embedded data format failed at component : [1]"));
        EXPECT_TRUE(capture.contains(spdlog::level::debug, "completement component number : [ 0 1 2 3 ]"));
    }
}

// Component 0 is the source the other components are completed from, so completement cannot make
// up for its loss.
TEST_P(embedded_decoder, broken_first_component_fails_even_with_completement)
{
    sim::frame::fault_switches faults;
    faults.broken_format_component = 0;
    meta_decoder_settings s = settings(0);
    s.completement = true;
    EXPECT_FALSE(first_microframe(s, faults).first);
}

TEST_P(embedded_decoder, uid_check_and_confirm_uid_switch)
{
    const scoped_log_level debug(spdlog::level::debug);
    meta_decoder_settings s = settings(0);
    // For tq720 the part says 0x0F01 and the settings 0x0F02, enough to refuse it.
    s.uid = values.uid + 1;  // configured a mode whose uid differs in the low bits only
    {
        const log_capture capture;
        const auto [valid, record] = first_microframe(s);
        EXPECT_FALSE(valid);
        EXPECT_EQ(record, orla_meta_data{});
        const auto level = tq720() ? spdlog::level::err : spdlog::level::debug;
        EXPECT_TRUE(capture.contains(
            level, fmt::format("meta uid is different from expected uid : [meta uid {}/ expected uid {}]", values.uid,
                               s.uid)));
    }
    // The part is now taken for the configured mode: both uid fields hold the configured value,
    // not the one in the rows.
    s.confirm_uid = false;
    const log_capture capture;
    const auto [valid, record] = first_microframe(s);
    EXPECT_TRUE(valid);
    EXPECT_EQ(record.uid, s.uid);
    EXPECT_EQ(record.mode_uid, static_cast<std::int32_t>(s.uid));
    EXPECT_TRUE(capture.contains(spdlog::level::debug,
                                 fmt::format("confirm_uid disable uid update [0x{:08x} to 0x{:08x}]", values.uid, s.uid)));
}

// All ones stands for no particular mode. The uid is then uid_base joined with the low byte of the
// part's uid, here 0x1200 | 0x01 = 0x1201.
TEST_P(embedded_decoder, configured_uid_of_all_ones_accepts_any_uid)
{
    meta_decoder_settings s = settings(0);
    s.uid = 0xFFFFFFFF;
    s.uid_base = 0x1200;
    const auto [valid, record] = first_microframe(s);
    EXPECT_TRUE(valid);
    EXPECT_EQ(record.uid, 0x1200u | (values.uid & 0xFF));
}

TEST_P(embedded_decoder, frame_counters_must_agree)
{
    sim::frame::fault_switches faults;
    faults.odd_counter_component = 3;
    {
        const log_capture capture;
        const auto [valid, record] = first_microframe(settings(0), faults);
        EXPECT_FALSE(valid);
        EXPECT_EQ(record.uid, values.uid);  // the record is handed back with the failure
        EXPECT_TRUE(capture.contains(spdlog::level::err, tq720()
                                         ? "Incorrect frame received -- frame counters not identical"
                                         : "Incorrect frame recieved. All frame counter are not the same."));
        // For tq720, microframe 0 of frame 5 has the counter 5 * 2 + 0 = 10; the other families
        // show the frame number itself.
        const std::string counters = tq720() ? " >> FRAME-ID : [ 10 10 10 11 ]" : " >> FRAME-ID : [ 5 5 5 6 ]";
        EXPECT_TRUE(capture.contains(spdlog::level::err, counters));
    }
    if (!tq720()) {
        // Completement replaces the lists with component 0's counter but the
        // check compares them with the counter read last.
        meta_decoder_settings s = settings(0);
        s.completement = true;
        EXPECT_FALSE(first_microframe(s, faults).first);
        // With component 3 odd, the copied 5s met a last-read 6. With component 1 odd, the
        // last-read counter is component 3's 5, which matches.
        faults.odd_counter_component = 1;
        EXPECT_TRUE(first_microframe(s, faults).first);
    }
}

TEST_P(embedded_decoder, first_component_number_other_than_zero_is_warned)
{
    if (tq720()) {
        GTEST_SKIP() << "tq720 does not check the first component number";
    }
    auto part = parts(0).front();
    // Component number of component 0: row B, embedded byte 66 (tq280) or
    // 36 (tq590), at row bytes 198 and 108.
    const std::size_t row_bytes = g.width * g.bytes_per_pixel;
    // Skips three image rows and one more row, 1600 bytes, to reach byte 1798 for tq280 or 1708
    // for tq590. An embedded byte n sits at row byte 3 * n, so 66 gives 198.
    part.at(g.height * row_bytes + row_bytes + (GetParam() == family::tq280 ? 198 : 108)) = 2;
    const log_capture capture;
    const auto [valid, record] = make_meta_data_parser(settings(0))(bytes(part), state);
    EXPECT_TRUE(valid);
    EXPECT_EQ(record.component_number, 2u);
    EXPECT_TRUE(capture.contains(spdlog::level::warn,
                                 "The component number of frame id 5 is mismatch.(first component number is 2, not 0)"));
}

TEST_P(embedded_decoder, sensor_temperature_window)
{
    // Degrees are the byte minus 40. All eight average 8, and the last four, 9, 11, 13 and 15,
    // average 12.
    values.temperature_bytes = {41, 43, 45, 47, 49, 51, 53, 55};  // 1 to 15 degrees
    meta_decoder_settings s = settings(2);
    EXPECT_FLOAT_EQ(make_meta_data_parser(s)(bytes(parts(2).front()), state).second.sensor_temperature, 8.0f);
    s.last_four_components = true;
    EXPECT_FLOAT_EQ(make_meta_data_parser(s)(bytes(parts(2).front()), state).second.sensor_temperature, 12.0f);
    // Fewer than four components: the window is all of them.
    s = settings(1);
    s.last_four_components = true;
    // Part 5 holds only the sixth component, byte 51, so its own 11 degrees are the average.
    EXPECT_FLOAT_EQ(make_meta_data_parser(s)(bytes(parts(1).at(5)), state).second.sensor_temperature, 11.0f);
}

// The cap is INT_MAX - 1, which keeps a saturated exposure distinct from the INT_MAX seen in tq720
// lists. A zero clock gives -1 instead of a division by zero.
TEST_P(embedded_decoder, exposure_conversion_saturates)
{
    values.exposure_cycles = {0x7FFFFFF0};
    meta_decoder_settings s = settings(0);
    s.master_clock = 1;
    EXPECT_EQ(first_microframe(s).second.extra_data.exposure, INT_MAX - 1);
    s.master_clock = 0;
    EXPECT_EQ(first_microframe(s).second.extra_data.exposure, -1);
}

TEST_P(embedded_decoder, parts_that_do_not_fit_the_mode_are_refused)
{
    const auto frame_parts = parts(0);
    // A view into frame_parts, as are the rows' parts, so frame_parts must outlive the loop below.
    const std::span<const std::uint8_t> part = bytes(frame_parts.front());
    struct row {
        const char* what;
        meta_decoder_settings s;
        std::span<const std::uint8_t> part;
    };
    std::vector<row> rows;
    rows.push_back({"shorter than the part size", settings(0), part.first(part.size() - 1)});
    meta_decoder_settings s = settings(0);
    s.bytes_per_chunk = sim::frame::component_bytes(GetParam(), g) - 1;
    rows.push_back({"smaller than one component", s, part});
    s = settings(0);
    s.bytes_per_chunk = 0;
    rows.push_back({"no chunks", s, part});
    s = settings(0);
    s.native_width = 98;  // 392-byte rows
    rows.push_back({"rows too short", s, part});
    s = settings(0);
    s.native_width = 0xFFFFFFFF;
    // The product is near 2 to the power 72, beyond 64 bits, so a wrapped row size could look
    // small enough to fit.
    s.bytes_per_pixel = 0xFFFFFFFFFFull;
    rows.push_back({"row size overflows", s, part});
    s = settings(0);
    s.exttemp_location = std::vector<std::uint32_t>(200, 2);
    rows.push_back({"external temperature past the row", s, part});
    s = settings(0);
    s.exttemp_location = {16};
    s.temp_quadratic_params = {1.0f, 2.0f};
    rows.push_back({"short temperature parameters", s, part});
    if (tq720()) {
        s = settings(0);
        // tq720 gets the frame number by dividing its counter by the microframe count, which
        // cannot be done with zero.
        s.number_of_microframes = 0;
        rows.push_back({"no microframes", s, part});
    }
    for (const row& r : rows) {
        const auto [valid, record] = make_meta_data_parser(r.s)(r.part, state);
        EXPECT_FALSE(valid) << r.what;
        // These refusals return an untouched default record, unlike a counter mismatch, which
        // hands back what was read.
        EXPECT_EQ(record, orla_meta_data{}) << r.what;
    }
}

TEST_P(embedded_decoder, microframe_id_above_seven_is_refused)
{
    if (tq720()) {
        GTEST_SKIP() << "tq720 microframe ids have three bits";
    }
    // Nine microframes have ids 0 to 8, so parts 7 and 8 lie on either side of the limit.
    g.microframes = 9;
    values.exposure_cycles = {48000};
    const auto frame_parts = parts(0);
    const meta_data_parser parser = make_meta_data_parser(settings(0));
    EXPECT_TRUE(parser(bytes(frame_parts[7]), state).first);
    const log_capture capture;
    const auto [valid, record] = parser(bytes(frame_parts[8]), state);
    EXPECT_TRUE(capture.contains(spdlog::level::err, "*** METADATA: microframe id 8 is out of range"));
    EXPECT_FALSE(valid);
    EXPECT_EQ(record, orla_meta_data{});
}

// The lambda's names become part of the test names, so they must be unique and hold only
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(families, embedded_decoder, ::testing::Values(family::tq280, family::tq720, family::tq590),
                         [](const auto& info) {
                             switch (info.param) {
                             case family::tq720:
                                 return "tq720";
                             case family::tq590:
                                 return "tq590";
                             case family::tq280:
                                 break;
                             }
                             return "tq280";
                         });

TEST(tq590_decoder, mode_uid_names_the_uid_when_assigned_to_the_software_id)
{
    meta_decoder_state state;
    const sim::frame::geometry g{.width = 100, .height = 1, .components = 4, .microframes = 1, .bytes_per_pixel = 4};
    sim::frame::frame_values values;
    values.uid = 0x5901;
    // Only mode_uid holds the 0x34 byte, so uid 0x00345901 has to come from it. The upper 32 bits
    // and bit 31 are left out of the uid, while the log line prints all 64 bits for each
    // component.
    values.mode_uid = 0xFFFFFFFF80345901ull;
    const auto payload = sim::frame::write_payload(family::tq590, g, values);
    meta_decoder_settings s = tessera::testing::settings_for(family::tq590, g, 0, 0x00345901);
    s.uid_assign_to_swid = true;
    const scoped_log_level debug(spdlog::level::debug);
    const log_capture capture;
    const auto [valid, record] = make_meta_data_parser(s)(payload, state);
    EXPECT_TRUE(valid);
    EXPECT_EQ(record.uid, 0x00345901u);
    EXPECT_TRUE(capture.contains(spdlog::level::debug,
                                 fmt::format("mode_uid         : [ {0} {0} {0} {0} ]", values.mode_uid)));
}

TEST(meta_data_parser, fixed_kinds_and_unknown_kinds)
{
    meta_decoder_state state;
    meta_decoder_settings s;
    s.meta_kind = 2;
    // Kind 2 needs 10 + 39 * 8 + 2 = 324 bytes, so 400 zero bytes are long enough and the missing
    // magic words cause the refusal.
    std::vector<std::uint8_t> part(400);
    EXPECT_FALSE(make_meta_data_parser(s)(part, state).first);  // no magic words
    EXPECT_EQ(make_part_uid_reader(s)(part), std::nullopt);
    s.meta_kind = 6;
    // An unknown kind still yields a callable parser that refuses each part, whereas the uid
    // reader comes back empty.
    EXPECT_FALSE(make_meta_data_parser(s)(part, state).first);
    EXPECT_FALSE(make_part_uid_reader(s));
}

}  // namespace
}  // namespace tessera
