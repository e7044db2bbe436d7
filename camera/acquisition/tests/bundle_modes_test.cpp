// Frames of the built-in bundle's modes, as the simulated sensor lays them
// out, decode through the parser made from the handler's settings for the
// mode to the values the sensor wrote.
#include "acquisition/embedded_data_decoders.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

#include "builder_frames.h"
#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using tessera::testing::bytes;
using tessera::testing::log_capture;

// Inverse of to_sensor_family. The tq280 case leaves the switch so that the final return covers it
// and every path returns a value.
sim::frame::family builder_family(sensor_family f)
{
    switch (f) {
    case sensor_family::tq720:
        return sim::frame::family::tq720;
    case sensor_family::tq590:
        return sim::frame::family::tq590;
    case sensor_family::tq280:
        break;
    }
    return sim::frame::family::tq280;
}

// What the sensor writes for an external-temperature code, and the degrees
// it stands for.
struct exttemp_sample {
    std::uint32_t raw;
    float celsius;
};
// Keyed by the external-temperature code. The test writes 0 for a code without an entry and takes
// no expected temperature from it.
const std::map<std::uint32_t, exttemp_sample> exttemp_samples{{1, {0x0190, 3.125f}}, {2, {296, 25.0f}}};

struct device_case {
    const char* name;
    std::uint32_t software_id;
};

class bundle_mode_frames : public ::testing::TestWithParam<device_case> {
protected:
    void SetUp() override
    {
        // Adapts the two-argument reader to the one-argument callback the handler takes.
        const sequence_meta_reader meta = [](std::span<const std::uint8_t> data) {
            return read_sequence_meta_data_from_memory(data, nullptr);
        };
        tq720_error_details_t error{};
        // A fatal failure in SetUp keeps the test body from running on a handler that has not
        // loaded.
        ASSERT_TRUE(handler.load_configurations(meta, {}, GetParam().software_id, &error)) << error.message;
        // Without this, an empty list would let the test pass with nothing decoded.
        ASSERT_FALSE(handler.uids().empty());
    }

    tq720_configuration_handler handler{""};
};

// Chunks per sensor frame of a stream type, as the handler counts them.
std::uint32_t chunks_for(const configuration_data_t& c, std::int32_t stream_type)
{
    // Unlike parts_per_frame, the count includes the accumulation size. With accumulation 2, 5
    // microframes, 1 meta frame and 3 components it is 30 for type 1, 2 for type 2 and 10
    // otherwise.
    const std::uint32_t uframes = c.number_of_microframes * c.meta_frames;
    return static_cast<std::uint32_t>(c.accumulation_size) *
        (stream_type == 1 ? uframes * c.number_of_components : stream_type == 2 ? 1 : uframes);
}

