// The commands of the test host: register access on a small simulated map,
// logging, failures, blocking and path operations, all in namespace
// "simboard" (probe.id also in "simboard2").
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <sextant/Sextant.h>

#include "SextantTestHost.h"
#include "TestHostState.h"

namespace {

const char* const kNameSpace = "simboard";

CTestHostState& State() { return CTestHostState::Instance(); }

// Takes both separators: "/a/main.mac" and "a\main.mac" both give "main.mac", and null gives an
// empty string. Without the folder, the log is the same wherever the macro lies.
std::string BaseName(const char* path) {
  const std::string text = path != nullptr ? path : "";
  const std::size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Formats an argument for the log by its type: 0x40 as 64, 0.5 as 0.5, a string in quotes, an
// array as [1,2]. An element that gives no integer shows as "?".
std::string DescribeArgument(CMacroPropertyIF& call, uint32_t position) {
  char buffer[64];
  switch (call.vfGetArgType(position)) {
    case eMacroValueInteger: {
      int32_t value = 0;
      call.vfGetArgInt(position, 1, 0, &value);
      return std::to_string(value);
    }
    case eMacroValueFloating: {
      double value = 0.0;
      call.vfGetArgFloat(position, 1.0, 0.0, &value);
      std::snprintf(buffer, sizeof buffer, "%g", value);
      return buffer;
    }
    case eMacroValueString: return std::string("\"") + call.vfGetArgString(position) + "\"";
    case eMacroValueArray: {
      std::string text = "[";
      const uint32_t size = call.vfGetArgArraySize(position);
      for (uint32_t i = 0; i < size; ++i) {
        int32_t value = 0;
        text += (i ? "," : "") + (call.vfGetArgIntArray(position, i, &value) ? std::to_string(value) : std::string("?"));
      }
      return text + "]";
    }
    default: return "?";
  }
}

// Every host command: counted objects from the host's own heap, and one
// printed line per call.
class CTestHostCommand : public CMacroCategoryBase {
 public:
  using CMacroCategoryBase::CMacroCategoryBase;

  static void* operator new(std::size_t size);
  static void operator delete(void* object);

  bool vfRun(CMacroPropertyIF* call) override {
    ++State().calls;
    std::string line = std::string(GetCategoryName()) + "." + GetPropertyName() + "(";
    const uint32_t count = call->vfCheckArgCount(0, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < count; ++i) line += (i ? ", " : "") + DescribeArgument(*call, i);
    line += ") " + BaseName(call->vfGetMacroFileName()) + ":" + std::to_string(call->vfGetLineNumber());
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return Run(*call);
  }

 protected:
  virtual bool Run(CMacroPropertyIF& call) = 0;

  // Reads the first argument as an address. Macro integers are signed, so an address from
  // 0x80000000 up arrives negative and the cast restores it: -1 becomes 0xFFFFFFFF.
  static bool Address(CMacroPropertyIF& call, uint32_t& address) {
    int32_t value = 0;
    // The limits 1 and 0 form an empty range, which the commands here pass to accept any integer;
    // reg.block and power pass real ones.
    if (!call.vfGetArgInt(0, 1, 0, &value)) return false;
    address = static_cast<uint32_t>(value);
    return true;
  }
};

// Out of line, so that the compiler pairs the two without guessing.
__attribute__((noinline)) void* CTestHostCommand::operator new(std::size_t size) {
  void* object = std::malloc(size);
  if (object == nullptr) throw std::bad_alloc();
  // Counted only once the memory is there, so a failed allocation leaves no object behind in the
  // count.
  ++State().liveObjects;
  return object;
}

__attribute__((noinline)) void CTestHostCommand::operator delete(void* object) {
  if (object == nullptr) return;
  --State().liveObjects;
  std::free(object);
}

class CRegWrite : public CTestHostCommand {
 public:
  CRegWrite() : CTestHostCommand("reg", "write", false, false, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    uint32_t address = 0;
    int32_t value = 0;
    // 0xFFFFFFFF is how vfCheckArgCount reports a count outside the limits.
    if (call.vfCheckArgCount(2, 2) == 0xFFFFFFFFu || !Address(call, address) || !call.vfGetArgInt(1, 1, 0, &value)) return false;
    State().Write(address, static_cast<uint32_t>(value));
    return call.vfCheckNoAssignedValue(false);
  }
};

class CRegRead : public CTestHostCommand {
 public:
  CRegRead() : CTestHostCommand("reg", "read", true, false, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    uint32_t address = 0;
    if (call.vfCheckArgCount(1, 1) == 0xFFFFFFFFu || !Address(call, address)) return false;
    return call.vfSetResultInt(static_cast<int32_t>(State().Read(address)));
  }
};

// One command for both directions: reg.value(4) reads the register, reg.value(4) = 7 writes it.
// The presence of an assigned value decides which.
class CRegValue : public CTestHostCommand {
 public:
  CRegValue() : CTestHostCommand("reg", "value", true, true, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    uint32_t address = 0;
    if (call.vfCheckArgCount(1, 1) == 0xFFFFFFFFu || !Address(call, address)) return false;
    if (call.vfCheckNoAssignedValue(true)) return call.vfSetResultInt(static_cast<int32_t>(State().Read(address)));
    int32_t value = 0;
    if (!call.vfGetAssignedInt(1, 0, &value)) return false;
    State().Write(address, static_cast<uint32_t>(value));
    return true;
  }
};

class CRegBlock : public CTestHostCommand {
 public:
  CRegBlock() : CTestHostCommand("reg", "block", true, false, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    uint32_t address = 0;
    int32_t count = 0;
    if (call.vfCheckArgCount(2, 2) == 0xFFFFFFFFu || !Address(call, address) || !call.vfGetArgInt(1, 0, 256, &count)) return false;
    std::vector<int32_t> values;
    // Registers lie four bytes apart: reg.block(0x40, 3) reads 0x40, 0x44 and 0x48.
    for (int32_t i = 0; i < count; ++i) values.push_back(static_cast<int32_t>(State().Read(address + 4u * static_cast<uint32_t>(i))));
    return call.vfSetResultIntArray(static_cast<uint32_t>(values.size()), values.data());
  }
};

// The counterpart of reg.block: element i goes to address + 4 * i. Values are written as they are
// read, so when an element fails, the ones before it have already been stored.
class CRegLoad : public CTestHostCommand {
 public:
  CRegLoad() : CTestHostCommand("reg", "load", false, false, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    uint32_t address = 0;
    if (call.vfCheckArgCount(2, 2) == 0xFFFFFFFFu || !Address(call, address)) return false;
    const uint32_t size = call.vfGetArgArraySize(1);
    if (size == 0xFFFFFFFFu) return false;
    for (uint32_t i = 0; i < size; ++i) {
      int32_t value = 0;
      if (!call.vfGetArgIntArray(1, i, &value)) return false;
      State().Write(address + 4u * i, static_cast<uint32_t>(value));
    }
    return true;
  }
};

// Keeps the last state set, 0 or 1, in the object itself, where power.state reads it; before the
// first call it is 0.
class CPower : public CTestHostCommand {
 public:
  CPower() : CTestHostCommand("power", "power", false, false, kNameSpace) {}
  int32_t m_on = 0;
  bool Run(CMacroPropertyIF& call) override { return call.vfCheckArgCount(1, 1) != 0xFFFFFFFFu && call.vfGetArgInt(0, 0, 1, &m_on); }
};

// Reaches the power command's state through the registry.
class CPowerState : public CTestHostCommand {
 public:
  CPowerState() : CTestHostCommand("power", "state", true, false, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    // The cast gives null both when the lookup finds nothing and when the object found is of
    // another class.
    const auto* power = dynamic_cast<const CPower*>(GetMacroCategoryObject("power", "power"));
    if (power == nullptr) return call.vfAddError("power command not found"), false;
    return call.vfSetResultInt(power->m_on);
  }
};

class CLogPrint : public CTestHostCommand {
 public:
  CLogPrint() : CTestHostCommand("log", "print", false, false, kNameSpace) {}
  bool Run(CMacroPropertyIF&) override { return true; }
};

// Turns its argument into an error message and fails in either case, so a macro can provoke a run
// error.
class CSensorFail : public CTestHostCommand {
 public:
  CSensorFail() : CTestHostCommand("sensor", "fail", false, false, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    const char* text = call.vfGetArgString(0);
    if (text != nullptr) call.vfAddError(text);
    return false;
  }
};

// Stops the run inside a command until the test lets it go on: it announces its entry, which
// SextantTestHostWaitForHold awaits, and then sleeps until SextantTestHostReleaseHold.
class CSensorHold : public CTestHostCommand {
 public:
  CSensorHold() : CTestHostCommand("sensor", "hold", false, false, kNameSpace) {}
  bool Run(CMacroPropertyIF&) override {
    std::unique_lock lock(State().holdLock);
    State().holdEntered = true;
    State().holdChanged.notify_all();
    // wait gives up the lock while sleeping, so that the release can take it; the condition covers
    // spurious wake-ups and a release that came first.
    State().holdChanged.wait(lock, [] { return State().holdReleased; });
    return true;
  }
};

class CSensorPaths : public CTestHostCommand {
 public:
  CSensorPaths() : CTestHostCommand("sensor", "paths", true, false, kNameSpace) {}
  bool Run(CMacroPropertyIF& call) override {
    const char* path = call.vfGetArgString(0);
    if (path == nullptr) return false;
    // Kept as strings of their own, so that the pointers below stay valid until the result is set.
    const std::string texts[] = {call.vfResolveMacroPath(path), call.vfResolveWorkPath(path), call.vfNormalizePath(path), call.vfEscapeBackslashes(path)};
    const char* pointers[] = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str()};
    return call.vfSetResultStringArray(4, pointers);
  }
};

// Registered under one name in two namespaces; the id it returns, 1 or 2, tells which object was
// called.
class CProbeId : public CTestHostCommand {
 public:
  CProbeId(const char* nameSpace, int32_t id) : CTestHostCommand("probe", "id", true, false, nameSpace), m_id(id) {}
  bool Run(CMacroPropertyIF& call) override { return call.vfSetResultInt(m_id); }

