/*
 * Gives tests a command whose behaviour they supply and whose use they can check afterwards: calls
 * are counted in the object, its end is noted in a list the test owns.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sextant/CMacroCategoryBase.h>
#include <sextant/CMacroPropertyIF.h>

// An in-test command whose behaviour is a lambda; records its calls and, when
// given, its destruction.
class CFakeCommand : public CMacroCategoryBase {
 public:
  using Behaviour = std::function<bool(CMacroPropertyIF&)>;

  CFakeCommand(const char* category, const char* property, bool source, bool destination, const char* nameSpace, Behaviour behaviour = nullptr,
               std::vector<std::string>* destroyed = nullptr)
      : CMacroCategoryBase(category, property, source, destination, nameSpace), m_behaviour(std::move(behaviour)), m_destroyed(destroyed) {}
  ~CFakeCommand() override {
    // The list must outlive the command; an entry reads "reg.read.simboard".
    if (m_destroyed != nullptr) m_destroyed->push_back(std::string(GetCategoryName()) + "." + GetPropertyName() + "." + GetNameSpace());
  }

  bool vfRun(CMacroPropertyIF* call) override {
    // Counted before the behaviour runs, so a failing call counts too; with no behaviour the call
    // succeeds.
    ++m_calls;
    return m_behaviour ? m_behaviour(*call) : true;
  }

  int m_calls = 0;

 private:
  Behaviour m_behaviour;
  std::vector<std::string>* m_destroyed;
};
