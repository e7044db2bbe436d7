#include "tq/win32/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tq::win32::NamedMutex;

// Names unique to this process, with odd characters on purpose; their lock
// files are removed when the test program ends.
std::string unique_name(const char* what) {
  struct Cleanup {
    std::vector<std::string> files;
    ~Cleanup() {
      for (const auto& f : files) ::unlink(f.c_str());
    }
  };
  static Cleanup cleanup;
  const pid_t self = ::getpid();
  std::string name = std::string("tq test/") + what + "\\" + std::to_string(self);
  static const pid_t creator = self;
  if (self == creator) cleanup.files.push_back(tq::win32::named_mutex_lock_file(name));
  return name;
}

// Runs `body` in a forked child and returns its exit code (or -1).
template <class Body>
pid_t spawn(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  return child;
}

int exit_code(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(named_mutex, owner_thread_locks_recursively) {
  NamedMutex mutex(unique_name("recursive"));
  mutex.lock();
  EXPECT_TRUE(mutex.try_lock());
  { std::lock_guard guard(mutex); }
  NamedMutex same(unique_name("recursive"));  // another handle to the same mutex
  EXPECT_TRUE(same.try_lock());
  same.unlock();
  mutex.unlock();
  std::atomic<bool> other_got_it{false};
  std::thread([&] { other_got_it = mutex.try_lock(); }).join();
  EXPECT_FALSE(other_got_it);  // still held once
  mutex.unlock();
  std::thread([&] {
    other_got_it = mutex.try_lock();
    if (other_got_it) mutex.unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(named_mutex, excludes_threads) {
  const std::string name = unique_name("threads");
  int counter = 0;  // guarded only by the named mutex: tsan checks it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      NamedMutex mutex(name);  // each thread its own handle
      for (int i = 0; i < 200; ++i) {
        std::lock_guard guard(mutex);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 800);
}

TEST(named_mutex, try_lock_for_times_out_on_the_project_clock) {
  tq::clock::scoped_scale fast(0.001);
  NamedMutex mutex(unique_name("timeout"));
  mutex.lock();
  std::atomic<bool> got{true};
  std::thread([&] {
    const auto start = tq::clock::now();
    got = mutex.try_lock_for(20s);
    EXPECT_GE(tq::clock::now() - start, 20s);
  }).join();
  EXPECT_FALSE(got);
  mutex.unlock();
}

TEST(named_mutex, the_longest_timeout_means_no_limit) {
  tq::clock::scoped_scale slow(10.0);
  NamedMutex mutex(unique_name("no_limit"));
  EXPECT_TRUE(mutex.try_lock_for(tq::clock::duration::max()));
  mutex.unlock();
}

TEST(named_mutex, excludes_another_process) {
  tq::clock::scoped_scale fast(0.01);
  const std::string name = unique_name("process");
  NamedMutex mutex(name);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  mutex.lock();
  const pid_t child = spawn([&] {
    NamedMutex theirs(name);
    if (theirs.try_lock()) return 10;                  // the parent holds it
    if (::write(pipe_fds[1], "w", 1) != 1) return 11;  // tell the parent we wait
    if (!theirs.try_lock_for(1000s)) return 12;        // 10 s real at most
    const bool recursive = theirs.try_lock();
    theirs.unlock();
    theirs.unlock();
    return recursive ? 0 : 13;
  });
  ASSERT_GT(child, 0);
  char c;
  ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);
  std::this_thread::sleep_for(20ms);
  mutex.unlock();
  EXPECT_EQ(exit_code(child), 0);
  // The child's lock is gone with its unlock: we get it back at once.
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(named_mutex, a_dead_holder_abandons_it) {
  tq::clock::scoped_scale fast(0.01);
  const std::string name = unique_name("abandoned");
  NamedMutex mutex(name);
  const pid_t child = spawn([&] {
    NamedMutex theirs(name);
    theirs.lock();
    return 0;  // exits holding it
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_TRUE(mutex.try_lock_for(500s));
  mutex.unlock();
}

TEST(named_mutex, a_thread_that_ends_holding_it_abandons_it) {
  NamedMutex mutex(unique_name("thread_exit"));
  std::thread([&] { mutex.lock(); }).join();
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace

TEST(named_mutex, creating_reports_a_name_another_process_has_open) {
  const std::string name = unique_name("presence");
  bool elsewhere = true;
  {
    NamedMutex mine(name, &elsewhere);
    EXPECT_FALSE(elsewhere);
    const pid_t child = spawn([&] {
      bool theirs_elsewhere = false;
      NamedMutex theirs(name, &theirs_elsewhere);
      return theirs_elsewhere ? 1 : 0;
    });
    EXPECT_EQ(exit_code(child), 1);
  }
  // Released with the last object of this process, and when a holder is
  // killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = spawn([&] {
    NamedMutex theirs(name, nullptr);
    if (::write(ready[1], "x", 1) == 1) ::pause();
    return 0;
  });
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  NamedMutex while_held(name, &elsewhere);
  EXPECT_TRUE(elsewhere);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  const pid_t after = spawn([&] {
    bool theirs_elsewhere = false;
    NamedMutex theirs(name, &theirs_elsewhere);
    return theirs_elsewhere ? 1 : 0;
  });
  EXPECT_EQ(exit_code(after), 1);  // this process still has it open
}
