#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

// Memory for the many small objects of a loaded program: handed out from a
// few blocks in turn and given back all at once when the program ends. A
// large program's blocks are 2 MiB and ask for huge pages: on a fresh heap,
// the first touches of small pages were most of a large load's time.
class CProgramMemory : public std::pmr::memory_resource {
 public:
  CProgramMemory() = default;
  CProgramMemory(const CProgramMemory&) = delete;
  CProgramMemory& operator=(const CProgramMemory&) = delete;
  ~CProgramMemory() override;

  // What the blocks hold so far, in bytes.
  std::size_t BlockBytes() const { return m_blockBytes; }

  // While the blocks with the one asked for hold no more than this, they
  // come from the heap, doubling from the first size; from then on they are
  // mapped for huge pages.
  static constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
  static constexpr std::size_t kHeapBlocksUpTo = std::size_t{256} << 10;
  static constexpr std::size_t kHugeBlock = std::size_t{2} << 20;
  // Larger pieces or alignments, far beyond any memory, throw std::bad_alloc.
  static constexpr std::size_t kLargestPiece = std::size_t{1} << 48;

 private:
  struct SBlock {
    void* start;
    std::size_t size;
    bool mapped;
  };

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  // Single objects are never given back: everything goes with the program.
  void do_deallocate(void* /*pointer*/, std::size_t /*bytes*/, std::size_t /*alignment*/) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  // Starts a block with room for at least `bytes` at any alignment.
  void AddBlock(std::size_t bytes);
  static void* MapHugeBlock(std::size_t size);

  std::vector<SBlock> m_blocks;
  std::byte* m_next = nullptr;
  std::size_t m_left = 0;
  std::size_t m_blockBytes = 0;
};