TEST_P(bundle_mode_frames, decode_to_the_builder_values)
{
    for (const std::uint32_t uid : handler.uids()) {
        const configuration_data_t& mode = handler.configuration_for_uid(uid);
        if (mode.take_as_stored != 0) {
            continue;
        }
        // Types 0 and 1 are tried on every mode besides its own, so a mode that already uses one
        // of them runs it twice. Type 2 is covered only where a mode uses it.
        for (const std::int32_t stream_type : {mode.stream_type, 0, 1}) {
            // The frames are built without regard to this setting, so both values must decode to
            // the same results.
            for (const std::int32_t completement : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << std::hex << "uid 0x" << uid << std::dec << " stream type "
                                                  << stream_type << " completement " << completement);
                // Works on a copy, because the handler's own configuration is const and the stream
                // type is replaced.
                configuration_data_t c = mode;
                c.stream_type = stream_type;
                // Has to follow the replaced stream type before the handler derives its settings
                // from the copy.
                c.number_of_frame_chunks = chunks_for(c, stream_type);
                const meta_decoder_settings settings = handler.decoder_settings({.completement = completement}, c);
                const meta_data_parser parser = make_meta_data_parser(settings);
                const sim::frame::family family = builder_family(settings.family);
                const sim::frame::geometry g{.width = c.native_width,
                                             .height = c.native_height,
                                             .components = c.number_of_components,
                                             .microframes = c.number_of_microframes,
                                             .meta_frames = c.meta_frames,
                                             .bytes_per_pixel = static_cast<std::uint32_t>(c.bytes_per_pixel)};
                // Checks the handler's chunk size against the sensor's layout first, since a
                // mismatch would make every later comparison meaningless.
                ASSERT_EQ(settings.bytes_per_chunk,
                          sim::frame::payload_bytes(family, g) / tessera::testing::parts_per_frame(g, stream_type));

                // Specified microframes share 400 us, the others take 800 us.
                sim::frame::frame_values values{.uid = uid, .mode_uid = uid};
                // Starts from an empty list so that entry u belongs to microframe u.
                values.exposure_cycles.clear();
                for (std::uint32_t u = 0; u < g.microframes; ++u) {
                    const auto& specified = c.mode_meta.exposure_uframes;
                    // An empty list counts every microframe as specified.
                    const bool in = specified.empty() || std::find(specified.begin(), specified.end(), u) != specified.end();
                    // The expected times imply 120 cycles per microsecond: 48000 / 120 = 400 and
                    // 96000 / 120 = 800.
                    values.exposure_cycles.push_back(in ? 48000 : 96000);
                }
                values.exttemp_location = c.mode_meta.exttemp_location;
                values.exttemp_values.clear();
                float laser = 0.0f;
                std::uint32_t raw_laser = 0;
                for (const std::uint32_t code : values.exttemp_location) {
                    const auto sample = exttemp_samples.find(code);
                    // One value is added for each code, known or not, to keep the two lists the
                    // same length. If several codes are known, the last one sets the expected
                    // laser temperature.
                    values.exttemp_values.push_back(sample == exttemp_samples.end() ? 0 : sample->second.raw);
                    if (sample != exttemp_samples.end()) {
                        laser = sample->second.celsius;
                        raw_laser = sample->second.raw;
                    }
                }

                // One state serves all three frames of a combination, with the parts parsed in
                // order; the next combination starts with a new one.
                meta_decoder_state state;
                const log_capture capture;
                for (std::uint32_t frame = 0; frame < 3; ++frame) {
                    values.frame_number = frame;
                    const auto parts =
                        sim::frame::split_parts(family, g, stream_type, sim::frame::write_payload(family, g, values));
                    for (std::size_t p = 0; p < parts.size(); ++p) {
                        const auto [valid, record] = parser(bytes(parts[p]), state);
                        ASSERT_TRUE(valid) << "part " << p;
                        // Counts the component images in one part, which turns a part number into
                        // the number of its first image.
                        const auto per_part = stream_type == 1 ? 1u : stream_type == 2 ? g.components * g.microframes
                                                                                         : g.components;
                        // For type 1 with 3 components and 5 microframes, part 16 starts at image
                        // 16: 16 / 3 = 5 and 5 % 5 = 0, so it is microframe 0 of the second meta
                        // frame, component 16 % 3 = 1.
                        const std::uint32_t first = static_cast<std::uint32_t>(p) * per_part;
                        const std::uint32_t uframe = first / g.components % g.microframes;
                        EXPECT_EQ(record.frame_id, frame);
                        EXPECT_EQ(record.uframe_id, uframe);
                        EXPECT_EQ(record.component_number, first % g.components);
                        EXPECT_EQ(record.uid, uid);
                        EXPECT_EQ(record.mode_uid, static_cast<std::int32_t>(uid));
                        EXPECT_FLOAT_EQ(record.sensor_temperature, 25.0f);
                        EXPECT_FLOAT_EQ(record.laser_temperature, laser);
                        EXPECT_EQ(record.raw_laser_temperature, raw_laser);
                        const std::int32_t microseconds = values.exposure_cycles[uframe] == 48000 ? 400 : 800;
                        // For tq720 the exposure is that of the part's own microframe. The other
                        // families report the shared 400 us there and keep the microframe's time
                        // in a separate array.
                        if (settings.family == sensor_family::tq720) {
                            EXPECT_EQ(record.extra_data.exposure, microseconds);
                        } else {
                            EXPECT_EQ(record.extra_data.exposure, 400);
                            EXPECT_EQ(record.extra_data.exposure_of_uframe[uframe], microseconds);
                        }
                    }
                }
                // Decoding well-formed frames must log nothing; the failures are not fatal, so
                // each message is listed.
                for (const auto& message : capture.messages()) {
                    ADD_FAILURE() << message.text;
                }
            }
        }
    }
}

// Runs the whole test once per device. The name becomes part of the test name, so it has to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(built_in_bundle, bundle_mode_frames,
                         ::testing::Values(device_case{"tq720a", 0x00200201}, device_case{"tq280", 0x00010201},
                                           device_case{"tq590a", 0x00500501}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessera
