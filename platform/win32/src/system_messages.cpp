/*
 * Turns a numeric system error code into its English text. The texts sit in a constant table
 * ordered by code, which system_message_text searches by halving. The returned pointer refers to a
 * string literal, so it stays valid for the whole run and must not be freed.
 */
#include "tq/win32/system_messages.h"

#include <algorithm>
#include <iterator>

namespace tq::win32 {
namespace {

// One table row. The search compares code alone, so a new row must go in at its numeric place; out
// of order, it could hide itself or its neighbours.
struct system_message {
  std::uint32_t code;
  const char* text;
};

// Sorted by code.
constexpr system_message messages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {21, "The device is not ready."},
    {22, "The device does not recognize the command."},
    {24, "The program issued a command but the command length is incorrect."},
    {31, "A device attached to the system is not functioning."},
    {87, "The parameter is incorrect."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1167, "The device is not connected."},
    {1223, "The operation was canceled by the user."},
    {1460, "This operation returned because the timeout period expired."},
    {2404, "The device is in use by an active process and cannot be disconnected."},
    {4319, "The device is not ready for use."},
};

}  // namespace

const char* system_message_text(std::uint32_t code) {
  // Finds the first row whose code is not below the wanted one. That may be a different code or
  // the table's end, so both are checked before use: 4 lands on the row for 5 and gives null, and
  // 5000 reaches the end and gives null.
  const auto* it = std::lower_bound(std::begin(messages), std::end(messages), code,
                                    [](const system_message& m, std::uint32_t c) { return m.code < c; });
  return it != std::end(messages) && it->code == code ? it->text : nullptr;
}

}  // namespace tq::win32
