#pragma once

// A file size limit on this process while the object lives, standing in for
// a full disk: a write past it fails with EFBIG (SIGXFSZ is ignored
// meanwhile), and what was written before stays.

#include <sys/resource.h>

#include <csignal>

namespace tq::testing {

class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit small = previous_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~file_size_limit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  void (*previous_handler_)(int);
  rlimit previous_{};
};

}  // namespace tq::testing
