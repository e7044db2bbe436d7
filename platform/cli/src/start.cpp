// What every console tool does before its main: its standard descriptors
// held, the descriptors it was given recorded, its standard output kept in
// order with standard error, and the signals that end it made to remove the
// temporary files of the saves under way first.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tq/win32/inherited_descriptors.h"
#include "tq/win32/pending_saves.h"

namespace tq::cli {
namespace {

// A standard descriptor closed when the tool started would be taken by the
// next file it opens (a lock file, a log, a dump), and what the tool writes
// to standard output or error would go into that file. Each closed one is
// held with /dev/null opened read-only, the lowest free descriptor: reading
// it ends at once, and writing it fails (EBADF) as writing a closed one
// does, so a dump named by it is refused and a lost standard output is
// reported.
void hold_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDONLY);
  }
}

// Standard output into a file or pipe is block-buffered, standard error is
// not: where both go to the same file (`> log 2>&1`, `2>&1 | tee`), a
// failure line would stand before the reports written ahead of it. There
// standard output goes line by line, as to a terminal. Elsewhere it keeps
// its block buffer, which writes a long report twice as fast or more; a
// terminal is line-buffered already, and /dev/null keeps no order.
void keep_streams_in_order() {
  struct stat out {};
  struct stat err {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
      out.st_ino == err.st_ino && !S_ISCHR(out.st_mode)) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
}

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler was reset to the default action on entry; the signal raised
// again waits until the handler returns and then ends the tool as it would
// have without the handler (status 128 + the signal's number).
void end_as_the_signal_would(int number) {
  tq::win32::remove_pending_saves();
  ::raise(number);
}

// A Ctrl-C, a service manager's SIGTERM or a closed terminal's SIGHUP in
// the middle of a save would leave its temporary file beside the file it
// replaces, for good. A signal ignored when the tool started (nohup) stays
// ignored.
void remove_saves_when_ended_by_a_signal() {
  struct sigaction ending {};
  ending.sa_handler = end_as_the_signal_would;
  ending.sa_flags = SA_RESETHAND;
  sigemptyset(&ending.sa_mask);
  for (const int number : ending_signals) sigaddset(&ending.sa_mask, number);
  for (const int number : ending_signals) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      ::sigaction(number, &ending, nullptr);
    }
  }
}

// Before main and before the tool's other static objects, so before the
// tool opens any file or writes anything.
struct tool_start {
  tool_start() {
    hold_closed_standard_descriptors();
    // A dump named by a descriptor the caller did not hand over (/dev/fd/3
    // closed at the start) would otherwise land in a file the tool opened
    // for itself under that number.
    tq::win32::record_inherited_descriptors();
    keep_streams_in_order();
    remove_saves_when_ended_by_a_signal();
  }
};
const tool_start start __attribute__((init_priority(101)));

}  // namespace
}  // namespace tq::cli
