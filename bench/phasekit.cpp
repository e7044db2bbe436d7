// phasekit at 640 x 480: every per-frame kernel in its portable, SSE and AVX2
// form (rows <kernel>/<form>, time per pixel), every configure-time function
// (ms per call), and the scene's sampling pass that the simulated module runs
// per microframe (time per pixel; a two-frequency mode at 30 fps samples at
// least two microframes of four components in 33 ms).

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "phasekit.h"
#include "phasekit_kernels.h"
#include "sim/scene/sampling_pass.h"
#include "test_modes.h"
#include "tq/cpu.h"

namespace {

using tessera::phasekit::kernel_set;

constexpr int width = 640, height = 480;
// 307,200 pixels, the length of one plane; the buffers below are multiples of it.
constexpr std::size_t pixels = static_cast<std::size_t>(width) * height;

void per_pixel(benchmark::State& state) {
  // The flags turn the count into time over (pixels x iterations): one iteration of 0.3072 ms over
  // 307,200 pixels shows as 1 ns.
  state.counters["per_pixel"] = benchmark::Counter(
      static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

phasekit_intrinsics_t lens() { return tessera::phasekit::test::lens_640().intrinsics; }

// Planes with realistic content, shared by the kernels.
struct planes {
  // The vectors are built with parentheses around the length; braces would be read as a list of
  // elements.
  std::vector<std::uint16_t> raw16 = std::vector<std::uint16_t>(4 * pixels);
  std::vector<std::uint32_t> raw24 = std::vector<std::uint32_t>(4 * pixels);
  std::vector<std::int16_t> i = std::vector<std::int16_t>(pixels), q = std::vector<std::int16_t>(pixels);
  std::vector<std::uint16_t> phase = std::vector<std::uint16_t>(pixels), out = std::vector<std::uint16_t>(pixels);
  std::vector<std::uint16_t> confidence = std::vector<std::uint16_t>(pixels);
  // field16 holds three planes of `pixels` values one after the other, as `field` does; the depth
  // kernels are given the third alone, from offset 2 x pixels.
  std::vector<std::int16_t> map = std::vector<std::int16_t>(pixels), field16 = std::vector<std::int16_t>(3 * pixels);
  std::vector<float> field = std::vector<float>(3 * pixels), vertices = std::vector<float>(3 * pixels);
  std::vector<std::int16_t> vertices16 = std::vector<std::int16_t>(3 * pixels);
  std::vector<std::int16_t> table = std::vector<std::int16_t>(PHASEKIT_CYCLIC_TABLE_SIZE);
  phasekit_parallax_t parallax{};

  planes() {
    // A fixed seed, so each run of the program, and each kernel form within it, works on the same
    // data.
    std::mt19937 rng(7);
    for (auto& v : raw16) v = static_cast<std::uint16_t>(rng() & 0x0FFF);
    for (auto& v : raw24) v = rng() & 0x00FFFFFF;
    for (std::size_t k = 0; k < pixels; ++k) {
      // The cast to int comes before the subtraction, which would wrap in the generator's unsigned
      // type. A draw of 0 gives -2000 and one of 3999 gives 1999.
      i[k] = static_cast<std::int16_t>(static_cast<int>(rng() % 4000) - 2000);
      q[k] = static_cast<std::int16_t>(static_cast<int>(rng() % 4000) - 2000);
      // Masked to 15 bits, so phases run from 0 to 32,767.
      phase[k] = static_cast<std::uint16_t>(rng() & 0x7FFF);
      map[k] = static_cast<std::int16_t>(static_cast<int>(rng() % 200) - 100);
    }
    std::vector<float> projection(2 * pixels);
    const phasekit_intrinsics_t in = lens();
    // The projection has to come first, as both vector fields are computed from it. It is a local,
    // since no kernel reads it.
    phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &in, width, height);
    phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), field16.data(), 2.449f, pixels);
    phasekit_radial_to_cartesian_vector_field_float_scalar(projection.data(), field.data(), 2.449f, pixels);
    const float offset[3] = {0.00765f, 0.00003f, 0.00115f};
    // Takes the same lens and the same 2.449f as field16 above; parallax_correction is given both
    // together, so change them together.
    phasekit_generate_parallax_data_for_int16_vectors_scalar(&parallax, offset, &in, 1e-5f, 2.449f);
  }

  const std::uint8_t* const* components16() {
    // Static, so the returned pointer outlives the call. Each call fills in the same addresses
    // again, which holds because the benchmarks share the one `planes` object; a second object
    // would redirect pointers handed out earlier.
    static const std::uint8_t* c[4];
    for (int j = 0; j < 4; ++j) c[j] = reinterpret_cast<const std::uint8_t*>(raw16.data() + j * pixels);
    return c;
  }
  const std::uint8_t* const* components24() {
    static const std::uint8_t* c[4];
    // The 24-bit samples sit in 32-bit words, so component j starts 4 x j x pixels bytes into the
    // buffer, against 2 x j x pixels for the 16-bit ones.
    for (int j = 0; j < 4; ++j) c[j] = reinterpret_cast<const std::uint8_t*>(raw24.data() + j * pixels);
    return c;
  }
};

