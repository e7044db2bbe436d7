/*
 * Checks how frame numbers read from embedded data become continuous frame ids, first through the
 * unwrapping function alone and then through whole decoded parts. The fixture writes a payload for
 * a frame number, splits it into parts and decodes one of them. The decoder state outlives each
 * call and carries the last id and the exposures to the next one, so the order of decodes and
 * resets within a test decides what it expects.
 */
#include "acquisition/embedded_data_decoders.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "builder_frames.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using sim::frame::family;
using tessera::testing::bytes;
using tessera::testing::log_capture;

TEST(unwrap_frame_counter, counts_wraps_until_reset)
{
    meta_decoder_state state;
    std::vector<std::uint64_t> unwrapped;
    for (const std::uint64_t raw : {254, 255, 0, 1}) {
        // At 8 bits, a raw 0 after 255 counts as one wrap and gives 256 + 0; the wrap is then
        // kept, so the raw 1 gives 257.
        unwrapped.push_back(unwrap_frame_counter(state, raw, 8));
    }
    EXPECT_EQ(unwrapped, (std::vector<std::uint64_t>{254, 255, 256, 257}));
    EXPECT_TRUE(reset_frame_id_tracking(state));
    // The reset drops the counted wrap: 5 comes back as it is, not as 256 + 5.
    EXPECT_EQ(unwrap_frame_counter(state, 5, 8), 5u);
    EXPECT_EQ(unwrap_frame_counter(state, 0x1FF, 8), 0xFFu);  // bits above the counter width are dropped
}

// tq280 frames of one or two microframes, decoded part by part.
class frame_tracking : public ::testing::Test {
protected:
    void SetUp() override { reset_frame_id_tracking(state); }

    meta_decode_result decode_frame(std::uint32_t frame_number, std::size_t part = 0)
    {
        values.frame_number = frame_number;
        const auto payload = sim::frame::write_payload(f, g, values);
        const auto parts = sim::frame::split_parts(f, g, 0, payload);
        meta_decoder_settings s = tessera::testing::settings_for(f, g, 0, values.uid);
        // The total exposure is taken from microframe 0 alone, which is why the last test expects
        // 400 and not a mix with microframe 1.
        s.exposure_uframes = {0};
        // A new parser is made for each part, so whatever links one part to the next has to come
        // from the state.
        return make_meta_data_parser(s)(bytes(parts.at(part)), state);
    }

    meta_decoder_state state;
    family f = family::tq280;
    sim::frame::geometry g{.width = 100, .height = 1, .components = 4, .microframes = 1, .bytes_per_pixel = 4};
    sim::frame::frame_values values{.uid = 0xEE01};
};

TEST_F(frame_tracking, wrapping_counter_stays_continuous)
{
    const log_capture capture;
    std::vector<std::uint32_t> ids;
    for (const std::uint32_t frame : {254, 255, 0, 1}) {
        ids.push_back(decode_frame(frame).second.frame_id);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{254, 255, 256, 257}));
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(frame_tracking, jump_logs_the_continuity_error)
{
    decode_frame(255);
    const log_capture capture;
    // 2 is below 255, so a wrap is counted and the id is 256 + 2 = 258, three past the previous
    // one instead of one.
    const auto [valid, record] = decode_frame(2);
    EXPECT_TRUE(valid);  // logged, not refused
    EXPECT_EQ(record.frame_id, 258u);
    EXPECT_TRUE(capture.contains(spdlog::level::err, "frame-id is not continuous [prev 255 / current 258]"));
}

TEST_F(frame_tracking, first_part_after_reset_and_repeated_numbers_log_nothing)
{
    decode_frame(10);
    // Without this reset the step from 10 to 50 would be a jump like the one above.
    reset_frame_id_tracking(state);
    const log_capture capture;
    EXPECT_EQ(decode_frame(50).second.frame_id, 50u);
    EXPECT_EQ(decode_frame(50).second.frame_id, 50u);
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(frame_tracking, tq720_counts_microframes)
{
    f = family::tq720;
    g.microframes = 4;
    values.uid = 0x0F01;
    const log_capture capture;
    for (const std::uint32_t frame : {0u, 1u}) {
        for (std::size_t part = 0; part < 4; ++part) {  // raw counters 4 x frame + part
            // The raw counter runs from 0 to 7 and is divided by the four microframes: part 2 of
            // frame 1 carries 6, and 6 / 4 gives frame 1.
            EXPECT_EQ(decode_frame(frame, part).second.frame_id, frame) << part;
        }
    }
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(frame_tracking, reset_keeps_the_exposure_accumulator_a_first_microframe_clears_it)
{
    g.microframes = 2;
    values.exposure_cycles = {48000, 96000};
    decode_frame(5, 0);
    decode_frame(5, 1);
    reset_frame_id_tracking(state);
    values.exposure_cycles = {12000, 24000};
    // Only microframe 1 of frame 9 is decoded, so slot 0 still holds frame 5's 48000 / 120 = 400,
    // while slot 1 goes from 800 to 24000 / 120 = 200.
    const auto kept = decode_frame(9, 1).second.extra_data;
    EXPECT_EQ(kept.exposure_of_uframe[0], 400);
    EXPECT_EQ(kept.exposure_of_uframe[1], 200);
    EXPECT_EQ(kept.exposure, 400);
    // Microframe 0 empties the slots before storing its own 12000 / 120 = 100, so slot 1 reads
    // INT_MAX until its microframe arrives.
    const auto cleared = decode_frame(10, 0).second.extra_data;
    EXPECT_EQ(cleared.exposure_of_uframe[0], 100);
    EXPECT_EQ(cleared.exposure_of_uframe[1], INT_MAX);
    EXPECT_EQ(cleared.exposure, 100);
}

}  // namespace
}  // namespace tessera
