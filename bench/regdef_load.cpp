// Loading register definition files: a generated 5,000-line map in the
// sectioned plain, sectioned encoded and column formats (lines per second
// and bytes per second), and an [ENDIAN] section with a 64 Ki-address range
// beside one with a 4 Gi-address range, which must cost the same.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "sextant/CRegDefFileIF.h"
#include "sextant_coder/LineEncoder.h"
#include "tq/temp_folder.h"

namespace {

// Counts header lines too, so each generator writes fewer registers than this. The items per
// second in Load rely on the texts having exactly this many lines.
constexpr int kLines = 5000;

// The maps lie in a folder of this run, removed when it ends.
std::string Write(const std::string& name, const std::string& text) {
  // Created on the first call and shared by the benchmarks until the program exits. The library
  // may call a benchmark function several times, which writes the same name again.
  static const tq::testing::temp_folder folder("bench_regdef_load");
  return folder.write(name, text).string();
}

// `endian` must be one line with its own line end; with the two section names and the column
// heading it makes the four lines taken off below.
std::string SectionedText(const std::string& endian) {
  std::string text = "[ENDIAN]\r\n" + endian + "[REGISTER]\r\n";
  text += "REGISTER_NAME, ADDRESS_2WIRE, ADDRESS_3WIRE, LSB, LENGTH, RW, DESCRIPTION, FUNCTION\r\n";
  for (int i = 0; i < kLines - 4; ++i) {
    char line[160];
    // Row 13 reads REG_0013, 0x000D, 0x0027, 5, 6. The description contains a comma and is
    // therefore quoted.
    std::snprintf(line, sizeof line, "REG_%04d, 0x%04X, 0x%04X, %d, %d, RW, \"field %d, generated\", \"group %d\"\r\n",
                  i, i % 0x8000, (i * 3) % 0x8000, i % 8, 1 + i % 8, i, i / 100);
    text += line;
  }
  return text;
}

std::string EncodedText(const std::string& text) {
  std::istringstream lines(text);
  std::string encoded;
  for (std::string line; std::getline(lines, line);) {
    // getline leaves the carriage return on the line; it is dropped so that it is not encoded, and
    // put back in plain form after.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    encoded += sextant_coder::EncodeLine(line) + "\r\n";
  }
  return encoded;
}

std::string ColumnText() {
  std::string text = "HiAddress 0030 // generated map\r\n";
  // Starts at 1 because the HiAddress line is the first of the kLines.
  for (int i = 1; i < kLines; ++i) {
    char line[128];
    // Row 300 reads REG_0300 2Ch 3258 4 8 3259 0 8. The step of 2 keeps the address pairs of
    // different rows apart.
    std::snprintf(line, sizeof line, "REG_%04d %Xh %04X %d 8 %04X 0 8 // field %d\r\n", i, i & 0xFF, 0x3000 + 2 * i,
                  i % 8, 0x3001 + 2 * i, i);
    text += line;
  }
  return text;
}

// Creating and deleting the object is timed with the load, but writing the file is not, as callers
// do that while forming the arguments. After a failed load the body still runs on to the delete.
void Load(benchmark::State& state, CRegDefFileIF* (*create)(), const std::string& path, std::size_t bytes) {
  for (auto _ : state) {
    CRegDefFileIF* file = create();
    if (!file->vfLoad(path.c_str())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(file->vfGetRegisterCount());
    DeleteRegDefFile(file);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.SetLabel("items = lines");
}

void BM_SectionedPlain(benchmark::State& state) {
  const std::string text = SectionedText("L:0x0000..0xFFFF\r\n");
  Load(state, CreateRegDefFile, Write("plain.rgi", text), text.size());
}

void BM_SectionedEncoded(benchmark::State& state) {
  const std::string text = EncodedText(SectionedText("L:0x0000..0xFFFF\r\n"));
  // The byte rate counts the encoded text, not the plain text it came from.
  Load(state, CreateRegDefFile, Write("encoded.rgi", text), text.size());
}

void BM_Column(benchmark::State& state) {
  const std::string text = ColumnText();
  Load(state, CreatePSCRegDefFile, Write("column.txt", text), text.size());
}

// The same map with its [ENDIAN] range over 2^16 or 2^32 addresses.
void BM_EndianRange(benchmark::State& state) {
  const bool whole = state.range(0) == 32;
  const std::string text = SectionedText(whole ? "L:0x0..0xFFFFFFFF\r\n" : "L:0x0..0xFFFF\r\n");
  // Separate names keep the two ranges from overwriting each other's file.
  const std::string path = Write(whole ? "range32.rgi" : "range16.rgi", text);
  for (auto _ : state) {
    CRegDefFileIF* file = CreateRegDefFile();
    if (!file->vfLoad(path.c_str())) state.SkipWithError("load failed");
    DeleteRegDefFile(file);
  }
  state.SetLabel(whole ? "4 Gi addresses" : "64 Ki addresses");
}

}  // namespace

BENCHMARK(BM_SectionedPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionedEncoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Column)->Unit(benchmark::kMillisecond);
// The arguments are address bits. The second range is 65,536 times the first, so a load that
// walked the addresses would show up as a gap between the two rows.
BENCHMARK(BM_EndianRange)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
