#pragma once

#include <vector>

#include "runtime/CMacroStatementBase.h"

class CMacroCategoryCmdList;

// A command call category.property(arguments), optionally assigned to.
class CMacroStatementCategory : public CMacroStatementBase {
 public:
  explicit CMacroStatementCategory(CMacroCategoryCmdList& registry) : m_registry(registry) {}

  bool vfRun(CMacroVariableTable& variables) override;

  bool SetCategoryName(std::string& name);
  bool SetPropertyName(std::string& name);
  const std::string& CategoryName() const { return m_category; }
  const std::string& PropertyName() const { return m_property; }

  std::vector<CMacroCommonValue> m_arguments;
  // A reference without target: nothing is assigned to the call.
  CMacroCommonValue m_assigned;

 private:
  CMacroCategoryCmdList& m_registry;
  std::string m_category;
  std::string m_property;
};
