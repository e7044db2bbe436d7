/*
 * Writes the library's messages as lines of one log file per instance. open_logfile takes the
 * named mutex of the instance, checks and opens the file, and stores both in the shared state once
 * all of it has worked. write_log filters by the mask, copies the two pointers under the state's
 * mutex and writes under the named one; the other log functions shape a text and end there. A line
 * that comes before the open or after the close is dropped.
 */
#include "log.h"

#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "build_table.h"
#include "common.h"
#include "core/messages.h"
#include "never_destroyed.h"
#include "tq/win32/named_mutex.h"

namespace devpipe_common {
namespace {

// Both pointers are set and cleared together under the mutex, so a logger that is there implies a
// named mutex. They are shared so that a writer's copies outlive a close.
struct log_state {
  std::mutex mutex;  // guards the pointers against open and close
  std::shared_ptr<tq::win32::NamedMutex> named;
  std::shared_ptr<spdlog::logger> logger;
};

log_state& state() { return never_destroyed<log_state>(); }

// Every bit but the one of value 4 is set, so a level of 4 is off until the mask is changed.
std::atomic<std::uint32_t> log_mask{0xFFFFFFFBu};

// localtime_r fills a local struct, as several threads may log at once. The remainder by 1000
// leaves the part below a second: 1700000000042 ms gives "042". tm counts years from 1900 and
// months from 0, hence the additions.
std::string time_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}.{:03d}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
}

// Takes an error code so that composing a refusal's text does not throw a filesystem error in its
// place.
std::string absolute_text(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).string();
}

// Why the folder "output" could not be made, naming it.
std::string log_folder_failure(const std::error_code& error) {
  const std::string folder = absolute_text("output");
  std::error_code unreached;
  const std::filesystem::file_status target = std::filesystem::status("output", unreached);
  // The caller has already found that this is no folder, so whatever exists here is something
  // else. status follows links, while symlink_status below looks at the link itself.
  if (std::filesystem::exists(target)) return fmt::format("the log folder {} exists but is not a folder", folder);
  std::error_code ignored;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status("output", ignored))) {
    const std::string link = std::filesystem::read_symlink("output", ignored).string();
    if (target.type() == std::filesystem::file_type::not_found) {
      return fmt::format("the log folder {} is a symbolic link to {}, which does not exist", folder, link);
    }
    return fmt::format("the log folder {} is a symbolic link to {}, which cannot be reached ({})", folder, link,
                       unreached.message());
  }
  return fmt::format("the log folder {} cannot be made ({})", folder, error.message());
}

}  // namespace

void open_logfile(std::uint32_t instance) {
  const bool numbered = instance != 0;
  // The numbered name is a format string from the build table, not a literal, so fmt must check it
  // at run time.
  const std::string mutex_name = numbered ? fmt::format(fmt::runtime(devpipe_local::build.log_mutex_numbered), instance)
                                          : std::string(devpipe_local::build.log_mutex);
  const std::string file = numbered ? fmt::format("output/log{}.txt", instance) : std::string("output/log.txt");

  bool elsewhere = false;
  // Taken before the file is touched, because opening empties it: a second process must not wipe
  // the holder's log. It stays local until the end, so a raise lets go of it.
  auto named = std::make_shared<tq::win32::NamedMutex>(mutex_name, &elsewhere);
  if (elsewhere) raise(2404, fmt::format("another process holds instance {}", instance));  // the line is lost
  std::error_code error;
  std::filesystem::create_directory("output", error);
  // A second error code keeps the first for the message. The folder is looked at again because a
  // folder that is already there, or a link to one, will do.
  std::error_code unreached;
  if (error && !std::filesystem::is_directory("output", unreached)) {
    log_win32_error("devpipe_common::open_logfile", "CreateDirectory()", 3);
    raise(1117, log_folder_failure(error));
  }
  // A link at this fixed name is someone else's file: the log would overwrite it.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
    raise(1117, fmt::format("the log file {} is a symbolic link, which is not followed", absolute_text(file)));
  }
  // Anything but a regular file (a FIFO would block the load) is refused.
  if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error)) {
    raise(1117, fmt::format("the log file {} is not a regular file", absolute_text(file)));
  }
  std::shared_ptr<spdlog::logger> logger;
  try {
    // The true empties an existing file, so each open starts a new log.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, true);
    logger = std::make_shared<spdlog::logger>("devpipe_api", std::move(sink));
    // Only the text is left to spdlog, with CR LF at its end; write_log puts the time and the ids
    // in front itself.
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, std::string("\r\n")));
    // spdlog lets every level through, since the mask has already decided.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
  } catch (const spdlog::spdlog_ex& failure) {
    raise(1117, fmt::format("the log file {} cannot be written ({})", absolute_text(file), failure.what()));
  }
  std::lock_guard lock(state().mutex);
  state().named = std::move(named);
  state().logger = std::move(logger);
}

void close_logfile() {
  std::lock_guard lock(state().mutex);
  // The logger goes first, so the file is normally closed before another process can get the
  // instance. A write_log under way keeps both alive through its copies until its line is done.
  state().logger.reset();
  state().named.reset();
}

void set_log_mask(std::uint32_t mask) { log_mask.store(mask, std::memory_order_relaxed); }

void write_log(std::uint32_t level, std::string_view text) {
  // Tested first, so a masked line costs neither a lock nor any formatting.
  if ((level & log_mask.load(std::memory_order_relaxed)) == 0) return;
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<tq::win32::NamedMutex> named;
  {
    // Held for the copy only: an open or close does not have to wait while a line is written.
    std::lock_guard lock(state().mutex);
    logger = state().logger;
    named = state().named;
  }
  if (!logger) return;
  // The time is taken before the wait for the named mutex, so lines of different threads can stand
  // slightly out of order. The cut applies to the message and not to the prefix.
  const std::string line = fmt::format("{} PR{} TH{}: {}", time_text(), ::getpid(), ::gettid(),
                                       devpipe_local::cut_message(std::string(text)));
  // A line is written also when the cross-process lock fails.
  bool locked = false;
  try {
    named->lock();
    locked = true;
  } catch (const std::exception&) {
  }
  // Passed as a ready string, so braces in a message are not taken as format fields.
  logger->info(line);
  if (locked) named->unlock();
}

void log_error(std::string_view message) { write_log(DEVPIPE_LOG_ERROR, devpipe_local::plain_error(message)); }

void log_device_error(std::uint32_t index, std::string_view message) {
  write_log(DEVPIPE_LOG_ERROR, devpipe_local::device_error(index, message));
}

void log_device_info(std::uint32_t index, std::string_view message) {
  write_log(DEVPIPE_LOG_INFO, devpipe_local::device_info(index, message));
}

void log_win32_error(std::string_view function, std::string_view api, std::uint32_t code) {
  // An empty optional means there is nothing to say, as for 997 (ERROR_IO_PENDING), and no line is
  // written.
  if (auto line = devpipe_local::system_error(std::nullopt, function, api, code)) write_log(DEVPIPE_LOG_ERROR, *line);
}

void log_device_win32_error(std::uint32_t index, std::string_view function, std::string_view api, std::uint32_t code) {
  if (auto line = devpipe_local::system_error(index, function, api, code)) write_log(DEVPIPE_LOG_ERROR, *line);
}

}  // namespace devpipe_common
