#pragma once

#include <string>

// The temporary files of the saves under way in the process (those of
// replace_file), in one list for the whole process whichever of its
// libraries saves, so that a console tool ended by a signal can remove them
// before it ends. The list installs no signal handler: only a console
// tool's start does (tq/cli). It lives in libtq_win32_saves.so.
#define TQ_WIN32_SAVES_API __attribute__((visibility("default")))

namespace tq::win32 {

// Lists a temporary file's path while it lives: from before the file is
// made until it is renamed into place or removed.
class TQ_WIN32_SAVES_API pending_save {
 public:
  explicit pending_save(const std::string& temporary);
  ~pending_save();
  pending_save(const pending_save&) = delete;
  pending_save& operator=(const pending_save&) = delete;

 private:
  int slot_;  // -1 when the list was full: the save goes on, unlisted
};

// Removes every listed temporary file. Async-signal-safe (it only unlinks),
// for a signal handler that then ends the process: a listed path stays
// taken, so no later save writes its own path over it meanwhile.
TQ_WIN32_SAVES_API void remove_pending_saves() noexcept;

}  // namespace tq::win32
