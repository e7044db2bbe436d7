#pragma once

// Lock-free hand-over between one writer thread and one reader thread: the
// writer fills its slot and publishes it, the reader takes the newest
// published slot. Neither ever waits for the other, and a slot is never
// touched by both at once; a slot published again before the reader took it
// is dropped for the newer one.

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>

namespace tessera {

template <typename T>
class triple_buffer {
 public:
  triple_buffer() = default;
  // Three copies of `initial`, so every slot the writer gets is already sized.
  explicit triple_buffer(const T& initial) requires std::copy_constructible<T> : slots_{initial, initial, initial} {}
  triple_buffer(const triple_buffer&) = delete;
  triple_buffer& operator=(const triple_buffer&) = delete;

  // The writer's slot: free to fill until the next publish.
  T& write_slot() { return slots_[write_index(state_.load(std::memory_order_acquire))]; }

  // The write slot becomes the newest data; the writer gets the slot the
  // reader last gave back (or the one it published before, never taken).
  void publish() {
    std::uint8_t state = state_.load(std::memory_order_relaxed);
    while (
        !state_.compare_exchange_weak(state, published(state), std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
  }

  // Takes the newest published slot as the read slot when there is one the
  // reader has not taken yet; returns whether it did. Without one the read
  // slot stays what it was.
  bool take() {
    std::uint8_t state = state_.load(std::memory_order_acquire);
    while ((state & fresh_bit) != 0) {
      if (state_.compare_exchange_weak(state, taken(state), std::memory_order_acq_rel, std::memory_order_acquire)) {
        return true;
      }
    }
    return false;
  }

  // The reader's slot: stays put until the reader's next successful take.
  T& read_slot() { return slots_[read_index(state_.load(std::memory_order_acquire))]; }
  const T& read_slot() const { return slots_[read_index(state_.load(std::memory_order_acquire))]; }

 private:
  // Bits 0-1 the read slot, 2-3 the middle slot, 4-5 the write slot; bit 6
  // set while the middle slot holds data the reader has not taken.
  static constexpr std::uint8_t fresh_bit = 0x40;
  static constexpr std::uint8_t read_index(std::uint8_t state) { return state & 3; }
  static constexpr std::uint8_t middle_index(std::uint8_t state) { return (state >> 2) & 3; }
  static constexpr std::uint8_t write_index(std::uint8_t state) { return (state >> 4) & 3; }
  // Write and middle slots swap, and the middle one is fresh.
  static constexpr std::uint8_t published(std::uint8_t state) {
    return static_cast<std::uint8_t>((middle_index(state) << 4) | (write_index(state) << 2) | read_index(state) |
                                     fresh_bit);
  }
  // Read and middle slots swap, and nothing is fresh.
  static constexpr std::uint8_t taken(std::uint8_t state) {
    return static_cast<std::uint8_t>((write_index(state) << 4) | (read_index(state) << 2) | middle_index(state));
  }

  std::array<T, 3> slots_{};
  // Read slot 2, middle slot 1, write slot 0, nothing fresh.
  std::atomic<std::uint8_t> state_{6};
};

}  // namespace tessera
