// The register model's .def files: reading a generated 5,000-line file plain
// and encoded (lines and bytes per second), writing it (lines per second),
// the encoded-to-plain read ratio of one run beside its goal of 1.5, and the
// overshoot of BusyWaitMilliseconds over 1 ms and 5 ms waits on the unscaled
// project clock (median and maximum µs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "regmodel/DefinitionFile.h"
#include "regmodel/ElapsedTimer.h"
#include "tq/temp_folder.h"

namespace {

// Generates one synthetic definition text, parses it once and keeps the two file paths and the
// parsed items in a function-local static that the read, write and ratio benchmarks share. The
// encoded copy is derived from those parsed items, not from the text, so both reads start from the
// same content. Files live in a temporary folder held by another static, created on first use and
// kept until the process exits. The busy-wait benchmark uses none of this and only needs the timer
// functions.
constexpr int kLines = 5000;
constexpr double kRatioGoal = 1.5;

const tq::testing::temp_folder& Folder() {
  static const tq::testing::temp_folder folder("bench_regmodel");
  return folder;
}

std::string GeneratedText() {
  std::string text = "// generated bring-up\r\nHIADDRESS 0030\r\n";
  // Starts at 2 because the two header lines above already count, so the text has exactly kLines
  // lines, the figure the rates are computed from.
  for (int i = 2; i < kLines; ++i) {
    char line[160];
    if (i % 10 == 0) {
      std::snprintf(line, sizeof line, "  //. bit %d: generated field text\r\n", i % 8);
    } else if (i % 25 == 1) {
      std::snprintf(line, sizeof line, "#WAIT:%d // settle\r\n", i % 50);
    } else {
      std::snprintf(line, sizeof line, "REG_%04d\t%Xhw\t%04X %d 4 %04X 0 8 // field %d, generated\r\n", i, i & 0xFFF,
                    (2 * i) & 0xFFFF, i % 4, (2 * i + 1) & 0xFFFF, i);
    }
    text += line;
  }
  return text;
}

struct Files {
  std::filesystem::path plain;
  std::filesystem::path encoded;
  // Parsed from the plain file, so the write benchmark has a list to write without reading first.
  reg::CRegisterItemList items;
};

// The plain file and its encoded copy, written once per run.
const Files& GeneratedFiles() {
  static const Files files = [] {
    Files made{Folder().write("plain.def", GeneratedText()), Folder() / "encoded.def", {}};
    reg::ReadDefinitionFile(0, made.plain.c_str(), made.items, nullptr);
    reg::CRegisterItemList hidden;
    for (std::size_t i = 0; i < made.items.GetCount(); ++i) {
      reg::CRegisterItem item = made.items.Item(i);
      // Clearing kVisible on a copy of each item is what makes the writer produce the encoded
      // form; made.items keeps its attributes for the plain write.
      item.ResetAttribute(reg::kVisible);
      hidden.Append(std::move(item));
    }
    reg::WriteDefinitionFile(made.encoded.c_str(), hidden, nullptr);
    return made;
  }();
  return files;
}

void Read(benchmark::State& state, const std::filesystem::path& path) {
  reg::CRegisterItemList list;
  for (auto _ : state) {
    if (!reg::ReadDefinitionFile(0, path.c_str(), list, nullptr)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  // Uses the size of the file being read, so the byte rates of the two forms rest on different
  // sizes while the line count is the same.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.SetLabel("items = lines");
}

void BM_ReadPlain(benchmark::State& state) { Read(state, GeneratedFiles().plain); }

void BM_ReadEncoded(benchmark::State& state) { Read(state, GeneratedFiles().encoded); }

void BM_WritePlain(benchmark::State& state) {
  const auto path = Folder() / "written.def";
  for (auto _ : state) {
    if (!reg::WriteDefinitionFile(path.c_str(), GeneratedFiles().items, nullptr)) {
      state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel("items = lines");
}

// The list is built before the clock starts and destroyed after the result is computed, so neither
// is timed. Generating the files is not timed either, since the path argument is evaluated before
// the call.
double SecondsToRead(const std::filesystem::path& path) {
  reg::CRegisterItemList list;
  const auto start = std::chrono::steady_clock::now();
  reg::ReadDefinitionFile(0, path.c_str(), list, nullptr);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both reads alternate within one run, so that the ratio compares like with
// like.
void BM_EncodedToPlainRatio(benchmark::State& state) {
  double plain = 0;
  double encoded = 0;
  for (auto _ : state) {
    plain += SecondsToRead(GeneratedFiles().plain);
    encoded += SecondsToRead(GeneratedFiles().encoded);
  }
  // A ratio of summed times, so longer reads weigh more than in a mean of per-iteration ratios: 40
  // ms plain and 56 ms encoded give 1.4, within the goal.
  state.counters["ratio"] = encoded / plain;
  state.counters["goal"] = kRatioGoal;
  state.SetLabel(encoded / plain <= kRatioGoal ? "goal reached" : "goal missed");
}

void BM_BusyWaitOvershoot(benchmark::State& state) {
  const auto milliseconds = static_cast<std::uint32_t>(state.range(0));
  std::vector<double> overshoots;
  for (auto _ : state) {
    std::int64_t start = 0;
    reg::GetMicroseconds(start);
    reg::BusyWaitMilliseconds(milliseconds);
    std::int64_t elapsed = 0;
    reg::GetElapsedMicroseconds(start, elapsed);
    // A 5 ms wait measured as 5012 µs records 12; a wait that returned early would record a
    // negative value.
    overshoots.push_back(static_cast<double>(elapsed) - milliseconds * 1000.0);
  }
  std::sort(overshoots.begin(), overshoots.end());
  // With the 50 iterations registered below this is index 25, the upper of the two middle values,
  // not their average.
  state.counters["median_us"] = overshoots.empty() ? 0 : overshoots[overshoots.size() / 2];
  state.counters["max_us"] = overshoots.empty() ? 0 : overshoots.back();
}

}  // namespace

BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEncoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodedToPlainRatio)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyWaitOvershoot)->Arg(1)->Arg(5)->Iterations(50)->Unit(benchmark::kMillisecond);
