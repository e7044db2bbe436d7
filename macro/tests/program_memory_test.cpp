#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "MacroFileFixture.h"
#include "runtime/CMacroPrg.h"

namespace {

struct SRequest {
  std::size_t bytes;
  std::size_t alignment;
};

// Every block kind: heap blocks while the program is small, then huge-page
// blocks, and requests larger than any block. Each piece is aligned, lies
// apart from every other and keeps what is written into it.
TEST(ProgramMemory, PiecesAreAlignedApartAndKeepTheirBytes) {
  const std::vector<SRequest> pattern = {{1, 1}, {72, 8}, {184, 8}, {3, 1}, {64, 64}, {16, 16}, {4096, 4096}};
  CProgramMemory memory;
  struct SPiece {
    std::byte* start;
    std::size_t bytes;
    std::byte fill;
  };
  std::vector<SPiece> pieces;
  auto take = [&](SRequest request) {
    auto* start = static_cast<std::byte*>(memory.allocate(request.bytes, request.alignment));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(start) % request.alignment, 0u) << request.bytes << " at " << request.alignment;
    const auto fill = static_cast<std::byte>(pieces.size() * 7 + 1);
    std::memset(start, static_cast<int>(fill), request.bytes);
    pieces.push_back({start, request.bytes, fill});
  };
  while (memory.BlockBytes() < 2 * CProgramMemory::kHugeBlock) {
    for (const SRequest& request : pattern) take(request);
  }
  take({3 * CProgramMemory::kHugeBlock + 5, 8});
  take({CProgramMemory::kFirstBlock + 1, 8});
  take({72, 8});

  for (const SPiece& piece : pieces) {
    for (std::size_t at = 0; at < piece.bytes; at += 509) ASSERT_EQ(piece.start[at], piece.fill);
    ASSERT_EQ(piece.start[piece.bytes - 1], piece.fill);
  }
  std::vector<SPiece> sorted = pieces;
  std::sort(sorted.begin(), sorted.end(), [](const SPiece& a, const SPiece& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < sorted.size(); ++i) ASSERT_LE(sorted[i - 1].start + sorted[i - 1].bytes, sorted[i].start);
}

// Sizes or alignments no memory could serve are refused, and the memory
// still serves what follows.
TEST(ProgramMemory, ImpossibleRequestsThrowBadAlloc) {
  CProgramMemory memory;
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  for (const SRequest request : {SRequest{most, 8}, SRequest{most - 8, 16}, SRequest{CProgramMemory::kLargestPiece + 1, 8}, SRequest{8, std::size_t{1} << 63}}) {
    EXPECT_THROW(static_cast<void>(memory.allocate(request.bytes, request.alignment)), std::bad_alloc) << request.bytes << " at " << request.alignment;
  }
  void* piece = memory.allocate(72, 8);
  ASSERT_NE(piece, nullptr);
  std::memset(piece, 1, 72);
}

// A statement that counts its destructions.
class CCountedStatement : public CMacroStatementBase {
 public:
  explicit CCountedStatement(int& destroyed) : m_destroyed(destroyed) {}
  ~CCountedStatement() override { ++m_destroyed; }
  bool vfRun(CMacroVariableTable& /*variables*/) override { return true; }

 private:
  int& m_destroyed;
};

// Statements made in the program's memory end exactly once: inserted ones
// with the program, others when their owner lets them go; statements made
// with new are deleted as before.
TEST(ProgramMemory, StatementsEndOnceWhetherInsertedOrNot) {
  int destroyed = 0;
  {
    CMacroPrg prg;
    for (int i = 0; i < 3000; ++i) prg.InsertMacroNode(prg.Make<CCountedStatement>(destroyed), i % 3 == 0 ? 1 : 0);
    prg.InsertMacroNode(std::make_unique<CCountedStatement>(destroyed), 1);
    { auto dropped = prg.Make<CCountedStatement>(destroyed); }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(prg.NodeCount(), 1001u);
  }
  EXPECT_EQ(destroyed, 3002);
}

// Argument lists longer than the parser's stack room, texts beyond the short
// string size, and a command left uninserted by a failed load: each argument
// reaches the command and ends with the program (the leak check of the
// sanitizer builds sees any that do not).
using ProgramMemoryLoad = MacroFileTest;

TEST_F(ProgramMemoryLoad, LongArgumentListsAndTextsReachTheCommand) {
  const std::string text(100, 'x');
  std::string many = "reg.write(1";
  for (int i = 2; i <= 20; ++i) many += ", " + std::to_string(i);
  ASSERT_TRUE(Load(many + ")\nreg.write(\"" + text + "\", 5)\nreg.write()\n")) << Errors()[0];
  ASSERT_TRUE(m_file.vfRun()) << Errors()[0];
  EXPECT_EQ(m_calls, (std::vector<std::string>{"write 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", "write ? 5", "write"}));

  EXPECT_FALSE(Load("reg.write(\"" + text + "\", 1) junk\n", "failed.mac"));
}

}  // namespace
