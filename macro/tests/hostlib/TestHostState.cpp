/*
 * Answers register reads from the last written value, then from a reset value, and otherwise with
 * 0. The status register never enters the map; it only counts its reads, and a write restarts that
 * count.
 */
#include "TestHostState.h"

namespace {
const std::map<uint32_t, uint32_t> kResetValues = {{0x0000, 0x00720A01}, {0x0004, 0x00000010}, {0x0010, 0x0000FFFF}};
}  // namespace

CTestHostState& CTestHostState::Instance() {
  static CTestHostState state;
  return state;
}

uint32_t CTestHostState::Read(uint32_t address) {
  std::lock_guard guard(m_lock);
  if (address == kStatusRegister) {
    // Stops at kReadsUntilReady, so the first two reads after a restart give 0 and the third and
    // later ones the ready bit.
    if (m_statusReads < kReadsUntilReady) ++m_statusReads;
    return m_statusReads >= kReadsUntilReady ? kReadyBit : 0;
  }
  const auto written = m_registers.find(address);
  if (written != m_registers.end()) return written->second;
  const auto reset = kResetValues.find(address);
  return reset != kResetValues.end() ? reset->second : 0;
}

void CTestHostState::Write(uint32_t address, uint32_t value) {
  std::lock_guard guard(m_lock);
  if (address == kStatusRegister) {
    m_statusReads = 0;
    return;
  }
  m_registers[address] = value;
}

// liveObjects is not reset here and keeps its count.
void CTestHostState::Reset() {
  {
    std::lock_guard guard(m_lock);
    m_registers.clear();
    m_statusReads = 0;
  }
  calls = 0;
  std::lock_guard deleterGuard(deleterLock);
  deleterOrder.clear();
  std::lock_guard holdGuard(holdLock);
  holdEntered = false;
  holdReleased = false;
}
