// Cost of decoding one frame part's embedded-data rows: what the reading
// thread pays per part, for each sensor family at VGA and QVGA, with the
// completement of broken rows on and off. Parts of one microframe (four
// components), as stream type 0 delivers them.
#include "acquisition/embedded_data_decoders.h"
#include "sim/frame/raw_frame.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One sensor under two enumerations: `family` picks the layout the simulator writes,
// `decoder_family` the decoder that reads it, so both must name the same sensor.
struct named_family {
  const char* name;
  sim::frame::family family;
  tessera::sensor_family decoder_family;
};

void decode_part(benchmark::State& state, const named_family& named, std::uint32_t width, std::uint32_t height) {
  const sim::frame::family family = named.family;
  const bool tq720 = family == sim::frame::family::tq720;
  const sim::frame::geometry g{
      .width = width, .height = height, .components = 4, .microframes = 1, .bytes_per_pixel = tq720 ? 4u : 2u};
  sim::frame::frame_values values;
  values.uid = tq720 ? 0x0F01 : 0xEE01;
  values.exttemp_location = {0, 1};
  values.exttemp_values = {0, 0x0190};
  // The payload is written once, ahead of the timed loop; the decoder settings below repeat its
  // geometry, uid and temperature locations, and have to change with them.
  const auto payload = sim::frame::write_payload(family, g, values);

  tessera::meta_decoder_settings settings;
  settings.family = named.decoder_family;
  settings.native_width = width;
  settings.native_height = height;
  settings.bytes_per_pixel = g.bytes_per_pixel;
  settings.bytes_per_chunk = payload.size();
  settings.uid = values.uid;
  // Clears the low byte: 0x0F01 gives the base 0x0F00, and 0xEE01 gives 0xEE00.
  settings.uid_base = values.uid & 0xFFFFFF00u;
  settings.master_clock = 120000000;
  settings.number_of_microframes = 1;
  settings.exposure_uframes = {0};
  settings.exttemp_location = values.exttemp_location;
  settings.completement = state.range(0) != 0;
  const tessera::meta_data_parser parser = tessera::make_meta_data_parser(settings);

  // Kept across iterations, so the parser meets the state its previous part left, not a fresh one
  // each time.
  tessera::meta_decoder_state decoder_state;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser(payload, decoder_state));
  }
  state.SetLabel(settings.completement ? "ns per part, completement on" : "ns per part, completement off");
}

void register_all() {
  struct size {
    const char* name;
    std::uint32_t width, height;
  };
  // Three families by two sizes by completement off and on make twelve rows.
  for (const named_family f : {named_family{"tq280", sim::frame::family::tq280, tessera::sensor_family::tq280},
                               named_family{"tq720", sim::frame::family::tq720, tessera::sensor_family::tq720},
                               named_family{"tq590", sim::frame::family::tq590, tessera::sensor_family::tq590}}) {
    for (const size s : {size{"640x480", 640, 480}, size{"320x240", 320, 240}}) {
      // `f` and `s` are captured by value, because the benchmark runs long after these loop
      // variables are gone.
      benchmark::RegisterBenchmark((std::string("decode_part/") + f.name + "/" + s.name).c_str(),
                                   [f, s](benchmark::State& state) { decode_part(state, f, s.width, s.height); })
          ->ArgName("completement")
          ->Arg(0)
          ->Arg(1);
    }
  }
}

// The comma operator gives the void call a value to initialise with, so registration happens
// during static initialisation, before the benchmarks are run.
const int registered = (register_all(), 0);

}  // namespace
