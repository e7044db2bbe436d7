/*
 * Tells whether a byte opens a two-byte character; none does until the process-wide test switch is
 * on.
 */
#include "tq/win32/code_page.h"

#include <atomic>

namespace tq::win32 {
namespace {
std::atomic<bool> double_byte_test_code_page{false};
}

bool IsLeadByte(unsigned char byte) {
  if (!double_byte_test_code_page.load(std::memory_order_relaxed)) return false;
  // 0xA0 to 0xDF lie between the ranges.
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

void set_double_byte_test_code_page(bool on) { double_byte_test_code_page.store(on, std::memory_order_relaxed); }

}  // namespace tq::win32