planes& data() {
  // Built on first use, not while the benchmarks are being registered. The kernels call this ahead
  // of their timed loop, so the set-up is not measured, and it happens once however often the
  // library calls them again.
  static planes p;
  return p;
}

void quads16_to_iq(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.quads16_to_iq(d.components16(), d.i.data(), d.q.data(), pixels);
  per_pixel(state);
}

void quads24_to_iq(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.quads24_to_iq(d.components24(), d.i.data(), d.q.data(), 16, 2200, pixels);
  per_pixel(state);
}

void iq_to_phase(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  // The result goes to `out` and not to `phase`, so the correction and depth kernels below keep
  // reading the random phases made in the constructor.
  for (auto _ : state) k.iq_to_phase(d.i.data(), d.q.data(), d.out.data(), d.confidence.data(), 0, pixels);
  per_pixel(state);
}

void cyclic_correction(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.cyclic_correction(d.phase.data(), d.out.data(), d.table.data(), pixels);
  per_pixel(state);
}

void add_phase_offset(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.add_phase_offset(d.phase.data(), d.out.data(), 1234, pixels);
  per_pixel(state);
}

void gradient_correction(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.gradient_correction(d.phase.data(), d.map.data(), d.out.data(), pixels);
  per_pixel(state);
}

void parallax_correction(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.parallax_correction(d.phase.data(), d.out.data(), d.parallax, d.field16.data(), pixels);
  per_pixel(state);
}

void depth_int16(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  // Borrows plane `i` as the output, so the samples there are gone afterwards; a kernel that needs
  // them has to run earlier.
  for (auto _ : state) k.depth_int16(d.phase.data(), d.field16.data() + 2 * pixels, d.i.data(), pixels);
  per_pixel(state);
}

void vertices_int16(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.vertices_int16(d.phase.data(), d.field16.data(), d.vertices16.data(), pixels);
  per_pixel(state);
}

void depth_float(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  // Only the first third of `vertices` is written, one depth a pixel; vertices_float fills all
  // three planes.
  for (auto _ : state) k.depth_float(d.phase.data(), d.field.data() + 2 * pixels, d.vertices.data(), pixels);
  per_pixel(state);
}

void vertices_float(benchmark::State& state, const kernel_set& k) {
  auto& d = data();
  for (auto _ : state) k.vertices_float(d.phase.data(), d.field.data(), d.vertices.data(), pixels);
  per_pixel(state);
}

void direct_cyclic_table(benchmark::State& state, const kernel_set& k) {
  // The coefficients not listed are zero. The table is local, so the one that cyclic_correction
  // reads stays as it was.
  const float c[24] = {80, -30, 0, 25, 0, 10};
  std::vector<std::int16_t> table(PHASEKIT_CYCLIC_TABLE_SIZE);
  for (auto _ : state) k.direct_cyclic_table(table.data(), c);
}

void indirect_cyclic_table(benchmark::State& state, const kernel_set& k) {
  const float c[24] = {80, -30, 0, 25, 0, 10};
  std::vector<std::int16_t> table(PHASEKIT_CYCLIC_TABLE_SIZE);
  for (auto _ : state) k.indirect_cyclic_table(table.data(), c);
}

// Gives the portable form a test of the same signature as the processor checks, so that
// register_forms treats all forms alike.
bool always() { return true; }

// A kernel form and whether this processor runs it.
struct kernel_form {
  const char* name;
  const kernel_set& (*kernels)();
  bool (*present)();
};

// The order matters: the cyclic table rows take the first two entries as the forms without AVX2.
const kernel_form forms[] = {{"portable", tessera::phasekit::portable_kernels, always},
                             {"sse", tessera::phasekit::sse_kernels, tq::cpu::has_sse41},
                             {"avx2", tessera::phasekit::avx2_kernels, tq::cpu::has_avx2}};

using form_run = void (*)(benchmark::State&, const kernel_set&);

// Rows <name>/<form> for every form of `measured` this processor runs.
void register_forms(const char* name, form_run run, std::span<const kernel_form> measured = forms,
                    benchmark::TimeUnit unit = benchmark::kNanosecond) {
  for (const kernel_form& f : measured)
    if (f.present())
      benchmark::RegisterBenchmark((std::string(name) + "/" + f.name).c_str(), run, f.kernels())->Unit(unit);
}

