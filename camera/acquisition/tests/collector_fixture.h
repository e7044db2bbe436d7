#pragma once

// A data collector on a simulated module's stream, set up for one of the
// module's modes as the camera would set it up, with the emergency calls
// counted.

#include <atomic>
#include <climits>
#include <memory>
#include <string>

#include "acquisition/data_collector.h"
#include "builder_frames.h"
#include "sim/host_commands.h"
#include "sim/mode_table.h"
#include "sim_module_fixture.h"

namespace tessera::testing {

inline sim::frame::family builder_family(std::string_view module_family) {
  if (module_family.starts_with("tq720")) return sim::frame::family::tq720;
  if (module_family.starts_with("tq590")) return sim::frame::family::tq590;
  return sim::frame::family::tq280;
}

// The collector's settings for a mode of a module family.
inline collector_settings settings_for_mode(std::string_view family, std::uint32_t uid) {
  const sim::mode_facts& mode = *sim::find_mode(family, uid);
  const sim::frame::geometry g{.width = mode.width,
                               .height = mode.height,
                               .components = mode.components,
                               .microframes = mode.microframes,
                               .meta_frames = mode.meta_frames,
                               .bytes_per_pixel = mode.bytes_per_pixel};
  meta_decoder_settings decoder = settings_for(builder_family(family), g, mode.stream_type, uid);
  decoder.exttemp_location = mode.exttemp_location;
  decoder.master_clock = static_cast<std::uint32_t>(mode.master_clock);
  configuration_data_t configuration;
  configuration.stream_type = mode.stream_type;
  configuration.number_of_microframes = mode.microframes;
  configuration.number_of_components = mode.components;
  collector_settings settings;
  settings.payload_size = mode.payload_bytes();
  settings.number_of_parts = mode.parts_per_frame();
  settings.part_index = make_part_index_function(configuration);
  settings.fps_limit = FLT_MAX;
  settings.meta = {embedded_data_meta_kind, make_meta_data_parser(decoder), make_part_uid_reader(decoder), uid};
  settings.patcher = [rate = static_cast<float>(mode.frame_rate)](std::uint32_t) {
    meta_data_extension extension;
    extension.frame_rate = rate;
    return extension;
  };
  settings.limits = {-20.0f, 100.0f, 0.0f, 70.0f};
  return settings;
}

class collector_fixture : public sim_module_fixture {
 protected:
  // Plugs a module streaming `uid`, every frame with `faults`, and makes
  // its stream.
  void stream(std::string_view family, std::uint32_t uid, const sim::frame_faults& faults = {}) {
    family_ = family;
    uid_ = uid;
    plug(family);
    module()->set_frame_faults(faults);
    stream_ = streamer::create(uri_, nullptr);
    ASSERT_NE(stream_, nullptr);
    ASSERT_TRUE(sim::host::start_streaming(*module(), uid));
  }
  // Restarts streaming so that every frame from now on has `faults`; a
  // frame built before could still carry the old ones.
  void restream(const sim::frame_faults& faults) {
    ASSERT_TRUE(sim::host::stop_streaming(*module()));
    module()->set_frame_faults(faults);
    ASSERT_TRUE(sim::host::start_streaming(*module(), uid_));
  }
  // The module builds frames in real time, which the fast clock does not
  // shorten, so a busy machine may leave more than the usual part time-out
  // of project time between parts; only a stalled module should end a read.
  collector_settings settings() const {
    collector_settings s = settings_for_mode(family_, uid_);
    s.part_timeout_ms = INT32_MAX;
    return s;
  }
  std::unique_ptr<data_collector> collect(collector_settings settings) {
    return std::make_unique<data_collector>(*stream_, std::move(settings),
                                            [this](std::int32_t, const char*) { ++emergency_calls_; });
  }

  std::string family_;
  std::uint32_t uid_ = 0;
  std::unique_ptr<streamer> stream_;
  std::atomic<int> emergency_calls_{0};
};

}  // namespace tessera::testing
