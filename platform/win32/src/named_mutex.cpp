#include "tq/win32/named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "os_name.h"

// One state per name and process (registry below), guarded by one process
// lock. A thread first becomes the in-process owner, then takes the flock on
// the name's file; the kernel releases the flock when the process dies. A
// fork child gets fresh file descriptions and no owners (atfork handler), so
// it contends with its parent like any other process.
namespace tq::win32 {

struct detail::NamedMutexState {
  std::string file;
  int fd = -1;
  int presence_fd = -1;  // shared flock held while this process has the name open with a presence test
  int refs = 0;          // NamedMutex objects plus an owning thread
  std::thread::id owner;
  bool acquiring = false;  // owner set, file lock not yet taken
  unsigned count = 0;
};

namespace {

// Never destroyed (threads may unlock during exit), yet held in static
// storage rather than on the heap: a library that carries this code and is
// unloaded leaves nothing behind.
std::condition_variable* first_condition() {
  alignas(std::condition_variable) static unsigned char storage[sizeof(std::condition_variable)];
  return new (storage) std::condition_variable;
}

struct Registry {
  std::mutex mutex;
  std::condition_variable* cv = first_condition();  // replaced in a fork child
  std::map<std::string, detail::NamedMutexState*> by_file;
};

Registry& registry();

void release_ref(Registry& g, detail::NamedMutexState* shared) {
  if (--shared->refs > 0) return;
  g.by_file.erase(shared->file);
  if (shared->fd >= 0) ::close(shared->fd);
  if (shared->presence_fd >= 0) ::close(shared->presence_fd);
  delete shared;
}

// The mutexes this thread owns: released when the thread ends while holding
// them (Windows' abandoned mutex within the process).
struct OwnedByThread {
  std::vector<detail::NamedMutexState*> owned;
  ~OwnedByThread();
};
thread_local OwnedByThread owned_by_thread;

int open_lock_file(const std::string& file);

void after_fork_in_child() {
  Registry& g = registry();
  for (auto& [file, shared] : g.by_file) {
    if (shared->fd >= 0) ::close(shared->fd);
    shared->fd = open_lock_file(file);
    // The presence lock is the parent's: closing this copy leaves it held.
    if (shared->presence_fd >= 0) ::close(shared->presence_fd);
    shared->presence_fd = -1;
    shared->owner = {};
    shared->acquiring = false;
    shared->count = 0;
  }
  // This thread's ownerships were the parent's.
  for (auto* shared : owned_by_thread.owned) release_ref(g, shared);
  owned_by_thread.owned.clear();
  g.cv = new std::condition_variable;  // the old one may count the parent's waiters
  g.mutex.unlock();
}

Registry& registry() {
  static Registry* r = [] {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    auto* reg = new (storage) Registry;  // never destroyed: threads may unlock during exit
    ::pthread_atfork([] { registry().mutex.lock(); }, [] { registry().mutex.unlock(); }, after_fork_in_child);
    return reg;
  }();
  return *r;
}

OwnedByThread::~OwnedByThread() {
  if (owned.empty()) return;
  Registry& g = registry();
  std::lock_guard lock(g.mutex);
  for (auto* shared : owned) {
    if (shared->fd >= 0) ::flock(shared->fd, LOCK_UN);
    shared->owner = {};
    shared->count = 0;
    release_ref(g, shared);
  }
  owned.clear();
  g.cv->notify_all();
}

// Per user: another user's process can neither hold our names nor plant a
// link in their place.
std::string lock_file_for(const std::string& name) {
  const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  const std::string prefix = "tq-mutex." + std::to_string(::getuid()) + ".";
  return std::string(folder) + detail::os_object_name(prefix.c_str(), name);
}

int open_lock_file(const std::string& file) {
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool take_file_lock(int fd, bool block) {
  for (;;) {
    if (::flock(fd, LOCK_EX | (block ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int flock_retrying(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::string presence_file_for(const char* kind, const std::string& name) {
  const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  const std::string prefix = std::string("tq-mutex-") + kind + "." + std::to_string(::getuid()) + ".";
  return std::string(folder) + detail::os_object_name(prefix.c_str(), name);
}

int open_private(const std::string& file) {
  const int fd = open_lock_file(file);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "NamedMutex: cannot open " + file);
  return fd;
}

// Every process with the name open holds a shared lock on the presence file.
// Under the gate's exclusive lock, an exclusive try on the presence file
// tells whether anyone else holds it; the conversion to shared happens while
// the gate keeps every other tester out.
bool take_presence(detail::NamedMutexState& shared, const std::string& name) {
  const int gate = open_private(presence_file_for("gate", name));
  const int presence = open_lock_file(presence_file_for("open", name));
  if (presence < 0 || flock_retrying(gate, LOCK_EX) != 0) {
    const int error = errno;
    if (presence >= 0) ::close(presence);
    ::close(gate);
    throw std::system_error(error, std::generic_category(), "NamedMutex: cannot test the presence of " + name);
  }
  const bool elsewhere = flock_retrying(presence, LOCK_EX | LOCK_NB) != 0;
  const bool held = flock_retrying(presence, LOCK_SH) == 0;
  const int error = errno;
  ::close(gate);  // drops the gate lock
  if (!held) {
    ::close(presence);
    throw std::system_error(error, std::generic_category(), "NamedMutex: cannot hold the presence of " + name);
  }
  shared.presence_fd = presence;
  return elsewhere;
}

}  // namespace

std::string named_mutex_lock_file(const std::string& name) { return lock_file_for(name); }

NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {
  Registry& g = registry();
  const std::string file = lock_file_for(name_);
  std::lock_guard lock(g.mutex);
  auto it = g.by_file.find(file);
  if (it == g.by_file.end()) {
    const int fd = open_lock_file(file);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "NamedMutex: cannot open " + file);
    auto* shared = new detail::NamedMutexState;
    shared->file = file;
    shared->fd = fd;
    it = g.by_file.emplace(file, shared).first;
  }
  shared_ = it->second;
  ++shared_->refs;
}

NamedMutex::NamedMutex(std::string name, bool* opened_elsewhere) : NamedMutex(std::move(name)) {
  Registry& g = registry();
  std::lock_guard lock(g.mutex);
  bool elsewhere = false;
  try {
    if (shared_->presence_fd < 0) elsewhere = take_presence(*shared_, name_);
  } catch (...) {
    release_ref(g, shared_);
    throw;
  }
  if (opened_elsewhere != nullptr) *opened_elsewhere = elsewhere;
}

NamedMutex::~NamedMutex() {
  Registry& g = registry();
  std::lock_guard lock(g.mutex);
  release_ref(g, shared_);
}

void NamedMutex::lock() {
  // No deadline: the in-process wait and the file lock both block.
  Registry& g = registry();
  std::unique_lock lock(g.mutex);
  const auto me = std::this_thread::get_id();
  if (shared_->owner == me && !shared_->acquiring) {
    ++shared_->count;
    return;
  }
  while (shared_->owner != std::thread::id{}) g.cv->wait(lock);
  shared_->owner = me;
  shared_->acquiring = true;
  const int fd = shared_->fd;
  lock.unlock();
  const bool ok = fd >= 0 && take_file_lock(fd, true);
  lock.lock();
  shared_->acquiring = false;
  if (!ok) {
    shared_->owner = {};
    g.cv->notify_all();
    throw std::system_error(errno, std::generic_category(), "NamedMutex: cannot lock " + shared_->file);
  }
  shared_->count = 1;
  ++shared_->refs;
  owned_by_thread.owned.push_back(shared_);
}

bool NamedMutex::try_lock() { return try_lock_for(tq::clock::duration::zero()); }

bool NamedMutex::try_lock_for(tq::clock::duration timeout) {
  if (timeout > std::chrono::hours(24 * 365 * 100)) {
    lock();
    return true;
  }
  Registry& g = registry();
  const auto deadline = tq::clock::now() + timeout;
  std::unique_lock lock(g.mutex);
  const auto me = std::this_thread::get_id();
  if (shared_->owner == me && !shared_->acquiring) {
    ++shared_->count;
    return true;
  }
  while (shared_->owner != std::thread::id{}) {
    const auto left = deadline - tq::clock::now();
    if (left <= tq::clock::duration::zero()) return false;
    g.cv->wait_for(lock, tq::clock::to_real(std::min<tq::clock::duration>(left, std::chrono::hours(1))));
  }
  shared_->owner = me;
  shared_->acquiring = true;
  const int fd = shared_->fd;
  lock.unlock();
  bool ok = false;
  while (fd >= 0) {
    ok = take_file_lock(fd, false);
    if (ok || errno != EWOULDBLOCK || tq::clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  lock.lock();
  shared_->acquiring = false;
  if (!ok) {
    shared_->owner = {};
    g.cv->notify_all();
    return false;
  }
  shared_->count = 1;
  ++shared_->refs;
  owned_by_thread.owned.push_back(shared_);
  return true;
}

void NamedMutex::unlock() {
  Registry& g = registry();
  std::lock_guard lock(g.mutex);
  if (shared_->owner != std::this_thread::get_id() || shared_->acquiring || shared_->count == 0) return;
  if (--shared_->count > 0) return;
  if (shared_->fd >= 0) ::flock(shared_->fd, LOCK_UN);
  shared_->owner = {};
  auto& owned = owned_by_thread.owned;
  owned.erase(std::find(owned.begin(), owned.end(), shared_));
  release_ref(g, shared_);
  g.cv->notify_all();
}

}  // namespace tq::win32
