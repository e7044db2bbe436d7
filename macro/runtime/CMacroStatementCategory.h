#pragma once

#include <memory>
#include <span>
#include <string>

#include "runtime/CMacroStatementBase.h"

class CMacroCategoryCmdList;

// A command call category.property(arguments), optionally assigned to.
class CMacroStatementCategory : public CMacroStatementBase {
 public:
  explicit CMacroStatementCategory(CMacroCategoryCmdList& registry) : m_registry(registry) {}
  ~CMacroStatementCategory() override;

  bool vfRun(CMacroVariableTable& variables) override;

  // Both must outlive the statement: the program's copies of the names.
  void SetNames(const std::string& category, const std::string& property);
  const std::string& CategoryName() const { return *m_category; }
  const std::string& PropertyName() const { return *m_property; }

  // In the program's memory (CMacroPrg::Keep); the statement destroys them.
  std::span<CMacroCommonValue> m_arguments;
  // The value assigned to the call; null when nothing is. Most calls have
  // none, so a loaded program holds no value for them.
  std::unique_ptr<CMacroCommonValue> m_assigned;

 private:
  CMacroCategoryCmdList& m_registry;
  inline static const std::string kNoName;
  const std::string* m_category = &kNoName;
  const std::string* m_property = &kNoName;
};