 private:
  int32_t m_id;
};

// Runs in the host for each command the macro file gives back. The name is noted before the
// delete, since it is read from the object; the destructor being virtual, delete then reaches this
// module's operator delete, which lowers the count.
void DeleteCommand(CMacroCategoryBase* command) {
  {
    std::lock_guard guard(State().deleterLock);
    State().deleterOrder += std::string(command->GetCategoryName()) + "." + command->GetPropertyName() + "." + command->GetNameSpace() + "\n";
  }
  delete command;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool SextantRegisterCommands(CMacroFileIF* file) {
  struct SEntry {
    CMacroCategoryBase* command;
    bool bare;
  };
  const SEntry entries[] = {
      {new CRegWrite, false},   {new CRegRead, false},    {new CRegValue, false},     {new CRegBlock, false},
      {new CRegLoad, false},    {new CPower, true},       {new CPowerState, false},   {new CLogPrint, false},
      {new CSensorFail, false}, {new CSensorHold, false}, {new CSensorPaths, false},  {new CProbeId("simboard", 1), false},
      {new CProbeId("simboard2", 2), false},
  };
  bool all = true;
  // The registration stands left of all, so that && cannot skip it: after one refusal the
  // remaining commands are still registered.
  for (const SEntry& entry : entries) all = file->vfRegisterCategory(DeleteCommand, entry.command, entry.bare) && all;
  return all;
}

__attribute__((visibility("default"))) int SextantTestHostLiveObjects() { return State().liveObjects; }

// Returns a pointer into a static copy, valid until the next call, because deleterOrder may change
// once the lock is gone.
__attribute__((visibility("default"))) const char* SextantTestHostDeleterOrder() {
  static std::string copy;
  std::lock_guard guard(State().deleterLock);
  copy = State().deleterOrder;
  return copy.c_str();
}

__attribute__((visibility("default"))) int SextantTestHostCallCount() { return State().calls; }

__attribute__((visibility("default"))) void SextantTestHostWaitForHold() {
  std::unique_lock lock(State().holdLock);
  State().holdChanged.wait(lock, [] { return State().holdEntered; });
}

// The flag changes under the lock, so a waiting command cannot miss it between testing the
// condition and falling asleep.
__attribute__((visibility("default"))) void SextantTestHostReleaseHold() {
  std::lock_guard guard(State().holdLock);
  State().holdReleased = true;
  State().holdChanged.notify_all();
}

__attribute__((visibility("default"))) void SextantTestHostReset() { State().Reset(); }
}