// The lambda runs during static initialisation, so the rows exist before the benchmarks are run.
// By default they run in this order: iq_to_phase reads `i` and `q` as the quads kernels left them,
// and depth_int16 writes over `i` only after that.
const bool per_frame_registered = [] {
  register_forms("quads16_to_iq", quads16_to_iq);
  register_forms("quads24_to_iq", quads24_to_iq);
  register_forms("iq_to_phase", iq_to_phase);
  register_forms("add_phase_offset", add_phase_offset);
  register_forms("gradient_correction", gradient_correction);
  register_forms("cyclic_correction", cyclic_correction);
  register_forms("parallax_correction", parallax_correction);
  register_forms("depth_int16", depth_int16);
  register_forms("vertices_int16", vertices_int16);
  register_forms("depth_float", depth_float);
  register_forms("vertices_float", vertices_float);
  // The AVX2 set makes its cyclic tables with the SSE form.
  const std::span<const kernel_form> without_avx2 = std::span(forms).first(2);
  register_forms("direct_cyclic_table", direct_cyclic_table, without_avx2, benchmark::kMillisecond);
  register_forms("indirect_cyclic_table", indirect_cyclic_table, without_avx2, benchmark::kMillisecond);
  return true;
}();

void gradient_map(benchmark::State& state) {
  // Ten of the 21 coefficients are given; the other eleven are zero.
  const float c[21] = {40, -120, 60, 0, 30, 0, 0, 0, 0, -15};
  std::vector<std::int16_t> map(pixels);
  for (auto _ : state) phasekit_gradient_distortion_correction_map_scalar(c, map.data(), width, height);
}

void projection_estimate(benchmark::State& state) {
  const phasekit_intrinsics_t in = lens();
  std::vector<float> projection(2 * pixels);
  for (auto _ : state) phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &in, width, height);
}

void projection_estimate_fisheye(benchmark::State& state) {
  const phasekit_intrinsics_t in = tessera::phasekit::test::lens_fisheye().intrinsics;
  std::vector<float> projection(2 * pixels);
  for (auto _ : state)
    phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar(projection.data(), &in, width, height);
}

void fisheye_remap(benchmark::State& state) {
  const phasekit_intrinsics_t in = lens();
  std::vector<float> remap(2 * pixels);
  for (auto _ : state) phasekit_radial_to_cartesian_projection_fisheye_scalar(remap.data(), &in, width, height);
}

void vector_field_int16(benchmark::State& state) {
  // A constant projection stands for a computed one, so the row shows the cost of the vector field
  // alone.
  std::vector<float> projection(2 * pixels, 0.3f);
  std::vector<std::int16_t> field(3 * pixels);
  for (auto _ : state)
    phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), field.data(), 2.449f, pixels);
}

void vector_field_float(benchmark::State& state) {
  std::vector<float> projection(2 * pixels, 0.3f);
  std::vector<float> field(3 * pixels);
  for (auto _ : state)
    phasekit_radial_to_cartesian_vector_field_float_scalar(projection.data(), field.data(), 2.449f, pixels);
}

void parallax_record(benchmark::State& state) {
  const phasekit_intrinsics_t in = lens();
  const float offset[3] = {0.00765f, 0.00003f, 0.00115f};
  phasekit_parallax_t record;
  // The record is overwritten on each pass; DoNotOptimize keeps the returned value in use.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        phasekit_generate_parallax_data_for_int16_vectors_scalar(&record, offset, &in, 1e-5f, 2.449f));
}

BENCHMARK(gradient_map)->Unit(benchmark::kMillisecond);
BENCHMARK(projection_estimate)->Unit(benchmark::kMillisecond);
BENCHMARK(projection_estimate_fisheye)->Unit(benchmark::kMillisecond);
BENCHMARK(fisheye_remap)->Unit(benchmark::kMillisecond);
BENCHMARK(vector_field_int16)->Unit(benchmark::kMillisecond);
BENCHMARK(vector_field_float)->Unit(benchmark::kMillisecond);
BENCHMARK(parallax_record)->Unit(benchmark::kMillisecond);

// One microframe of four components of a wall with a box, as the simulated
// module renders it each frame.
void scene_sampling_pass(benchmark::State& state) {
  sim::scene::scene s;
  s.planes.push_back({{0.0, 0.0, 2.0}, {0.0, 0.0, -1.0}, 0.8});
  s.boxes.push_back({{-0.3, -0.3, 1.0}, {0.3, 0.3, 1.3}, 0.5});
  sim::scene::sensor_setup sensor;
  sensor.width = width;
  sensor.height = height;
  sensor.intrinsics = lens();
  sensor.microframes = {{60e6, 500.0}};
  // Four steps, one for each of the four components of the microframe.
  sensor.phase_steps_deg = {0, 90, 180, 270};
  sensor.signal_gain = 4.0;
  sensor.noise = {state.range(0) != 0, 1, 2.0, 0.5};
  // Computed once, ahead of the loop: the row measures sampling and leaves out the geometry, which
  // depends on the scene and sensor and stays the same from frame to frame.
  const sim::scene::scene_geometry geometry = sim::scene::compute_geometry(s, sensor);
  std::uint64_t frame = 0;
  // The frame number goes up by one each pass, so successive passes render successive frames and
  // not one frame again and again.
  for (auto _ : state) benchmark::DoNotOptimize(sim::scene::sample_microframe(s, sensor, geometry, 0, frame++));
  per_pixel(state);
}
// Two rows, with the noise off and on; their difference is what the noise costs per pixel.
BENCHMARK(scene_sampling_pass)->ArgName("noise")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
