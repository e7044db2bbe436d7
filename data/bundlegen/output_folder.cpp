#include "output_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "test_stops.h"

namespace bundlegen {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void cannot(const std::string& action, const fs::path& path, int error) {
  throw std::runtime_error("cannot " + action + " " + path.string() + ": " + std::generic_category().message(error));
}

// The output folder, made when missing and held against a second run for as
// long as the object lives (the lock goes with the descriptor, also when the
// run is killed).
class locked_folder {
 public:
  explicit locked_folder(const fs::path& out) {
    fs::create_directories(out);
    // Resolved, so that the staging folder lands beside the folder that
    // holds the entries, on its file system.
    path_ = fs::canonical(out);
    if (!path_.has_filename()) throw std::runtime_error("cannot write the output into " + path_.string());
    descriptor_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) cannot("open", path_, errno);
    // A file system without locks leaves the folder unguarded, not unwritable.
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(descriptor_);
      throw std::runtime_error("another tq_bundlegen run is writing " + path_.string());
    }
  }
  ~locked_folder() { ::close(descriptor_); }
  locked_folder(const locked_folder&) = delete;
  locked_folder& operator=(const locked_folder&) = delete;

  const fs::path& path() const { return path_; }
  int descriptor() const { return descriptor_; }

 private:
  fs::path path_;
  int descriptor_ = -1;
};

void sync_entry(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) cannot("open", path, errno);
  const bool synced = ::fsync(descriptor) == 0;
  const int error = errno;
  ::close(descriptor);
  if (!synced) cannot("write", path, error);
}

// Every file and folder staged is on the disk before any takes an entry's
// place; a write the disk refused late shows here.
void sync_tree(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    sync_entry(entry.path());
  }
  sync_entry(root);
}

// SIGINT, SIGTERM and SIGHUP wait while the object lives: one that comes
// while the entries change places ends the generator once all of them have.
class held_signals {
 public:
  held_signals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      sigaddset(&held, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~held_signals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  held_signals(const held_signals&) = delete;
  held_signals& operator=(const held_signals&) = delete;

 private:
  sigset_t previous_{};
};

// Puts staged entries into the output folder one by one, and takes them all
// back when one cannot go.
class entry_swap {
 public:
  entry_swap(const fs::path& staging, const fs::path& out) : staging_(staging), out_(out) {}

  void put(const fs::path& name) {
    const auto staged = staging_ / name;
    const auto target = out_ / name;
    if (!fs::exists(fs::symlink_status(target))) {
      if (::rename(staged.c_str(), target.c_str()) != 0) cannot("move " + staged.string() + " to", target, errno);
      done_.push_back({name, way::moved_in});
    } else if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      done_.push_back({name, way::exchanged});
    } else if (errno != EINVAL && errno != ENOSYS) {
      cannot("exchange " + staged.string() + " and", target, errno);
    } else {
      // A file system that cannot exchange two entries: the earlier one
      // steps aside into the staging folder first.
      if (::rename(target.c_str(), aside(name).c_str()) != 0) cannot("move aside", target, errno);
      if (::rename(staged.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::rename(aside(name).c_str(), target.c_str());
        cannot("move " + staged.string() + " to", target, error);
      }
      done_.push_back({name, way::set_aside});
    }
    passed(test_stop::entry_swapped);
  }

  void take_back() noexcept {
    for (auto step = done_.rbegin(); step != done_.rend(); ++step) {
      const auto staged = staging_ / step->name;
      const auto target = out_ / step->name;
      if (step->how == way::exchanged) {
        ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
        continue;
      }
      ::rename(target.c_str(), staged.c_str());
      if (step->how == way::set_aside) ::rename(aside(step->name).c_str(), target.c_str());
    }
    done_.clear();
  }

 private:
  enum class way { moved_in, exchanged, set_aside };
  struct step {
    fs::path name;
    way how;
  };

  fs::path aside(const fs::path& name) const { return staging_ / ("." + name.string() + ".earlier"); }

  fs::path staging_;
  fs::path out_;
  std::vector<step> done_;
};

void put_entries(const fs::path& staging, const locked_folder& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(staging)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  const held_signals held;
  entry_swap swap(staging, folder.path());
  try {
    for (const auto& name : names) {
      swap.put(name);
    }
    if (::fsync(folder.descriptor()) != 0) cannot("write", folder.path(), errno);
  } catch (...) {
    swap.take_back();
    throw;
  }
}

// Beside the output folder, on its file system, so that it never shows among
// the entries; inside it when the folder is a file system of its own (a
// mount point) or its parent may not be written.
fs::path staging_folder(const locked_folder& folder) {
  const auto name = "." + folder.path().filename().string() + ".tq_bundlegen-staging";
  const auto parent = folder.path().parent_path();
  struct stat own {};
  struct stat above {};
  const bool beside = ::fstat(folder.descriptor(), &own) == 0 && ::stat(parent.c_str(), &above) == 0 &&
                      own.st_dev == above.st_dev && ::access(parent.c_str(), W_OK) == 0;
  return (beside ? parent : folder.path()) / name;
}

}  // namespace

void replace_output(const fs::path& out, const std::function<void(const fs::path&)>& write) {
  const locked_folder folder(out);
  const auto staging = staging_folder(folder);
  fs::remove_all(staging);
  fs::create_directory(staging);
  std::error_code ignored;
  try {
    write(staging);
    sync_tree(staging);
    put_entries(staging, folder);
  } catch (...) {
    fs::remove_all(staging, ignored);
    throw;
  }
  // It holds the earlier entries now; should the run end before they are
  // gone, the next run removes them.
  fs::remove_all(staging, ignored);
}

}  // namespace bundlegen
