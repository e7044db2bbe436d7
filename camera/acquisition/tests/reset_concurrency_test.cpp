/*
 * Decodes the same parts over and over on the test's thread while a second thread keeps resetting
 * the meta_decoder_state they share. Each part must still come out valid, wherever a reset falls
 * between or during the parser's calls.
 */
#include "acquisition/embedded_data_decoders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "builder_frames.h"

namespace tessera {
namespace {

using sim::frame::family;

// The control thread resets the tracking (start, stop, mode change) while the
// reading thread decodes parts.
TEST(decoder_state, resets_from_another_thread_while_parts_decode)
{
    const sim::frame::geometry g{.width = 100, .height = 1, .components = 4, .microframes = 2, .bytes_per_pixel = 4};
    sim::frame::frame_values values{.uid = 0x5901, .mode_uid = 0x5901};
    std::vector<std::vector<std::uint8_t>> parts;
    for (std::uint32_t frame = 0; frame < 256; ++frame) {  // a whole counter cycle: rounds join up
        values.frame_number = frame;
        for (auto& part : sim::frame::split_parts(family::tq590, g, 0, sim::frame::write_payload(family::tq590, g, values))) {
            parts.push_back(std::move(part));
        }
    }
    meta_decoder_settings settings = tessera::testing::settings_for(family::tq590, g, 0, 0x5901);
    settings.exposure_uframes = {0};
    const meta_data_parser parser = make_meta_data_parser(settings);

    meta_decoder_state state;
    std::atomic<bool> done{false};
    std::thread control([&] {
        while (!done.load()) {
            reset_frame_id_tracking(state);
            std::this_thread::yield();
        }
    });
    std::size_t valid = 0;
    std::int32_t last_exposure = 0;
    for (int round = 0; round < 8; ++round) {
        for (const auto& part : parts) {
            // No lock is taken here or around the reset, so the parser and the reset have to
            // tolerate each other through the state itself.
            const auto [ok, record] = parser(part, state);
            valid += ok ? 1 : 0;
            last_exposure = record.extra_data.exposure;
        }
    }
    // Must come before the join: the control loop ends only once it sees this flag.
    done = true;
    control.join();
    EXPECT_EQ(valid, 8 * parts.size());
    // 1000 / 120 is 8.33 microseconds, reported as the whole number 8.
    EXPECT_EQ(last_exposure, 8);  // 1000 cycles at 120 MHz
}

}  // namespace
}  // namespace tessera
