/*
 * Serves allocations by moving a pointer through the current block, and starts another block when
 * a request does not fit. do_allocate aligns and advances, AddBlock chooses heap or mapped
 * storage, and the destructor releases each block in the way it was obtained. The unused tail of a
 * block that has been left is not revisited.
 */
#include "runtime/CProgramMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace {
std::size_t RoundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }
}  // namespace

CProgramMemory::~CProgramMemory() {
  for (const SBlock& block : m_blocks) {
    if (block.mapped) {
      ::munmap(block.start, block.size);
    } else {
      ::operator delete(block.start);
    }
  }
}

void* CProgramMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  // Refused before a block size made from them could wrap around.
  if (bytes > kLargestPiece || alignment > kLargestPiece) throw std::bad_alloc();
  void* next = m_next;
  // On success std::align moves next forward and takes the padding off m_left, so only bytes is
  // subtracted below; on failure it changes neither.
  if (next == nullptr || std::align(alignment, bytes, next, m_left) == nullptr) {
    AddBlock(bytes + alignment);
    next = m_next;
    if (std::align(alignment, bytes, next, m_left) == nullptr) throw std::bad_alloc();
  }
  m_next = static_cast<std::byte*>(next) + bytes;
  m_left -= bytes;
  return next;
}

void CProgramMemory::AddBlock(std::size_t bytes) {
  // Reserved first so that push_back cannot throw once the block exists, which would leak it.
  m_blocks.reserve(m_blocks.size() + 1);
  SBlock block{};
  const std::size_t heapRoom = kHeapBlocksUpTo - std::min(m_blockBytes, kHeapBlocksUpTo);
  if (bytes <= heapRoom) {
    // With small requests the heap blocks are 16, 16, 32, 64 and 128 KiB, together 256 KiB;
    // heapRoom is then 0 and the next block is mapped.
    block.size = std::min(std::max({bytes, kFirstBlock, m_blockBytes}), heapRoom);
    block.start = ::operator new(block.size);
    block.mapped = false;
  } else {
    block.size = RoundUp(bytes, kHugeBlock);
    block.start = MapHugeBlock(block.size);
    block.mapped = true;
  }
  m_blocks.push_back(block);
  m_next = static_cast<std::byte*>(block.start);
  m_left = block.size;
  m_blockBytes += block.size;
}

// `size` bytes at a huge-page boundary, so the kernel can back them with
// huge pages; where it cannot, they are ordinary pages.
void* CProgramMemory::MapHugeBlock(std::size_t size) {
  // The extra 2 MiB ensures that a boundary with size bytes after it lies inside the mapping. Both
  // surplus ends are unmapped, so the destructor's munmap of start and size releases the rest.
  const std::size_t mappedSize = size + kHugeBlock;
  void* mapped = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto address = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = RoundUp(address, kHugeBlock);
  if (start > address) ::munmap(mapped, start - address);
  const std::uintptr_t end = start + size;
  if (address + mappedSize > end) ::munmap(reinterpret_cast<void*>(end), address + mappedSize - end);
  ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}
