/*
 * Owns the table of entries and the library's attach state. An attach builds the table, reads the
 * settings, opens the log and starts one callback thread per used entry; a detach undoes this in
 * reverse. It can come from process_attach or, on first use, from ensure_attached, and
 * attach_mutex lets one run at a time. The table may be used only while attached.
 */
#include "device_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "build_table.h"
#include "log.h"
#include "operations.h"
#include "tq/win32/module_folder.h"
#include "tq/win32/profile.h"

namespace devpipe_local {

namespace {
device_entries* table = nullptr;
}

device_entries& device_table() { return *table; }
settings current_settings;

namespace {

enum class attach_state { detached, attached, refused };

std::mutex attach_mutex;
// Atomic so that ensure_attached can test it without taking the mutex.
std::atomic<attach_state> state{attach_state::detached};
std::uint32_t refusal = 0;
std::string refusal_reason;  // why the last attach was refused; empty once one succeeds
bool loader_attached = false;
// Handed by the program before the attach, in place of the ini's.
std::optional<std::uint32_t> handed_instance;

std::uint32_t used_entries() { return std::min<std::uint32_t>(current_settings.device_count, DEVPIPE_MAX_DEVICES); }

// Runs under attach_mutex. The log is the only step that can refuse the attach, and the threads
// start after it, so a refusal has no thread to stop.
std::uint32_t attach() {
  init_device_table();
  // The messages are held back, because the log file is named after the instance and cannot be
  // open yet.
  const std::vector<std::string> clamped = read_ini_file();
  // Applied after the ini so that the handed number wins; init_device_table has just reset the
  // settings, which is why it is kept apart from them.
  if (handed_instance) current_settings.single_device_instance = *handed_instance;
  try {
    devpipe_common::open_logfile(current_settings.single_device_instance);
  } catch (const devpipe_common::win32_error& error) {
    delete table;  // a refused attach leaves nothing behind
    table = nullptr;
    refusal_reason = error.reason;
    return error.code;
  }
  refusal_reason.clear();
  for (const std::string& line : clamped) devpipe_common::log_error(line);
  for (std::uint32_t i = 0; i < used_entries(); ++i) create_callback_thread(device_table()[i]);
  return 0;
}

}  // namespace

void init_device_table() {
  if (table == nullptr) table = new device_entries;
  // Back to the defaults, so that nothing from an earlier attach survives a key missing from the
  // ini.
  current_settings = settings{};
  for (std::uint32_t i = 0; i < DEVPIPE_MAX_DEVICES; ++i) device_table()[i].index = i;
}

std::vector<std::string> read_ini_file() {
  std::vector<std::string> clamped;
  // The address of a function in this library makes the lookup find the library's folder, not the
  // program's.
  const std::string folder = tq::win32::module_folder_of(reinterpret_cast<const void*>(&read_ini_file));
  if (folder.empty()) return clamped;
  const tq::win32::ProfileFile ini(folder + "/" + build.ini_file);
  auto read = [&](const char* key, std::uint32_t current) {
    return ini.integer(build.ini_section, key, static_cast<std::int32_t>(current));
  };
  // A negative count turns into a huge unsigned one: -1 becomes 4294967295 and is cut to
  // DEVPIPE_MAX_DEVICES.
  const std::uint32_t count = static_cast<std::uint32_t>(read("DeviceCount", current_settings.device_count));
  current_settings.device_count = std::min(count, DEVPIPE_MAX_DEVICES);
  if (count > DEVPIPE_MAX_DEVICES) {
    clamped.push_back(fmt::format("devpipe_local::read_ini_file(): \"DeviceCount\"(={}) exceeds {}, uses {}", count,
                                  DEVPIPE_MAX_DEVICES, DEVPIPE_MAX_DEVICES));
  }
  // The instance names the log file and is the index of the single-device
  // exports: it must be one of the table's entries.
  const std::int32_t instance = read("SingleDeviceInstance", current_settings.single_device_instance);
  const std::int32_t last = static_cast<std::int32_t>(DEVPIPE_MAX_DEVICES) - 1;
  // Kept signed until here, so -3 becomes 0 and not the last entry.
  current_settings.single_device_instance = static_cast<std::uint32_t>(std::clamp(instance, 0, last));
  if (instance < 0 || instance > last) {
    clamped.push_back(
        fmt::format("devpipe_local::read_ini_file(): \"SingleDeviceInstance\"(={}) is out of 0..{}, uses {}", instance,
                    last, current_settings.single_device_instance));
  }
  return clamped;
}

void create_callback_thread(device_entry& entry) {
  devpipe_common::worker::callbacks calls;
  // Holds the entry by reference, so the thread must have ended before the table is deleted.
  calls.wake = [&entry] { callback_thread(entry); };
  entry.callback_thread = devpipe_common::worker::loop(std::move(calls));
}

void exit_callback_thread(device_entry& entry) {
  devpipe_common::exit_thread(entry.callback_thread, [&entry] {
    devpipe_common::log_device_error(entry.index,
                                     "devpipe_local::exit_callback_thread(): the thread has not ended yet");
  });
}

// A failure leaves the state detached, so a later call tries again, unlike a refusal in
// ensure_attached.
std::uint32_t process_attach() {
  std::lock_guard lock(attach_mutex);
  if (state == attach_state::attached) return 0;
  const std::uint32_t result = attach();
  state = result == 0 ? attach_state::attached : attach_state::detached;
  loader_attached = result == 0;
  return result;
}

void process_detach() {
  std::lock_guard lock(attach_mutex);
  if (state != attach_state::attached) return;
  // All entries are closed while their callback threads still exist. The log closes only after the
  // threads, whose ending may be logged, and the table goes last because both loops use it.
  for (std::uint32_t i = 0; i < used_entries(); ++i) close_function(i);
  for (std::uint32_t i = 0; i < used_entries(); ++i) exit_callback_thread(device_table()[i]);
  devpipe_common::close_logfile();
  delete table;
  table = nullptr;
  state = attach_state::detached;
  loader_attached = false;
}

// The pointer is into refusal_reason and holds only until another attach changes it.
const char* attach_refusal() { return refusal_reason.c_str(); }

// Takes effect at the next attach, so it is refused with 170 once attached and with 87 for an
// index outside the table.
std::uint32_t use_instance(std::uint32_t instance) {
  if (instance >= DEVPIPE_MAX_DEVICES) return 87;
  std::lock_guard lock(attach_mutex);
  if (state == attach_state::attached) return 170;
  handed_instance = instance;
  // A refusal is kept only for the number it refused.
  if (state == attach_state::refused) state = attach_state::detached;
  return 0;
}

// Attaches on first use. A refusal is remembered and its code returned to later calls without
// another try, until use_instance hands over a number.
std::uint32_t ensure_attached() {
  if (state.load(std::memory_order_acquire) == attach_state::attached) return 0;
  std::lock_guard lock(attach_mutex);
  // Tested again under the lock, as another thread may have attached since the look above.
  if (state == attach_state::detached && !loader_attached) {
    refusal = attach();
    state = refusal == 0 ? attach_state::attached : attach_state::refused;
  }
  return state == attach_state::refused ? refusal : 0;
}

}  // namespace devpipe_local
