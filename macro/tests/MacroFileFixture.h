/*
 * Lets a test write macro text to a temporary folder, load it into an in-process macro file and
 * check what came of it. The registered commands share one logging lambda that adds an entry per
 * call to m_calls; Errors and Variable read the outcome back from the file.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeCommand.h"
#include "TestSupport.h"
#include "file/CMacroFile.h"

// A macro file with in-test commands: reg.read (source, answers its first
// argument), reg.write, reg.value (source and destination) and the bare
// category power, all in namespace "simboard". Calls are logged.
class MacroFileTest : public ::testing::Test {
 protected:
  MacroFileTest() : m_file("simboard", false, false) {
    auto log = [this](const char* name) {
      return [this, name](CMacroPropertyIF& call) {
        // reg.read(64) is logged as "read 64" and reg.value(4) = 7 as "value 4 = 7"; an argument
        // that gives no integer shows as "?".
        std::string entry = name;
        for (uint32_t i = 0; i < call.vfCheckArgCount(0, 0xFFFFFFFFu); ++i) {
          int32_t value = 0;
          entry += " " + (call.vfGetArgInt(i, 1, 0, &value) ? std::to_string(value) : std::string("?"));
        }
        int32_t assigned = 0;
        if (!call.vfCheckNoAssignedValue(true) && call.vfGetAssignedInt(1, 0, &assigned)) entry += " = " + std::to_string(assigned);
        m_calls.push_back(entry);
        // The result is the first argument when that is an integer, otherwise 0.
        int32_t first = 0;
        if (call.vfGetArgType(0) == eMacroValueInteger) call.vfGetArgInt(0, 1, 0, &first);
        return call.vfSetResultInt(first);
      };
    };
    m_file.vfRegisterCategory(nullptr, new CFakeCommand("reg", "read", true, false, "simboard", log("read")), false);
    m_file.vfRegisterCategory(nullptr, new CFakeCommand("reg", "write", false, false, "simboard", log("write")), false);
    m_file.vfRegisterCategory(nullptr, new CFakeCommand("reg", "value", true, true, "simboard", log("value")), false);
    m_file.vfRegisterCategory(nullptr, new CFakeCommand("power", "power", false, false, "simboard", log("power")), true);
  }

  bool Load(const std::string& text, const std::string& name = "main.mac") { return m_file.vfLoad(m_folder.Write(name, text).c_str()); }

  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (uint32_t i = 0; i < m_file.vfGetErrorCount(); ++i) {
      std::string message = m_file.vfGetErrorMessage(i);
      // Cuts the folder, which differs from run to run, so that tests can compare against
      // "main.mac(2): error : ...".
      const std::size_t at = message.find(m_folder.Path() + "/");
      if (at != std::string::npos) message.erase(at, m_folder.Path().size() + 1);
      errors.push_back(message);
    }
    return errors;
  }

  const CMacroCommonValue& Variable(const std::string& name) { return m_file.Program().Variables()[name]; }

  CTempFolder m_folder;
  CMacroFile m_file;
  std::vector<std::string> m_calls;
};
