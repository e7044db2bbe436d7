#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

// For tests of readers given a FIFO where a file is expected: a reader that
// blocks must fail its test, not hang it.
namespace tq::testing {

// Lets a reader blocked in opening the FIFO at `path` go on: the other end is
// opened and closed again, so the reader meets the end of the data.
inline void release_fifo_reader(const std::filesystem::path& path) {
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
}

// Runs `call` on another thread and gives its result. A call still blocked
// after `limit` fails the test and is released through the FIFO at `fifo`.
template <typename Call>
auto call_past_fifo(const std::filesystem::path& fifo, Call call,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto done = std::async(std::launch::async, std::move(call));
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the call blocked on " << fifo;
    release_fifo_reader(fifo);
  }
  return done.get();
}

}  // namespace tq::testing
