// Register macro engine: load speed of a generated bring-up macro, cost of a
// host command call and of a loop iteration, decode speed of encoded text.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sextant/CMacroCategoryBase.h>
#include <sextant/CMacroPropertyIF.h>

#include "file/CMacroFile.h"
#include "lexer/CLex.h"
#include "sextant_coder/LineEncoder.h"

namespace {

class CNoOp : public CMacroCategoryBase {
 public:
  CNoOp(const char* category, const char* property) : CMacroCategoryBase(category, property, true, false, "bench") {}
  bool vfRun(CMacroPropertyIF*) override { return true; }
};

class CBenchFolder {
 public:
  CBenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sextant_bench_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~CBenchFolder() { std::filesystem::remove_all(m_path); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  std::string m_path;
};

std::unique_ptr<CMacroFile> MakeFile() {
  auto file = std::make_unique<CMacroFile>("bench", false, false);
  file->vfRegisterCategory(nullptr, new CNoOp("reg", "write"), false);
  file->vfRegisterCategory(nullptr, new CNoOp("reg", "read"), false);
  return file;
}

// Register writes with literal and defined arguments, if blocks, one include.
std::string BringUpMacro(int lines) {
  std::string text = "#include \"defines.mac\"\r\n";
  for (int line = 1; line < lines;) {
    if (line % 50 == 0 && line + 3 < lines) {
      text += "value = reg.read(STATUS_REG)\r\nif value == 1\r\n  reg.write(0x" + std::to_string(1000 + line) + ", value)\r\nendif\r\n";
      line += 4;
    } else {
      text += line % 2 ? "reg.write(0x" + std::to_string(1000 + line) + ", 0x55)\r\n" : "reg.write(MODE_REG, " + std::to_string(line) + ")\r\n";
      ++line;
    }
  }
  return text;
}

void BM_LoadBringUp(benchmark::State& state) {
  CBenchFolder folder;
  folder.Write("defines.mac", "#define STATUS_REG 0x0100\r\n#define MODE_REG 0x0004\r\n");
  const std::string text = BringUpMacro(10000);
  const std::string path = folder.Write("main.mac", text);
  for (auto _ : state) {
    auto file = MakeFile();
    if (!file->vfLoad(path.c_str())) state.SkipWithError(file->vfGetErrorMessage(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadBringUp)->Unit(benchmark::kMillisecond);

void RunLoop(benchmark::State& state, const char* body) {
  CBenchFolder folder;
  const int64_t iterations = 100000;
  const std::string path = folder.Write("loop.mac", "i = 0\nloop i < " + std::to_string(iterations) + "\n" + body + "  i = i + 1\nendloop\n");
  auto file = MakeFile();
  if (!file->vfLoad(path.c_str())) state.SkipWithError("load failed");
  for (auto _ : state) {
    file->Program().Variables()["i"] = CMacroCommonValue::Integer(0);
    if (!file->vfRun()) state.SkipWithError("run failed");
  }
  state.counters["ns/iteration"] = benchmark::Counter(static_cast<double>(state.iterations() * iterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
