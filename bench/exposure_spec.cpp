// Exposure profiles: ns per Calculate for every class at its defaults
// and for the table classes over 1000-row tables, and us per creation (Load)
// from the realistic profile files.

#include "exposure/exposure_factory.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "source_paths.h"
#include "tq/temp_folder.h"

namespace {

// Indexed directly by the exposure type value, so the order has to follow the EXPOSURE_TYPE_
// constants. A type inserted among them needs its name at the same position, or the later
// benchmarks run under the wrong names.
const char* const kNames[] = {"",    "g00", "g01", "g02", "g03",  "g04", "g05", "g06", "g07",
                              "s00", "s01", "s02", "s03", "s03f", "s04", "s05", "ism"};

std::string Fixture(const char* name) { return std::string(EXPOSURE_FIXTURES) + "/" + name; }

// A profile whose gain00 and shutter00 sections read 1000-row tables.
const std::string& LargeTableProfile() {
  // The lambda runs once, on the first call, and later calls reuse the path. The folder is static
  // too, because the benchmarks open these files long after the lambda has returned.
  static const std::string path = [] {
    // Removed when the run ends.
    static const tq::testing::temp_folder folder("bench_exposure_spec");
    // Both table streams are flushed and closed when the lambda returns, which is before a caller
    // can hand the path to a profile.
    std::ofstream gain(folder / "gain.tbl");
    std::ofstream shutter(folder / "shutter.tbl");
    for (int row = 0; row < 1000; ++row) {
      // Row 10 is written as 0.5, x10, 0xa, 0x01. The switch back to std::dec matters because the
      // x column of the next row is decimal.
      gain << row * 0.05 << "\tx" << row << "\t0x" << std::hex << row << std::dec << "\t0x01\n";
      // The last two columns split the row number into high and low byte: row 300 gives 30, 3001,
      // -12, row, 0x1, 0x2c.
      shutter << row * 0.1 << '\t' << row * 10 + 1 << '\t' << (row - 500) * 0.06 << "\trow\t0x" << std::hex
              << (row >> 8) << "\t0x" << (row & 0xFF) << std::dec << '\n';
    }
    const std::filesystem::path profile = folder / "profile.ini";
    std::ofstream(profile) << "[gain00]\nsheet=gain.tbl\nregi0=0x10\n[shutter00]\nsheet=shutter.tbl\nregi0=0x20\n";
    return profile.string();
  }();
  return path;
}

// The profile is created before the loop, so loading its tables is not part of the measured time.
void Calculate(benchmark::State& state, int type, const std::string& path, double value, int unit) {
  const auto profile = CreateExposureSpec(type, path.c_str());
  ExposureResult result;
  for (auto _ : state) {
    benchmark::DoNotOptimize(profile->Calculate(value, unit, &result));
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel("ns per Calculate");
}

void Create(benchmark::State& state, int type, const std::string& path) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(CreateExposureSpec(type, path.c_str()));
  }
  state.SetLabel("us per creation");
}

// The initialiser registers the benchmarks during static initialisation, before main runs. It also
// writes the large tables then, even if a filter later deselects the benchmarks that read them.
const bool kRegistered = [] {
  for (int type = EXPOSURE_TYPE_G01; type <= EXPOSURE_TYPE_S05; ++type) {
    // g00 and s00 are left out of this loop and timed over the large tables below.
    if (type != EXPOSURE_TYPE_S00) {
      const bool shutter = type >= EXPOSURE_TYPE_S00;
      benchmark::RegisterBenchmark((std::string("Calculate/defaults/") + kNames[type]).c_str(), Calculate, type,
                                   std::string(), shutter ? 1000.0 : 12.0, shutter ? 1 : 0);
    }
  }
  const std::string& largeTables = LargeTableProfile();
  // 24.37 falls between the first columns of rows 487 (24.35) and 488 (24.4), while 12.3 below
  // equals that of row 123.
  benchmark::RegisterBenchmark("Calculate/1000_rows/g00", Calculate, EXPOSURE_TYPE_G00, largeTables, 24.37, 0);
  benchmark::RegisterBenchmark("Calculate/1000_rows/s00", Calculate, EXPOSURE_TYPE_S00, largeTables, 12.3, 0);

  const std::pair<int, const char*> creations[] = {
      {EXPOSURE_TYPE_G00, "sensor_a_gain.tbl"},  {EXPOSURE_TYPE_G03, "sensor_a_gain.tbl"},
      {EXPOSURE_TYPE_G06, "sensor_a_gain.tbl"},  {EXPOSURE_TYPE_S00, "sensor_a_shutt.tbl"},
      {EXPOSURE_TYPE_S01, "sensor_a_shutt.tbl"}, {EXPOSURE_TYPE_S03F, "sensor_a_shutt.tbl"},
      {EXPOSURE_TYPE_S04, "sensor_a_shutt.tbl"}, {EXPOSURE_TYPE_S05, "sensor_a_shutt.tbl"},
  };
  for (const auto& [type, file] : creations) {
    benchmark::RegisterBenchmark((std::string("Create/") + kNames[type]).c_str(), Create, type, Fixture(file))
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Create/g00/1000_rows", Create, EXPOSURE_TYPE_G00, largeTables)
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
