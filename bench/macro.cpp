// Register macro engine: load speed of a generated bring-up macro, load and
// run, and load alone, of 10,000 and 40,000 lines with the ratio of the two
// (linear growth gives 4), cost of a host command call and of a loop
// iteration, decode speed of encoded text.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>

#include <sextant/CMacroCategoryBase.h>
#include <sextant/CMacroPropertyIF.h>

#include "alternated_ratio.h"
#include "file/CMacroFile.h"
#include "lexer/CLex.h"
#include "sextant_coder/LineEncoder.h"
#include "tq/temp_folder.h"

namespace {

// A host command that does nothing but answer 1.
class CNoOp : public CMacroCategoryBase {
 public:
  CNoOp(const char* category, const char* property) : CMacroCategoryBase(category, property, true, false, "bench") {}
  bool vfRun(CMacroPropertyIF* call) override { return call->vfSetResultInt(1); }
};

// Files in a fresh folder, removed with the object.
class CBenchFolder {
 public:
  std::string Write(const std::string& name, const std::string& text) const {
    return m_folder.write(name, text).string();
  }

 private:
  tq::testing::temp_folder m_folder{"sextant_bench"};
};

std::unique_ptr<CMacroFile> MakeFile() {
  auto file = std::make_unique<CMacroFile>("bench", false, false);
  file->vfRegisterCategory(nullptr, new CNoOp("reg", "write"), false);
  file->vfRegisterCategory(nullptr, new CNoOp("reg", "read"), false);
  return file;
}

// The files a generated bring-up macro includes.
void WriteIncludes(const CBenchFolder& folder) {
  folder.Write(
      "common/defines.mac",
      "#define STATUS_REG 0x0100\r\n#define MODE_REG 0x0004\r\n#define GAIN_REG 0x0200\r\n#define READY 1\r\n");
  folder.Write("sensor/gains.mac",
               "reg.write(GAIN_REG, 0x10)\r\nreg.write(GAIN_REG, 0x20)\r\ngain = reg.read(GAIN_REG)\r\n");
}

// A main file of exactly `lines` lines: defines, an include every 100 lines,
// a status check and a short loop every 50, register writes between them.
std::string BringUpMacro(int lines) {
  static const std::string kStatusCheck =
      "value = reg.read(STATUS_REG)\r\nif value == READY\r\n  reg.write(0x1234, value)\r\nelse\r\n  "
      "reg.write(MODE_REG, 0)\r\nendif\r\n"
      "i = 0\r\nloop i < 4\r\n  reg.write(GAIN_REG, i)\r\n  i = i + 1\r\nendloop\r\n";
  static const int kStatusCheckLines = 11;
  std::string text = "#include \"common\\defines.mac\"\r\n";
  for (int line = 1; line < lines;) {
    if (line % 100 == 0) {
      text += "#include \"sensor\\gains.mac\"\r\n";
      ++line;
    } else if (line % 50 == 1 && line + kStatusCheckLines <= lines) {
      text += kStatusCheck;
      line += kStatusCheckLines;
    } else {
      text += line % 2 ? "reg.write(0x" + std::to_string(1000 + line) + ", 0x55)\r\n"
                       : "reg.write(MODE_REG, " + std::to_string(line) + ")\r\n";
      ++line;
    }
  }
  return text;
}

void BM_LoadBringUp(benchmark::State& state) {
  CBenchFolder folder;
  WriteIncludes(folder);
  const std::string text = BringUpMacro(10000);
  const std::string path = folder.Write("main.mac", text);
  for (auto _ : state) {
    auto file = MakeFile();
    if (!file->vfLoad(path.c_str())) state.SkipWithError(file->vfGetErrorMessage(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 10000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadBringUp)->Unit(benchmark::kMillisecond);

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Milliseconds from the start of the load to the end of the load, or of the
// run when `run`; `faults` gains the page faults meanwhile. Each starts from
// a heap handed back to the kernel: otherwise the smaller program reuses
// pages the larger one left and only the larger pays first touches.
double LoadMs(benchmark::State& state, const std::string& path, bool run, long& faults) {
  auto file = MakeFile();
  malloc_trim(0);
  const long faultsBefore = MinorFaults();
  const auto start = std::chrono::steady_clock::now();
  if (!file->vfLoad(path.c_str()) || (run && !file->vfRun())) state.SkipWithError(file->vfGetErrorMessage(0));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  faults += MinorFaults() - faultsBefore;
  return ms;
}

// 10,000 and 40,000 lines in one run: the cost must grow with the file, so
// 40k/10k stays near 4.
void Scaling(benchmark::State& state, bool run) {
  CBenchFolder folder;
  WriteIncludes(folder);
  const std::string small = folder.Write("main10k.mac", BringUpMacro(10000));
  const std::string large = folder.Write("main40k.mac", BringUpMacro(40000));
  long smallFaults = 0;
  long largeFaults = 0;
  const auto [smallMs, largeMs] = tessera::bench::alternate(
      state, [&] { return LoadMs(state, small, run, smallFaults); }, [&] { return LoadMs(state, large, run, largeFaults); });
  const auto rounds = static_cast<double>(state.iterations());
  state.counters["10k_ms"] = smallMs / rounds;
  state.counters["10k_faults"] = static_cast<double>(smallFaults) / rounds;
  state.counters["40k_faults"] = static_cast<double>(largeFaults) / rounds;
  state.counters["40k_ms"] = largeMs / rounds;
  state.counters["40k/10k"] = smallMs > 0 ? largeMs / smallMs : 0;
}

void BM_LoadAndRunScaling(benchmark::State& state) { Scaling(state, true); }
BENCHMARK(BM_LoadAndRunScaling)->Unit(benchmark::kMillisecond);

void BM_LoadScaling(benchmark::State& state) { Scaling(state, false); }
BENCHMARK(BM_LoadScaling)->Unit(benchmark::kMillisecond);

void RunLoop(benchmark::State& state, const char* body) {
  CBenchFolder folder;
  const int64_t iterations = 100000;
  const std::string path = folder.Write(
      "loop.mac", "i = 0\nloop i < " + std::to_string(iterations) + "\n" + body + "  i = i + 1\nendloop\n");
  auto file = MakeFile();
  if (!file->vfLoad(path.c_str())) state.SkipWithError("load failed");
  for (auto _ : state) {
    file->Program().Variables()["i"] = CMacroCommonValue::Integer(0);
    if (!file->vfRun()) state.SkipWithError("run failed");
  }
  state.counters["ns/iteration"] = benchmark::Counter(static_cast<double>(state.iterations() * iterations),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ns per loop iteration with i = i + 1, and with a no-op host call added;
// the difference is the cost of one command call.
void BM_LoopIteration(benchmark::State& state) { RunLoop(state, ""); }
BENCHMARK(BM_LoopIteration)->Unit(benchmark::kMillisecond);

void BM_LoopWithCommandCall(benchmark::State& state) { RunLoop(state, "  reg.write(1, i)\n"); }
BENCHMARK(BM_LoopWithCommandCall)->Unit(benchmark::kMillisecond);

void BM_DecodeEncodedFile(benchmark::State& state) {
  std::string encoded;
  const std::string line = "reg.write(0x1234, 0x5678) // a typical line of a bring-up macro";
  for (int i = 0; i < 10000; ++i) encoded += sextant_coder::EncodeLine(line) + "\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(CLex::DecodeSource(encoded));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_DecodeEncodedFile)->Unit(benchmark::kMillisecond);

}  // namespace
