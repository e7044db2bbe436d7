#pragma once

// A collector's reading thread, run on one of the library threads (see
// device/library_threads.h): it reads the stream through libOpenNI2 in
// place, and a stop and start of the stream reuses a thread instead of
// making one.

#include <functional>
#include <memory>

#include "device/library_threads.h"

namespace tessera {

class reading_thread {
 public:
  reading_thread() = default;
  // Runs `body` on an idle pooled thread, or on a new one when none is idle.
  explicit reading_thread(std::function<void()> body);
  // Waits for the body, as join does.
  ~reading_thread();
  reading_thread(reading_thread&&) noexcept = default;
  reading_thread& operator=(reading_thread&&) noexcept;

  // True until the body has been waited for.
  bool joinable() const { return job_ != nullptr; }
  // Waits until the body has returned; the pooled thread goes back to idle.
  void join();
  // Whether the calling thread is the one running the body.
  bool is_current() const;

 private:
  std::shared_ptr<library_job> job_;
};

}  // namespace tessera
