// The icf analyzer's Initialize, which runs at every device open, over a
// board folder of 500 icf files in 20 folders (ms per Initialize), beside a
// plain recursive listing and whole-file read of the same tree, and the
// ratio of the two within one run beside its goal of 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "alternated_ratio.h"
#include "icf/ZvAnaIcfInfoImpl.h"
#include "tq/temp_folder.h"
#include "tq/win32/regular_file.h"

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 25;
constexpr double kRatioGoal = 2.0;
constexpr const char* kBoard = "BENCH";

// A header of every kind of tag and a body of register writes, about the
// size of a real bring-up file.
std::string IcfText(int folder, int file) {
  std::string text = "// generated bring-up file\n//[Begin]\n// Last update: 2026/01/15\n// File ver.: 1.0\n";
  text += "// Description: folder " + std::to_string(folder) + " file " + std::to_string(file) + "\n";
  text += "// Support board: VKR210\n// Activate channel: CH0, CH1\n// Mode information: w=640, h=480, fps=30\n";
  text += "// Color pattern: RGrGbB\n// Alignment size: line=32, frame=256\n";
  for (const char* channel : {"CH0", "CH1"}) {
    text += std::string("//[") + channel + "]\n// Sensor type: TQ720\n// Pixel format: RAW12\n";
    text += "// Sensor address width: 16bit\n// Sensor HiAddress: 0x2100\n";
  }
  text += "//[End]\n";
  for (int line = 0; line < 200; ++line) {
    char write[64];
    std::snprintf(write, sizeof write, "SetReg 0x%04X 0x%02X  // step %d\n", line * 2, line & 0xFF, line);
    text += write;
  }
  return text;
}

const tq::testing::temp_folder& Tree() {
  static const tq::testing::temp_folder tree("bench_icf_analyzer");
  static const bool written = [] {
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kFilesPerFolder; ++file) {
        const std::string name =
            std::string(kBoard) + "/folder" + std::to_string(folder) + "/mode" + std::to_string(file) + ".icf";
        tree.write(name, IcfText(folder, file));
      }
    }
    return true;
  }();
  static_cast<void>(written);
  return tree;
}

void Initialize(benchmark::State& state) {
  ZvAnaIcfInfoImpl analyzer;
  if (analyzer.Initialize(Tree().path().string(), kBoard) != icf_status::kOk ||
      analyzer.RecordCount() != kFolders * kFilesPerFolder) {
    state.SkipWithError("Initialize failed");
  }
}

void PlainWalk(benchmark::State& state) {
  std::size_t files = 0;
  std::string bytes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Tree() / kBoard)) {
    if (!entry.is_regular_file()) continue;
    bytes.clear();
    if (tq::win32::read_regular_file(entry.path().string(), bytes, tq::win32::max_source_file_bytes) == tq::win32::file_read::ok) ++files;
  }
  if (files != kFolders * kFilesPerFolder) state.SkipWithError("walk missed files");
}

void BM_Initialize(benchmark::State& state) {
  for (auto _ : state) Initialize(state);
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
  state.SetLabel("items = icf files");
}

void BM_PlainWalk(benchmark::State& state) {
  for (auto _ : state) PlainWalk(state);
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
  state.SetLabel("items = files listed and read");
}

template <typename Step>
double Seconds(benchmark::State& state, Step step) {
  const auto start = std::chrono::steady_clock::now();
  step(state);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both alternate within one run, so that the ratio compares like with like.
void BM_InitializeToWalkRatio(benchmark::State& state) {
  const auto [walk, initialize] = tessera::bench::alternate(
      state, [&] { return Seconds(state, PlainWalk); }, [&] { return Seconds(state, Initialize); });
  const double runs = static_cast<double>(state.iterations());
  state.counters["initialize_ms"] = initialize * 1000 / runs;
  state.counters["walk_ms"] = walk * 1000 / runs;
  tessera::bench::report_against_goal(state, initialize / walk, kRatioGoal);
}

}  // namespace

BENCHMARK(BM_Initialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitializeToWalkRatio)->Unit(benchmark::kMillisecond);
