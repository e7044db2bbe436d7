#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// State shared by the host's commands: a small register map with reset
// values and a status register whose ready bit comes after a few reads.
class CTestHostState {
 public:
  static constexpr uint32_t kStatusRegister = 0x0100;
  static constexpr uint32_t kReadyBit = 0x1;
  static constexpr int kReadsUntilReady = 3;

  static CTestHostState& Instance();

  uint32_t Read(uint32_t address);
  void Write(uint32_t address, uint32_t value);
  void Reset();

  std::atomic<int> calls{0};
  std::atomic<int> liveObjects{0};
  std::mutex deleterLock;
  std::string deleterOrder;

  std::mutex holdLock;
  std::condition_variable holdChanged;
  bool holdEntered = false;
  bool holdReleased = false;

 private:
  std::mutex m_lock;
  std::map<uint32_t, uint32_t> m_registers;
  int m_statusReads = 0;
};
