#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "tq/clock.h"

namespace devpipe_local {

// Who runs the video-size probe of one board, whether it was asked to stop,
// and whether its capture has settled. Claim, cancel and release share one
// lock, so a cancel that comes once the probe is claimed is never lost.
//
// The waits are on a peer (the board, the driver host, the library's own
// threads), so they last at least their time in real time: a faster project
// clock shortens them only down to that floor.
class probe_control {
 public:
  enum class wait_result { settled, cancelled, timed_out };

  // Takes the claim with no cancel pending; false while a probe holds it.
  bool claim();
  // Gives the claim back and wakes a canceller waiting for it.
  void release();
  // Asks the probe holding the claim to stop; false when none holds it.
  bool cancel();
  bool cancelled() const;
  // Waits until no probe holds the claim, for at most `patience`.
  void wait_released(tq::clock::duration patience);

  // Before a capture starts: its first frame (or error) is still to come.
  void expect_frame();
  // The capture's callback: the frame (or error) came.
  void frame_settled();
  // Waits until the frame settles or a cancel comes, for at most `timeout`.
  wait_result wait_settled(tq::clock::duration timeout);

  // An ordering point for tests: runs right after a claim is taken.
  std::function<void()> on_claimed;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool claimed_ = false;
  bool cancel_ = false;
  bool waiting_ = false;
};

}  // namespace devpipe_local
